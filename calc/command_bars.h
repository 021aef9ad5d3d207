#pragma once

// The add-in's Format-menu button while the Calc host has no menu of its
// own: the bars and their buttons live in this process, behave as the host
// rows say, and are kept nowhere (a later part maps them onto Calc's menus).

#include <string>
#include <vector>

#include "host/command_bars.h"
#include "platform/com/object.h"
#include "platform/com/sink_list.h"

namespace quillet::calc {

using com::ComPtr;

class CommandBarSet;
class CommandBar;

class Button final : public com::Object<host::CommandBarButton> {
public:
    explicit Button(CommandBar* bar) : m_bar(bar) {}

    std::u16string typeName() override { return u"CommandBarButton"; }
    std::u16string Caption() override { return alive().m_caption; }
    void setCaption(std::u16string_view caption) override { alive().m_caption = caption; }
    std::u16string Tag() override { return alive().m_tag; }
    void setTag(std::u16string_view tag) override { alive().m_tag = tag; }
    std::u16string Parameter() override { return alive().m_parameter; }
    void setParameter(std::u16string_view parameter) override { alive().m_parameter = parameter; }
    std::u16string OnAction() override { return alive().m_onAction; }
    void setOnAction(std::u16string_view action) override { alive().m_onAction = action; }
    std::int32_t Type() override { return alive(), host::msoControlButton; }
    bool BuiltIn() override { return alive(), false; }
    void Delete() override;
    std::int32_t Style() override { return alive().m_style; }
    void setStyle(std::int32_t style) override { alive().m_style = style; }
    void advise(host::CommandBarButtonEvents* sink) override;
    void unadvise(host::CommandBarButtonEvents* sink) noexcept override { m_sinks.unadvise(sink); }

    com::SinkList<host::CommandBarButtonEvents>& sinks() { return m_sinks; }
    void detach() { m_bar = nullptr; }
    // A person's click: Click reaches every sink of every button with the
    // same tag, once per sink. Returns CancelDefault.
    bool click();

private:
    Button& alive();

    CommandBar* m_bar;
    std::u16string m_caption;
    std::u16string m_tag;
    std::u16string m_parameter;
    std::u16string m_onAction;
    std::int32_t m_style = 0;
    com::SinkList<host::CommandBarButtonEvents> m_sinks;
};


class CommandBar final : public com::Object<host::CommandBar> {
public:
    explicit CommandBar(std::u16string name) : m_name(std::move(name)) {}

    std::u16string typeName() override { return u"CommandBar"; }
    std::u16string Name() override { return m_name; }
    ComPtr<host::CommandBarControls> Controls() override;
    ComPtr<host::CommandBarControl> FindControl(std::u16string_view tag) override;

    std::vector<ComPtr<Button>>& buttons() { return m_buttons; }
    void detach();

private:
    std::u16string m_name;
    std::vector<ComPtr<Button>> m_buttons;
};

class CommandBarSet final : public com::Object<host::CommandBars> {
public:
    CommandBarSet();

    std::u16string typeName() override { return u"CommandBars"; }
    ComPtr<host::CommandBar> Item(std::u16string_view name) override;
    std::int32_t Count() override { return std::int32_t(m_bars.size()); }
    void detach();

private:
    std::vector<ComPtr<CommandBar>> m_bars;
};

} // namespace quillet::calc
