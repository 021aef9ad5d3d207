#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/toolkit/colour.h"
#include "platform/toolkit/control.h"
#include "platform/toolkit/export.h"
#include "platform/toolkit/form.h"

namespace quillet::toolkit {

class ClockTimer;

namespace detail {
class LabelWidget;
class FaceButton;
class FrameWidget;
class TextBoxWidget;
} // namespace detail

// Mouse handlers get the button (1 left, 2 right, 4 middle), the shift state
// (1 shift, 2 control, 4 alt) and the position in twips within the control.
using MouseHandler = std::function<void(std::int16_t button, std::int16_t shift, float x, float y)>;

// Static plain text (never markup) with colours, bold type and mouse events.
class QUILLET_TOOLKIT_API Label : public Control {
public:
    explicit Label(const ControlSite& site);
    void setCaption(std::u16string caption) override;
    // The same write for a text built in place: the label copies it only
    // when it differs from what it shows, as a run's per-cell progress
    // mostly writes what is already there.
    void showText(std::u16string_view text);
    // A press and release of the left or right button on the label.
    void setOnClick(std::function<void()> handler) { m_onClick = std::move(handler); }
    void setOnMouseUp(MouseHandler handler) { m_onMouseUp = std::move(handler); }

private:
    friend class detail::LabelWidget;
    void applyCaption() override;
    std::function<void()> m_onClick;
    MouseHandler m_onMouseUp;
};

// What option and command buttons share: a drawn face (background colour, a
// gradient face picture, caption), focus events and a click.
class QUILLET_TOOLKIT_API FaceButtonControl : public Control {
public:
    void setCaption(std::u16string caption) override;
    bool takesFocus() const override { return true; }
    // The gradient's end colour: white in the middle, this towards both ends.
    Colour facePictureColour() const { return m_faceColour; }
    void setFacePictureColour(Colour colour);

    void setOnClick(std::function<void()> handler) { m_onClick = std::move(handler); }
    void setOnGotFocus(std::function<void()> handler) { m_onGotFocus = std::move(handler); }
    void setOnLostFocus(std::function<void()> handler) { m_onLostFocus = std::move(handler); }

protected:
    FaceButtonControl(const ControlSite& site, bool checkable);
    detail::FaceButton* button() const;

private:
    friend class detail::FaceButton;
    void applyCaption() override;
    void gotFocus() override;
    void lostFocus() override;
    Colour m_faceColour;
    std::function<void()> m_onClick;
    std::function<void()> m_onGotFocus;
    std::function<void()> m_onLostFocus;
};

// Graphical option button; all option buttons of a form form one group in
// which turning one on turns the others off. A click turns it on and fires
// Click (also when it was on already); setting the value fires nothing.
class QUILLET_TOOLKIT_API OptionButton : public FaceButtonControl {
public:
    explicit OptionButton(const ControlSite& site);
    bool value() const { return m_value; }
    void setValue(bool on);

private:
    bool m_value = false;
};

// Graphical command button.
class QUILLET_TOOLKIT_API CommandButton : public FaceButtonControl {
public:
    explicit CommandButton(const ControlSite& site);
};

// A container with a caption; it clips its children. Clicks on it, and on
// shapes inside it, arrive as its Click.
class QUILLET_TOOLKIT_API Frame : public Control {
public:
    explicit Frame(const ControlSite& site);
    void setCaption(std::u16string caption) override;
    void setOnClick(std::function<void()> handler) { m_onClick = std::move(handler); }

private:
    friend class detail::FrameWidget;
    std::function<void()> m_onClick;
};

// A filled rectangle without events of its own.
class QUILLET_TOOLKIT_API Shape : public Control {
public:
    enum FillStyle : int {
        solidFill = 0,
        transparentFill = 1,
        horizontalLines = 2,
        verticalLines = 3,
        upwardDiagonal = 4,
        downwardDiagonal = 5,
        crossFill = 6,
        diagonalCross = 7
    };
    explicit Shape(const ControlSite& site);
    Colour fillColor() const { return m_fillColour; }
    void setFillColor(Colour colour);
    int fillStyle() const { return m_fillStyle; }
    void setFillStyle(int style);
    Colour borderColor() const { return m_borderColour; }
    void setBorderColor(Colour colour);

private:
    Colour m_fillColour = 0x000000;
    int m_fillStyle = transparentFill;
    Colour m_borderColour = systemWindowText;
};

// Multi-line text box with a vertical scroll bar. The text lives in the
// control: Text gives back exactly what was set or typed, CR LF pairs,
// no-break spaces and lone surrogates included. Positions and lengths count
// UTF-16 code units.
class QUILLET_TOOLKIT_API TextBox : public Control {
public:
    explicit TextBox(const ControlSite& site);
    bool takesFocus() const override { return true; }

    // The most of a text the box lays out, about what a large screen holds.
    // Laying out is what a text costs on screen, and a text of hundreds of
    // megabytes is more than Qt's layout survives; the rest of a longer text
    // is kept, and the properties below always speak of the whole of it.
    static constexpr int kShownLimit = 100'000;

    // The whole text, also when the box shows only its start.
    const std::u16string& text() const { return m_text; }
    // Puts the caret at the start. A text longer than kShownLimit shows its
    // start only, says so in the tooltip and takes no typing: an edit there
    // could not show what it does to the rest.
    void setText(std::u16string text);

    int selStart() const;
    int selLength() const;
    std::u16string selText() const;
    // Caret at the position (clamped to the text), nothing selected.
    void setSelStart(int start);
    // Selects from selStart on (clamped to the text).
    void setSelLength(int length);
    // Replaces the selection (or inserts at the caret); the caret ends after
    // the new text with nothing selected.
    void setSelText(const std::u16string& text);

    void setOnGotFocus(std::function<void()> handler) { m_onGotFocus = std::move(handler); }
    void setOnLostFocus(std::function<void()> handler) { m_onLostFocus = std::move(handler); }

private:
    friend class detail::TextBoxWidget;
    void gotFocus() override;
    void lostFocus() override;
    void applyLook() override;
    // The text box's caption push: its text and selection.
    void applyCaption() override;
    detail::TextBoxWidget* box() const;
    void show();
    void select(int start, int length);

    std::u16string m_text;
    int m_selStart = 0;
    int m_selLength = 0;
    // Laying out a long text is the costly part of showing it, so the text
    // waits for the display flush with the font and colours: a new text in
    // a new font is laid out once, not once per property.
    bool m_textStale = false;
    bool m_textReplaced = false;     // by setText since the last push
    std::optional<int> m_keptScroll; // a replaced selection keeps the view
    std::function<void()> m_onGotFocus;
    std::function<void()> m_onLostFocus;
};

// Periodic ticks on the form's thread. Interval 0 is silent even when
// enabled; a new interval or enabling restarts the count.
class QUILLET_TOOLKIT_API Timer : public Control {
public:
    explicit Timer(const ControlSite& site);
    ~Timer() override;
    int interval() const { return m_interval; }
    void setInterval(int milliseconds);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    void setOnTimer(std::function<void()> handler) { m_onTimer = std::move(handler); }
    void setVisible(bool) override {}

private:
    void retiring() noexcept override;
    void apply();
    std::unique_ptr<ClockTimer> m_timer;
    int m_interval = 0;
    bool m_enabled = true;
    std::function<void()> m_onTimer;
};

} // namespace quillet::toolkit
