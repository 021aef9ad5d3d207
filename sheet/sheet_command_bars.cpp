#include "sheet/sheet_command_bars.h"
#include "cells/ascii.h"

#include <algorithm>
#include <set>

#include "host/error.h"
#include "platform/text/utf8.h"
#include "sheet/layout_file.h"

namespace quillet::sheet {

namespace {

struct BuiltInBar {
    const char16_t* name;
    std::vector<const char16_t*> captions;
};

const std::vector<BuiltInBar>& builtInBars() {
    static const std::vector<BuiltInBar> bars{
        {u"Format",
         {u"&Cells...", u"&Row", u"&Column", u"&Sheet", u"Auto&Format...", u"&Style..."}},
        {u"Tools", {u"&Spelling...", u"COM Add-&Ins..."}},
    };
    return bars;
}

} // namespace

// ---- Control ----------------------------------------------------------------

Control::Control(CommandBar* bar, Fields fields, bool builtIn, bool temporary)
    : m_bar(bar), m_fields(std::move(fields)), m_builtIn(builtIn), m_temporary(temporary) {
}

void Control::checkAlive() const {
    if (!m_bar)
        fail(host::kObjectDeleted, host::text::kObjectDeleted);
}

void Control::changed() {
    if (!m_bar || !m_bar->set())
        return;
    if (!m_builtIn && !m_temporary)
        m_bar->set()->save();
    m_bar->set()->notifyChanged();
}

std::u16string Control::Caption() {
    checkAlive();
    return m_fields.caption;
}
void Control::setCaption(std::u16string_view caption) {
    checkAlive();
    m_fields.caption = caption;
    changed();
}
std::u16string Control::Tag() {
    checkAlive();
    return m_fields.tag;
}
void Control::setTag(std::u16string_view tag) {
    checkAlive();
    m_fields.tag = tag;
    changed();
}
std::u16string Control::Parameter() {
    checkAlive();
    return m_fields.parameter;
}
void Control::setParameter(std::u16string_view parameter) {
    checkAlive();
    m_fields.parameter = parameter;
    changed();
}
std::u16string Control::OnAction() {
    checkAlive();
    return m_fields.onAction;
}
void Control::setOnAction(std::u16string_view action) {
    checkAlive();
    m_fields.onAction = action;
    changed();
}
std::int32_t Control::Type() {
    checkAlive();
    return host::msoControlButton;
}
bool Control::BuiltIn() {
    checkAlive();
    return m_builtIn;
}
std::int32_t Control::Style() {
    checkAlive();
    return m_fields.style;
}
void Control::setStyle(std::int32_t style) {
    checkAlive();
    m_fields.style = style;
    changed();
}
void Control::advise(host::CommandBarButtonEvents* sink) {
    checkAlive();
    m_sinks.advise(sink);
}

void Control::Delete() {
    checkAlive();
    const ComPtr<Control> keepAlive(this);
    CommandBar* bar = m_bar;
    const bool persistent = !m_builtIn && !m_temporary;
    bar->remove(this);
    if (bar->set()) {
        if (persistent)
            bar->set()->save();
        bar->set()->notifyChanged();
    }
}

void Control::detach() {
    m_bar = nullptr;
    m_sinks.clear();
}

// ---- CommandBar -------------------------------------------------------------

namespace {

class Controls final : public com::Object<host::CommandBarControls> {
public:
    explicit Controls(ComPtr<CommandBar> bar) : m_bar(std::move(bar)) {}
    std::u16string typeName() override { return u"CommandBarControls"; }
    std::int32_t Count() override {
        checkAlive();
        return std::int32_t(m_bar->controls().size());
    }
    ComPtr<host::CommandBarControl> Item(std::int32_t index) override {
        checkAlive();
        if (index < 1 || std::size_t(index) > m_bar->controls().size())
            fail(host::kInvalidArgument, host::text::kInvalidArgument);
        return m_bar->controls()[std::size_t(index - 1)];
    }
    ComPtr<host::CommandBarControl> Add(std::int32_t type, std::u16string_view parameter,
                                        bool temporary) override {
        checkAlive();
        if (type != host::msoControlButton)
            fail(host::kInvalidArgument, host::text::kInvalidArgument);
        Control::Fields fields;
        fields.parameter = parameter;
        return m_bar->append(std::move(fields), false, temporary);
    }

private:
    void checkAlive() const {
        if (!m_bar->set())
            fail(host::kObjectDeleted, host::text::kObjectDeleted);
    }
    ComPtr<CommandBar> m_bar;
};

} // namespace

CommandBar::~CommandBar() {
    detach();
}

ComPtr<host::CommandBarControls> CommandBar::Controls() {
    return com::make<sheet::Controls>(ComPtr<CommandBar>(this));
}

ComPtr<host::CommandBarControl> CommandBar::FindControl(std::u16string_view tag) {
    if (!m_set)
        fail(host::kObjectDeleted, host::text::kObjectDeleted);
    for (const auto& c : m_controls)
        if (c->fields().tag == tag)
            return c;
    return {};
}

ComPtr<Control> CommandBar::append(Control::Fields fields, bool builtIn, bool temporary) {
    auto control = com::make<Control>(this, std::move(fields), builtIn, temporary);
    m_controls.push_back(control);
    if (!builtIn && !temporary && m_set)
        m_set->save();
    if (m_set)
        m_set->notifyChanged();
    return control;
}

void CommandBar::remove(Control* control) {
    std::erase_if(m_controls, [&](const ComPtr<Control>& c) { return c.get() == control; });
    control->detach();
}

void CommandBar::detach() {
    for (const auto& c : m_controls)
        c->detach();
    m_controls.clear();
    m_set = nullptr;
}

// ---- CommandBarSet ----------------------------------------------------------

CommandBarSet::CommandBarSet(Application* app, std::filesystem::path layoutFile)
    : m_app(app), m_layoutFile(std::move(layoutFile)) {
    for (const BuiltInBar& b : builtInBars()) {
        auto bar = com::make<CommandBar>(this, b.name);
        for (const char16_t* caption : b.captions) {
            Control::Fields fields;
            fields.caption = caption;
            bar->append(std::move(fields), true, false);
        }
        m_bars.push_back(std::move(bar));
    }
    load();
}

CommandBarSet::~CommandBarSet() {
    detach();
}

void CommandBarSet::detach() {
    for (const auto& bar : m_bars)
        bar->detach();
    m_bars.clear();
    m_app = nullptr;
}

ComPtr<host::CommandBar> CommandBarSet::Item(std::u16string_view name) {
    auto found = bar(name);
    if (!found)
        fail(host::kInvalidArgument, host::text::kInvalidArgument);
    return found;
}

ComPtr<CommandBar> CommandBarSet::bar(std::u16string_view name) const {
    for (const auto& b : m_bars)
        if (formula::equalsIgnoringAsciiCase(b->name(), name))
            return b;
    return {};
}

void CommandBarSet::load() {
    std::vector<SavedControl> saved;
    try {
        saved = readLayoutFile(m_layoutFile);
        for (const SavedControl& c : saved) {
            if (c.type != host::msoControlButton)
                throw LayoutError("control of unknown type " + std::to_string(c.type));
            if (!bar(c.bar))
                throw LayoutError("unknown command bar " + quillet::text::toUtf8(c.bar));
        }
    } catch (const std::exception&) {
        // Keep what the person had for a look, and start from the defaults.
        std::filesystem::path aside = m_layoutFile;
        aside += ".bad";
        for (int n = 1; std::filesystem::exists(aside); ++n) {
            aside = m_layoutFile;
            aside += ".bad." + std::to_string(n);
        }
        std::error_code ec;
        std::filesystem::rename(m_layoutFile, aside, ec);
        std::u16string message =
            u"The command-bar layout " + quillet::text::fromUtf8Lenient(m_layoutFile.string()) +
            u" could not be read (" + host::describeException(std::current_exception()) + u"); ";
        if (ec) {
            m_saveBlocked = true;
            message += u"menu changes will not be saved in this session.";
        } else {
            message += u"it was kept as " + quillet::text::fromUtf8Lenient(aside.string()) +
                       u" and the menus start from their defaults.";
        }
        if (m_app)
            m_app->reportError(message);
        return;
    }
    m_loading = true;
    for (const SavedControl& c : saved)
        bar(c.bar)->append({c.caption, c.tag, c.parameter, c.onAction, c.style}, false, false);
    m_loading = false;
}

void CommandBarSet::save() {
    if (m_loading || m_saveBlocked)
        return;
    std::vector<SavedControl> out;
    for (const auto& b : m_bars)
        for (const auto& c : b->controls())
            if (!c->builtIn() && !c->temporary()) {
                const auto& f = c->fields();
                out.push_back({b->name(), host::msoControlButton, f.caption, f.tag, f.parameter,
                               f.onAction, f.style});
            }
    try {
        writeLayoutFile(m_layoutFile, out);
    } catch (...) {
        if (m_app)
            m_app->reportError(u"The command-bar layout could not be saved: " +
                               host::describeException(std::current_exception()));
    }
}

void CommandBarSet::notifyChanged() {
    if (m_app && !m_loading)
        m_app->notify([](ModelObserver& o) { o.commandBarsChanged(); });
}

bool CommandBarSet::click(const ComPtr<Control>& control) {
    if (!control || control->deleted())
        fail(host::kObjectDeleted, host::text::kObjectDeleted);
    const std::u16string action = control->fields().onAction;
    if (m_app && action.size() > 3 && action.starts_with(u"!<") && action.ends_with(u">")) {
        const std::u16string progId = action.substr(2, action.size() - 3);
        if (const AddInHook& hook = m_app->addInHook())
            m_app->guarded([&] { hook(progId); });
    }
    // Gathered after the hook: a freshly connected add-in has just advised.
    std::vector<ComPtr<Control>> buttons;
    const std::u16string tag = control->deleted() ? std::u16string() : control->fields().tag;
    if (tag.empty()) {
        buttons.push_back(control);
    } else {
        for (const auto& b : m_bars)
            for (const auto& c : b->controls())
                if (c->fields().tag == tag)
                    buttons.push_back(c);
    }
    struct Pending {
        ComPtr<Control> button;
        com::SinkList<host::CommandBarButtonEvents>::Entry entry;
    };
    std::vector<Pending> pending;
    std::set<host::CommandBarButtonEvents*> seen;
    for (const auto& b : buttons)
        for (const auto& entry : b->sinks().snapshot())
            if (seen.insert(entry.sink).second)
                pending.push_back({b, entry});
    bool cancelDefault = false;
    const ComPtr<host::CommandBarButton> ctrl = control;
    for (const Pending& p : pending) {
        if (!p.button->sinks().stillAdvised(p.entry))
            continue;
        auto deliver = [&] {
            p.entry.sink->Click(ctrl, cancelDefault);
        };
        if (m_app)
            m_app->guarded(deliver);
        else
            deliver();
    }
    return cancelDefault;
}

} // namespace quillet::sheet
