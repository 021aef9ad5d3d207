#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <QFont>
#include <QPointer>
#include <QWidget>
#include <string_view>

#include "platform/toolkit/colour.h"
#include "platform/toolkit/export.h"

namespace quillet::toolkit {

class Form;
class Frame;

// Geometry in twips: 15 twips are one pixel.
inline constexpr double twipsPerPixel = 15.0;
QUILLET_TOOLKIT_API int twipsToPixels(double twips);

// Pushes every control's pending display changes into its widget now.
// Property writes reach the widgets at most once per display frame (16 ms);
// whoever needs the widgets to show the current state calls this (the toolkit
// does before input, grabs through Form::window(), message boxes and unload).
QUILLET_TOOLKIT_API void flushDisplay();

// Mouse button numbers as mouse events pass them.
inline constexpr std::int16_t leftButton = 1;
inline constexpr std::int16_t rightButton = 2;
inline constexpr std::int16_t middleButton = 4;

// What the form hands a control it makes; only Form can build one.
class QUILLET_TOOLKIT_API ControlSite {
public:
    Form& form() const { return *m_form; }
    const std::u16string& name() const { return m_name; }
    std::optional<int> index() const { return m_index; }
    QWidget* parentWidget() const { return m_parent; }

private:
    friend class Form;
    ControlSite(Form& form, std::u16string name, std::optional<int> index, QWidget* parent)
        : m_form(&form), m_name(std::move(name)), m_index(index), m_parent(parent) {}
    Form* m_form;
    std::u16string m_name;
    std::optional<int> m_index;
    QWidget* m_parent;
};

// The part every control kind shares. A control keeps its properties itself
// and pushes them into its widget, so reading a property never depends on the
// widget still being there: after the form unloads, reads give the last
// values and writes change nothing on screen. The push is deferred: a run
// that sets a caption per cell would otherwise spend most of its time in Qt's
// relayout and repaint of each intermediate value.
class QUILLET_TOOLKIT_API Control {
public:
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual ~Control();

    // The control name ("Label2" for every element of that array) and, for an
    // array element, its index.
    const std::u16string& name() const { return m_name; }
    std::optional<int> index() const { return m_index; }
    // "Label2_3" for an array element, else the name.
    std::u16string objectName() const;

    // Null once the form has unloaded (or for controls without a window).
    // Pending display changes are pushed first, so the widget shows the
    // control's current state.
    QWidget* widget() const;
    // Null once the form has unloaded.
    Form* form() const { return m_form; }

    bool visible() const { return m_visible; }
    virtual void setVisible(bool visible);

    double left() const { return m_left; }
    double top() const { return m_top; }
    double width() const { return m_width; }
    double height() const { return m_height; }
    void setLeft(double twips);
    void setTop(double twips);
    void setWidth(double twips);
    void setHeight(double twips);
    void move(double left, double top, double width, double height);

    // The properties a dialog reads and writes by name on any control.
    virtual std::u16string caption() const { return m_caption; }
    virtual void setCaption(std::u16string caption);
    Colour backColor() const { return m_backColor; }
    void setBackColor(Colour colour);
    Colour foreColor() const { return m_foreColor; }
    void setForeColor(Colour colour);
    bool fontBold() const { return m_font.bold(); }
    void setFontBold(bool bold);
    double fontSize() const { return m_font.pointSizeF(); }
    void setFontSize(double points);
    std::u16string fontName() const;
    void setFontName(const std::u16string& family);

    // Only controls that take the focus have a tab index.
    int tabIndex() const { return m_tabIndex; }
    void setTabIndex(int index);
    virtual bool takesFocus() const { return false; }
    // Moves the focus here (LostFocus on the previous control, GotFocus here).
    void setFocus();

protected:
    Control(const ControlSite& site, Colour backColor, Colour foreColor);

    // Kinds call this once their widget exists.
    void attach(QWidget* widget);
    // The widget as it is, without pushing pending changes.
    QWidget* rawWidget() const { return m_widget; }
    // The stored caption, without the copy caption() makes.
    const std::u16string& storedCaption() const { return m_caption; }
    // Writes the stored caption in the room it already has.
    void assignCaption(std::u16string_view text) { m_caption.assign(text); }
    // Pushes colours and font into the widget; kinds extend it.
    virtual void applyLook();
    // Pushes the caption into the widget, for kinds that show it as text.
    virtual void applyCaption() {}
    // What a property write leaves for the next display flush.
    enum Pending : unsigned {
        pendingLook = 1u << 0,
        pendingCaption = 1u << 1,
        pendingGeometry = 1u << 2,
        pendingVisible = 1u << 3,
        pendingRepaint = 1u << 4,
    };
    void defer(unsigned what);
    // Repaints the widget after a property change (at the next flush).
    void refresh() { defer(pendingRepaint); }

    // A kind's widget reports here that it took the focus, by a person's
    // click or tab or by setFocus(); the form turns real moves between its
    // controls into LostFocus and GotFocus.
    void focusArrived();
    virtual void gotFocus() {}
    virtual void lostFocus() {}
    // Runs a handler behind the form's exception boundary; nothing once the
    // control is retired.
    template <typename Handler, typename... Args>
    void fire(const Handler& handler, Args&&... args) noexcept;

    // The form is letting go of this control (unload); stop anything that
    // could still call a handler.
    virtual void retiring() noexcept {}

    QFont m_font;

private:
    friend class Form;
    friend struct DisplayQueue;
    void applyGeometry();
    void applyPending() noexcept;
    void retire() noexcept;

    Form* m_form;
    std::u16string m_name;
    std::optional<int> m_index;
    QPointer<QWidget> m_widget;
    bool m_visible = true;
    double m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    std::u16string m_caption;
    Colour m_backColor;
    Colour m_foreColor;
    int m_tabIndex = -1;
    unsigned m_pending = 0;
    bool m_queued = false;
};

} // namespace quillet::toolkit
