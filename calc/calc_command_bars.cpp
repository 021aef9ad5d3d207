#include "calc/calc_command_bars.h"

#include <algorithm>

#include "cells/ascii.h"
#include "host/error.h"
#include "platform/registry/key_layout.h"
#include "platform/text/qstring.h"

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
                                        bool temporary) override {
        if (type != host::msoControlButton)
            throw host::Error(host::kInvalidArgument, host::text::kInvalidArgument);
        auto button = com::make<Button>(
            m_bar.get(), Button::Fields{{}, {}, std::u16string(parameter), {}, 0}, temporary);
        m_bar->buttons().push_back(button);
        button->claim();
        return button;
    }

private:
    ComPtr<CommandBar> m_bar;
};

MenuEntry entryOf(const Button::Fields& fields) {
    return {commandUrl({fields.tag, fields.parameter, fields.onAction}), menuLabel(fields.caption),
            fields.style == host::msoButtonCaption};
}

[[noreturn]] void registryFailed(const registry::RegistryError& e) {
    throw host::Error(host::kFailed, text::fromQString(e.explanation()));
}

} // namespace

Button& Button::alive() {
    if (!m_bar)
        throw host::Error(host::kObjectDeleted, host::text::kObjectDeleted);
    return *this;
}

template <typename T> void Button::change(T& field, T value) {
    alive();
    field = std::move(value);
    m_claimed = true;
    m_bar->set()->changed(*m_bar, *this);
}

void Button::setCaption(std::u16string_view caption) {
    change(m_fields.caption, std::u16string(caption));
}

void Button::setTag(std::u16string_view tag) {
    change(m_fields.tag, std::u16string(tag));
}

void Button::setParameter(std::u16string_view parameter) {
    change(m_fields.parameter, std::u16string(parameter));
}

void Button::setOnAction(std::u16string_view action) {
    change(m_fields.onAction, std::u16string(action));
}

void Button::setStyle(std::int32_t style) {
    change(m_fields.style, style);
}

void Button::claim() {
    if (alive().m_claimed)
        return;
    m_claimed = true;
    m_bar->set()->changed(*m_bar, *this);
}

void Button::Delete() {
    alive();
    CommandBar& bar = *m_bar;
    const ComPtr<Button> self(this);
    std::erase_if(bar.buttons(), [&](const ComPtr<Button>& b) { return b.get() == this; });
    detach();
    bar.set()->removed(bar, *this);
}

void Button::advise(host::CommandBarButtonEvents* sink) {
    alive();
    m_sinks.advise(sink);
    claim();
}

bool Button::click() {
    alive();
    const ComPtr<Button> self(this);
    bool cancel = false;
    std::vector<host::CommandBarButtonEvents*> told;
    const auto buttons = m_bar->buttons();
    for (const ComPtr<Button>& b : buttons) {
        if (b.get() != this && b->m_fields.tag != m_fields.tag)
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
    return ComPtr<host::CommandBarControls>(com::make<calc::Controls>(ComPtr<CommandBar>(this)));
}

ComPtr<host::CommandBarControl> CommandBar::FindControl(std::u16string_view tag) {
    for (const auto& b : m_buttons)
        if (b->Tag() == tag) {
            b->claim();
            return b;
        }
    return {};
}

void CommandBar::detach() {
    for (const auto& b : m_buttons)
        b->detach();
    m_buttons.clear();
}

CommandBarSet::CommandBarSet() {
    m_bars.push_back(com::make<CommandBar>(this, u"Worksheet Menu Bar"));
    m_format = com::make<CommandBar>(this, u"Format");
    m_bars.push_back(m_format);
}

CommandBarSet::~CommandBarSet() = default;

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

void CommandBarSet::installMenus(const css::uno::Reference<css::uno::XComponentContext>& context,
                                 registry::Registry registry) {
    std::unique_ptr<FormatMenu> menu;
    try {
        menu = std::make_unique<FormatMenu>(context);
    } catch (const css::uno::Exception&) {
        rethrowOfficeFailure();
    }
    loadKept(registry);
    m_menu = std::move(menu);
    m_registry = std::move(registry);
    for (const auto& button : std::vector(m_format->buttons()))
        if (button->m_claimed)
            changed(*m_format, *button);
}

void CommandBarSet::loadKept(const registry::Registry& registry) {
    const QString key = registry::calcCommandBarKey(text::toQString(m_format->Name()));
    try {
        const registry::Tree tree = registry.read();
        QStringList numbers = tree.subkeys(key);
        std::sort(numbers.begin(), numbers.end(),
                  [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
        for (const QString& number : numbers) {
            const QString at = key + u'\\' + number;
            auto text = [&](const char* name) {
                return text::fromQString(
                    tree.stringValue(at, QString::fromLatin1(name)).value_or(QString()));
            };
            Button::Fields fields{
                text("Caption"), text("Tag"), text("Parameter"), text("OnAction"),
                std::int32_t(tree.dwordValue(at, QStringLiteral("Style")).value_or(0))};
            m_format->buttons().push_back(
                com::make<Button>(m_format.get(), std::move(fields), false));
        }
    } catch (const registry::RegistryError& e) {
        registryFailed(e);
    }
}

void CommandBarSet::save(CommandBar& bar) {
    const QString key = registry::calcCommandBarKey(text::toQString(bar.Name()));
    try {
        m_registry->update([&](registry::Tree& tree) {
            tree.deleteKey(key);
            int number = 0;
            for (const auto& button : bar.buttons()) {
                if (button->temporary())
                    continue;
                const QString at = key + u'\\' + QString::number(++number);
                const Button::Fields& f = button->fields();
                tree.setString(at, QStringLiteral("Caption"), text::toQString(f.caption));
                tree.setString(at, QStringLiteral("Tag"), text::toQString(f.tag));
                tree.setString(at, QStringLiteral("Parameter"), text::toQString(f.parameter));
                tree.setString(at, QStringLiteral("OnAction"), text::toQString(f.onAction));
                tree.setDword(at, QStringLiteral("Style"), std::uint32_t(f.style));
            }
        });
    } catch (const registry::RegistryError& e) {
        registryFailed(e);
    }
}

void CommandBarSet::changed(CommandBar& bar, Button& button) {
    if (!isMenuBar(bar))
        return;
    // The menu first: what the person sees follows the button even when
    // the registry refuses a value.
    if (m_menu && button.m_claimed) {
        const MenuEntry now = entryOf(button.fields());
        if (button.m_entry != now) {
            try {
                if (button.m_entry)
                    m_menu->replace(*button.m_entry, now);
                else
                    m_menu->append(now);
            } catch (const css::uno::Exception&) {
                rethrowOfficeFailure();
            }
            button.m_entry = now;
        }
    }
    if (m_registry && !button.temporary())
        save(bar);
}

void CommandBarSet::removed(CommandBar& bar, Button& button) {
    if (!isMenuBar(bar))
        return;
    if (m_menu && button.m_entry) {
        try {
            m_menu->remove(*button.m_entry);
        } catch (const css::uno::Exception&) {
            // The office went away; the next start removes what is left.
        }
        button.m_entry.reset();
    }
    if (m_registry && !button.temporary())
        save(bar);
}

void CommandBarSet::removeMenus() noexcept {
    if (!m_menu)
        return;
    try {
        m_menu->removeOursExcept({});
    } catch (const css::uno::Exception&) {
        // As above: left to the next start.
    }
    for (const auto& button : m_format->buttons())
        button->m_entry.reset();
    m_menu.reset();
}

ComPtr<Button> CommandBarSet::clickTarget(std::u16string_view url) {
    ButtonCommand command;
    if (!parseCommandUrl(url, command))
        return nullptr;
    for (const auto& button : m_format->buttons())
        if (button->m_entry && button->m_entry->url == url)
            return button;
    for (const auto& button : m_format->buttons())
        if (button->m_claimed && button->fields().tag == command.tag)
            return button;
    return nullptr;
}

void CommandBarSet::clickEntry(std::u16string_view url) {
    if (const ComPtr<Button> target = clickTarget(url))
        target->click();
}

} // namespace quillet::calc
