#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "sheet/model.h"

namespace quillet::sheet {

class CommandBar;

// One control; every control this host makes is a button.
class Control final : public com::Object<host::CommandBarButton> {
public:
    struct Fields {
        std::u16string caption;
        std::u16string tag;
        std::u16string parameter;
        std::u16string onAction;
        std::int32_t style = 0;
    };
    Control(CommandBar* bar, Fields fields, bool builtIn, bool temporary);

    std::u16string typeName() override { return u"CommandBarButton"; }
    std::u16string Caption() override;
    void setCaption(std::u16string_view caption) override;
    std::u16string Tag() override;
    void setTag(std::u16string_view tag) override;
    std::u16string Parameter() override;
    void setParameter(std::u16string_view parameter) override;
    std::u16string OnAction() override;
    void setOnAction(std::u16string_view action) override;
    std::int32_t Type() override;
    bool BuiltIn() override;
    void Delete() override;
    std::int32_t Style() override;
    void setStyle(std::int32_t style) override;
    void advise(host::CommandBarButtonEvents* sink) override;
    void unadvise(host::CommandBarButtonEvents* sink) noexcept override { m_sinks.unadvise(sink); }

    bool deleted() const { return m_bar == nullptr; }
    bool builtIn() const { return m_builtIn; }
    bool temporary() const { return m_temporary; }
    const Fields& fields() const { return m_fields; }
    com::SinkList<host::CommandBarButtonEvents>& sinks() { return m_sinks; }
    // Taken off its bar: further calls throw kObjectDeleted, no more clicks.
    void detach();

private:
    void checkAlive() const;
    void changed();

    CommandBar* m_bar;
    Fields m_fields;
    bool m_builtIn;
    bool m_temporary;
    com::SinkList<host::CommandBarButtonEvents> m_sinks;
};

class CommandBar final : public com::Object<host::CommandBar> {
public:
    CommandBar(CommandBarSet* set, std::u16string name) : m_set(set), m_name(std::move(name)) {}
    ~CommandBar() override;

    std::u16string typeName() override { return u"CommandBar"; }
    std::u16string Name() override { return m_name; }
    ComPtr<host::CommandBarControls> Controls() override;
    ComPtr<host::CommandBarControl> FindControl(std::u16string_view tag) override;

    const std::u16string& name() const { return m_name; }
    const std::vector<ComPtr<Control>>& controls() const { return m_controls; }
    ComPtr<Control> append(Control::Fields fields, bool builtIn, bool temporary);
    void remove(Control* control);
    CommandBarSet* set() const { return m_set; }
    void detach();

private:
    CommandBarSet* m_set;
    std::u16string m_name;
    std::vector<ComPtr<Control>> m_controls;
};

// The application's CommandBars, and the keeper of the saved layout.
class CommandBarSet final : public com::Object<host::CommandBars> {
public:
    // Built-in bars first, then the custom controls saved in layoutFile
    // (a missing file is an empty layout).
    CommandBarSet(Application* app, std::filesystem::path layoutFile);
    ~CommandBarSet() override;

    std::u16string typeName() override { return u"CommandBars"; }
    ComPtr<host::CommandBar> Item(std::u16string_view name) override;
    std::int32_t Count() override { return std::int32_t(m_bars.size()); }

    const std::vector<ComPtr<CommandBar>>& bars() const { return m_bars; }
    ComPtr<CommandBar> bar(std::u16string_view name) const; // empty when absent
    const std::filesystem::path& layoutFile() const { return m_layoutFile; }

    // What a person's click does: connects a "!<ProgID>" add-in through the
    // application's hook, then delivers Click to every sink of every button
    // sharing the control's tag (once per sink). Returns CancelDefault.
    bool click(const ComPtr<Control>& control);

    // Writes the custom, non-temporary controls to the layout file.
    void save();
    void notifyChanged();
    void detach();

private:
    void load();

    Application* m_app;
    std::filesystem::path m_layoutFile;
    std::vector<ComPtr<CommandBar>> m_bars;
    bool m_loading = false;
    bool m_saveBlocked = false;
};

} // namespace quillet::sheet
