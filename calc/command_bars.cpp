#include "calc/command_bars.h"

#include <algorithm>

#include "host/error.h"
#include "sheet/formula/ascii.h"

namespace quillet::calc {

namespace {

class Controls final : public com::Object<host::CommandBarControls> {
public:
    explicit Controls(ComPtr<CommandBar> bar) : m_bar(std::move(bar)) {}
    std::u16string typeName() override { return u"CommandBarControls"; }
    std::int32_t Count() override { return std::int32_t(m_bar->buttons().size()); }
    ComPtr<host::CommandBarControl> Item(std::int32_t index) override {
        if (index < 1 || index > Count())
            throw host::Error(host::kInvalidArgument, host::text::kInvalidArgument);
        return m_bar->buttons()[std::size_t(index - 1)];
    }
    ComPtr<host::CommandBarControl> Add(std::int32_t type, std::u16string_view parameter,
                                        bool) override {
        if (type != host::msoControlButton)
            throw host::Error(host::kInvalidArgument, host::text::kInvalidArgument);
        auto button = com::make<Button>(m_bar.get());
        button->setParameter(parameter);
        m_bar->buttons().push_back(button);
        return button;
    }

private:
    ComPtr<CommandBar> m_bar;
};

} // namespace

// m_bar is null once the button is deleted or its bar detached; every later property call then
// throws kObjectDeleted.
Button& Button::alive() {
    if (!m_bar)
        throw host::Error(host::kObjectDeleted, host::text::kObjectDeleted);
    return *this;
}

void Button::Delete() {
    alive();
    auto& buttons = m_bar->buttons();
    const ComPtr<Button> self(this);
    std::erase_if(buttons, [&](const ComPtr<Button>& b) { return b.get() == this; });
    detach();
}

void Button::advise(host::CommandBarButtonEvents* sink) {
    alive();
    m_sinks.advise(sink);
}

bool Button::click() {
    alive();
    const ComPtr<Button> self(this);
    bool cancel = false;
    std::vector<host::CommandBarButtonEvents*> told;
    const auto buttons = m_bar->buttons();
    for (const ComPtr<Button>& b : buttons) {
        if (b.get() != this && b->m_tag != m_tag)
            continue;
        for (const auto& entry : b->m_sinks.snapshot()) {
            if (!b->m_sinks.stillAdvised(entry) ||
                std::find(told.begin(), told.end(), entry.sink) != told.end())
                continue;
            told.push_back(entry.sink);
            entry.sink->Click(ComPtr<host::CommandBarButton>(this), cancel);
        }
    }
    return cancel;
}

ComPtr<host::CommandBarControls> CommandBar::Controls() {
    // The calc:: prefix is needed: inside this method the plain name means the method itself.
    return ComPtr<host::CommandBarControls>(com::make<calc::Controls>(ComPtr<CommandBar>(this)));
}

ComPtr<host::CommandBarControl> CommandBar::FindControl(std::u16string_view tag) {
    for (const auto& b : m_buttons)
        if (b->Tag() == tag)
            return b;
    return {};
}

void CommandBar::detach() {
    for (const auto& b : m_buttons)
        b->detach();
    m_buttons.clear();
}

CommandBarSet::CommandBarSet() {
    m_bars.push_back(com::make<CommandBar>(u"Worksheet Menu Bar"));
    m_bars.push_back(com::make<CommandBar>(u"Format"));
}

ComPtr<host::CommandBar> CommandBarSet::Item(std::u16string_view name) {
    for (const auto& bar : m_bars)
        if (formula::equalsIgnoringAsciiCase(bar->Name(), name))
            return bar;
    throw host::Error(host::kInvalidArgument, host::text::kInvalidArgument);
}

void CommandBarSet::detach() {
    for (const auto& bar : m_bars)
        bar->detach();
}

} // namespace quillet::calc
