#pragma once

// The host's command bars over Calc. The bars and their buttons live in this
// process and behave as the host rows say. Once installMenus ran (the
// interactive host), the "Format" bar's buttons are entries of Calc's Format
// menu (menu.h), and its buttons that are not temporary are kept in our
// registry, where the next start finds them again; without it (the batch
// mode) they are kept nowhere.
//
// A button kept from an earlier run is on the bar from the start, but it
// has no menu entry until an add-in claims it (finds it, subscribes to it
// or changes it): an entry nobody would answer must not be offered.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <com/sun/star/uno/XComponentContext.hpp>

#include "calc/menu.h"
#include "host/command_bars.h"
#include "platform/com/object.h"
#include "platform/com/sink_list.h"
#include "platform/registry/registry.h"

namespace quillet::calc {

using com::ComPtr;

class CommandBarSet;
class CommandBar;

class Button final : public com::Object<host::CommandBarButton> {
public:
    struct Fields {
        std::u16string caption;
        std::u16string tag;
        std::u16string parameter;
        std::u16string onAction;
        std::int32_t style = 0;
    };
    Button(CommandBar* bar, Fields fields, bool temporary)
        : m_bar(bar), m_fields(std::move(fields)), m_temporary(temporary) {}

    std::u16string typeName() override { return u"CommandBarButton"; }
    std::u16string Caption() override { return alive().m_fields.caption; }
    void setCaption(std::u16string_view caption) override;
    std::u16string Tag() override { return alive().m_fields.tag; }
    void setTag(std::u16string_view tag) override;
    std::u16string Parameter() override { return alive().m_fields.parameter; }
    void setParameter(std::u16string_view parameter) override;
    std::u16string OnAction() override { return alive().m_fields.onAction; }
    void setOnAction(std::u16string_view action) override;
    std::int32_t Type() override { return alive(), host::msoControlButton; }
    bool BuiltIn() override { return alive(), false; }
    void Delete() override;
    std::int32_t Style() override { return alive().m_fields.style; }
    void setStyle(std::int32_t style) override;
    void advise(host::CommandBarButtonEvents* sink) override;
    void unadvise(host::CommandBarButtonEvents* sink) noexcept override { m_sinks.unadvise(sink); }

    const Fields& fields() const { return m_fields; }
    bool temporary() const { return m_temporary; }
    com::SinkList<host::CommandBarButtonEvents>& sinks() { return m_sinks; }
    void detach() { m_bar = nullptr; }
    // A person's click: Click reaches every sink of every button with the
    // same tag, once per sink. Returns CancelDefault.
    bool click();
    // Found, subscribed to or changed by this run (see above).
    void claim();

private:
    Button& alive();
    template <typename T> void change(T& field, T value);

    CommandBar* m_bar;
    Fields m_fields;
    bool m_temporary;
    com::SinkList<host::CommandBarButtonEvents> m_sinks;
    bool m_claimed = false;
    std::optional<MenuEntry> m_entry; // what it shows in Calc's menu now
    friend class CommandBarSet;
};

class CommandBar final : public com::Object<host::CommandBar> {
public:
    CommandBar(CommandBarSet* set, std::u16string name) : m_set(set), m_name(std::move(name)) {}

    std::u16string typeName() override { return u"CommandBar"; }
    std::u16string Name() override { return m_name; }
    ComPtr<host::CommandBarControls> Controls() override;
    ComPtr<host::CommandBarControl> FindControl(std::u16string_view tag) override;

    std::vector<ComPtr<Button>>& buttons() { return m_buttons; }
    CommandBarSet* set() const { return m_set; }
    void detach();

private:
    CommandBarSet* m_set;
    std::u16string m_name;
    std::vector<ComPtr<Button>> m_buttons;
};

class CommandBarSet final : public com::Object<host::CommandBars> {
public:
    CommandBarSet();
    ~CommandBarSet() override;

    std::u16string typeName() override { return u"CommandBars"; }
    ComPtr<host::CommandBar> Item(std::u16string_view name) override;
    std::int32_t Count() override { return std::int32_t(m_bars.size()); }
    void detach();

    // The interactive host, before the add-ins connect: the Format bar gets
    // the buttons kept in `registry` (not yet claimed), and from now on its
    // buttons are Calc's Format-menu entries and its non-temporary buttons
    // are kept in `registry`. Call removeOurMenuEntries first (entries left
    // by an earlier process). Throws host::Error (kFailed for a registry
    // that cannot be read).
    void installMenus(const css::uno::Reference<css::uno::XComponentContext>& context,
                      registry::Registry registry);
    // Shut-down, after the add-ins disconnected: takes every entry of ours
    // out of Calc's menu; the kept buttons stay in the registry for the next
    // start. The bars stop using Calc's menu. Never throws (an office that
    // went away leaves the entries to the next start's clean-up).
    void removeMenus() noexcept;
    // A click on the menu entry with that command URL (on the Qt thread,
    // from FrameInterceptor): Click for the button that shows it.
    void clickEntry(std::u16string_view url);
    // Whether a click on that command URL would reach a button.
    bool answers(std::u16string_view url) { return bool(clickTarget(url)); }

    // For the buttons: one of them changed, was claimed or left its bar.
    void changed(CommandBar& bar, Button& button);
    void removed(CommandBar& bar, Button& button);

private:
    ComPtr<Button> clickTarget(std::u16string_view url);
    bool isMenuBar(const CommandBar& bar) const { return &bar == m_format.get(); }
    void save(CommandBar& bar);
    void loadKept(const registry::Registry& registry);

    std::vector<ComPtr<CommandBar>> m_bars;
    ComPtr<CommandBar> m_format;
    std::unique_ptr<FormatMenu> m_menu;
    std::optional<registry::Registry> m_registry;
};

} // namespace quillet::calc
