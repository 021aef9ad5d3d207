#pragma once

#include "host/object_base.h"

namespace quillet::host {

inline constexpr std::int32_t msoControlButton = 1;
inline constexpr std::int32_t msoButtonCaption = 2;

// The host's menus and toolbars; typeName "CommandBars".
class CommandBars : public Dispatch {
public:
    using Base = Dispatch;
    static constexpr com::IID iid = com::makeGuid("{33CF9E9F-DC0F-40B9-A21D-61ADCDCA506D}");

    // The bar with that name ("Format"), compared without regard to case.
    // Throws kInvalidArgument for an unknown name.
    virtual ComPtr<CommandBar> Item(std::u16string_view name) = 0;
    virtual std::int32_t Count() = 0;

protected:
    ~CommandBars() = default;
};

// One menu or toolbar; typeName "CommandBar".
class CommandBar : public Dispatch {
public:
    using Base = Dispatch;
    static constexpr com::IID iid = com::makeGuid("{574163D2-2137-4774-B0DD-73438E835B42}");

    virtual std::u16string Name() = 0;
    // Never empty.
    virtual ComPtr<CommandBarControls> Controls() = 0;
    // The first control on this bar whose Tag equals tag (case-sensitive),
    // or empty when there is none.
    virtual ComPtr<CommandBarControl> FindControl(std::u16string_view tag) = 0;

protected:
    ~CommandBar() = default;
};

// A bar's controls, in menu order; typeName "CommandBarControls".
class CommandBarControls : public Dispatch {
public:
    using Base = Dispatch;
    static constexpr com::IID iid = com::makeGuid("{0BE4171E-F681-47D6-8853-9CD9E1350899}");

    virtual std::int32_t Count() = 0;
    // 1-based; throws kInvalidArgument outside 1..Count().
    virtual ComPtr<CommandBarControl> Item(std::int32_t index) = 0;
    // Appends a new control after the existing ones. Only msoControlButton
    // is offered; another type throws kInvalidArgument. A control that is
    // not temporary is kept in the host's saved layout until it is deleted.
    virtual ComPtr<CommandBarControl> Add(std::int32_t type, std::u16string_view parameter = {},
                                          bool temporary = false) = 0;

protected:
    ~CommandBarControls() = default;
};

// Any control. Once deleted, every member throws kObjectDeleted.
class CommandBarControl : public Dispatch {
public:
    using Base = Dispatch;
    static constexpr com::IID iid = com::makeGuid("{7D74B8E9-0CF0-4755-B8EB-0C98473F4904}");

    virtual std::u16string Caption() = 0;
    virtual void setCaption(std::u16string_view caption) = 0;
    virtual std::u16string Tag() = 0;
    virtual void setTag(std::u16string_view tag) = 0;
    virtual std::u16string Parameter() = 0;
    virtual void setParameter(std::u16string_view parameter) = 0;
    // What a click runs; "!<ProgID>" names a COM add-in, which the host
    // connects first if needed.
    virtual std::u16string OnAction() = 0;
    virtual void setOnAction(std::u16string_view action) = 0;
    // msoControlButton for a button.
    virtual std::int32_t Type() = 0;
    virtual bool BuiltIn() = 0;
    // Removes the control from its bar (and from the saved layout).
    virtual void Delete() = 0;

protected:
    ~CommandBarControl() = default;
};

// typeName "CommandBarButton".
class CommandBarButton : public CommandBarControl {
public:
    using Base = CommandBarControl;
    static constexpr com::IID iid = com::makeGuid("{4002C4AA-46B2-4D81-BEC0-A506B0C276A8}");

    // msoButtonCaption (2) shows the caption only.
    virtual std::int32_t Style() = 0;
    virtual void setStyle(std::int32_t style) = 0;

    // A click on this button, or on any button with the same Tag, reaches
    // every sink advised on either. Same rules as Application::advise.
    virtual void advise(CommandBarButtonEvents* sink) = 0;
    virtual void unadvise(CommandBarButtonEvents* sink) noexcept = 0;

protected:
    ~CommandBarButton() = default;
};

class CommandBarButtonEvents {
public:
    // Ctrl: the button that was clicked. Setting CancelDefault to true
    // keeps the host from running the control's own action.
    virtual void Click(const ComPtr<CommandBarButton>& Ctrl, bool& CancelDefault) = 0;

protected:
    ~CommandBarButtonEvents() = default;
};

} // namespace quillet::host
