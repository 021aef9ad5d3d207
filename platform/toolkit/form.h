#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "platform/toolkit/colour.h"
#include "platform/toolkit/control.h"
#include "platform/toolkit/export.h"

class QButtonGroup;
class QMdiSubWindow;

namespace quillet::toolkit {

class Frame;
namespace detail {
class FormWidget;
struct ControlMemo;

// Marks a handler on the stack; when the outermost one returns, the display
// catches up with everything it wrote.
class QUILLET_TOOLKIT_API HandlerScope {
public:
    HandlerScope() noexcept;
    ~HandlerScope();
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
};
} // namespace detail

// A view of the elements of one control array, by index.
template <typename T> class ControlArray {
public:
    // Null when the element does not exist (or the form is unloaded).
    T* operator()(int index) const;
    std::vector<T*> elements() const;
    // One click handler for every element present now; it gets the index.
    void setOnClick(const std::function<void(int index)>& handler) const;

private:
    friend class Form;
    ControlArray(const Form& form, std::u16string name) : m_form(&form), m_name(std::move(name)) {}
    const Form* m_form;
    std::u16string m_name;
};

// A form: a plain object that owns its window, never the window itself. The
// object and whatever its owner keeps beside it outlive every load and
// unload; the window and its controls exist from load() to unload().
class QUILLET_TOOLKIT_API Form {
public:
    explicit Form(std::u16string name = u"Form1");
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    ~Form();

    const std::u16string& name() const { return m_name; }

    // Makes the window (not shown yet) and runs the load handler, which is
    // where the owner builds the controls. Does nothing when loaded.
    void load();
    // Hides the window, clears every object name in it so nobody finds a
    // dying widget, and deletes it later; the controls go with it. A handler
    // that is running at the time keeps a valid (retired) control.
    void unload();
    bool loaded() const { return m_loaded; }

    // Modeless display; loads first when needed.
    void show();
    // Hides the window; it stays loaded.
    void hide();
    // The form's own visible flag: on from show() to hide() or unload(),
    // whether or not the window can be seen (a hidden host window hides it).
    bool visible() const { return m_visible; }

    // The form's client widget (object name = the form's name); null when
    // not loaded. Pending display changes are pushed first, so the window
    // (a grab of it, what lies under a point) shows the current state.
    QWidget* window() const;
    // What to move and show: the sub-window when the form sits inside a host
    // window, else window(). Also pushes pending display changes.
    QWidget* outerWindow() const;

    std::u16string caption() const { return m_caption; }
    void setCaption(std::u16string caption);

    Colour backColor() const { return m_backColor; }
    // Also erases everything drawn on the surface.
    void setBackColor(Colour colour);

    // Client area in twips.
    double clientWidth() const;
    double clientHeight() const;
    void setClientSize(double width, double height);
    // Position of the window in its parent (or on the screen), in twips.
    void setPosition(double left, double top);
    // The window, a top-level one, stands over a window of another process
    // (its transient parent), whose place on the screen Qt cannot tell: the
    // window manager puts it over that window, as it does that process's own
    // dialogs, and again each time it is shown over another. The position
    // set is kept for when the form is put inside a window again. Before the
    // window's native window is made.
    void standOverTransientParent();

    // Circle outline on the form's surface, in twips. Drawings persist,
    // beneath the controls, until the background colour is set.
    void circle(float x, float y, float radius, Colour colour);

    // Building controls; only while loaded (throws std::logic_error else).
    template <typename T> T& add(std::u16string name, Frame* container = nullptr);
    template <typename T> T& addElement(std::u16string name, int index, Frame* container = nullptr);

    // Lookup by name without regard to case; null when there is none. An
    // array element is found by name and index only.
    Control* control(std::u16string_view name) const;
    Control* control(std::u16string_view name, int index) const;
    template <typename T> T* find(std::u16string_view name) const {
        return dynamic_cast<T*>(control(name));
    }
    template <typename T> T* find(std::u16string_view name, int index) const {
        return dynamic_cast<T*>(control(name, index));
    }
    template <typename T> ControlArray<T> controlArray(std::u16string name) const {
        return ControlArray<T>(*this, std::move(name));
    }
    // In creation order.
    std::vector<Control*> controls() const;

    // The control that has (or last had) the focus on this form; null when
    // none had it since the load.
    Control* activeControl() const { return m_active; }

    // Handlers. Each runs behind an exception boundary: whatever it throws
    // goes to the error hook and never into Qt's event dispatch.
    void setOnLoad(std::function<void()> handler) { m_onLoad = std::move(handler); }
    void setOnClick(std::function<void()> handler) { m_onClick = std::move(handler); }
    // The window's own close box. Without a handler it unloads the form.
    void setOnCloseRequest(std::function<void()> handler) { m_onCloseRequest = std::move(handler); }
    // Default: ignore (each handler's own error style decides what it lets
    // escape).
    void setErrorHook(std::function<void(std::exception_ptr)> hook) {
        m_errorHook = std::move(hook);
    }

    template <typename Handler, typename... Args>
    void invoke(const Handler& handler, Args&&... args) noexcept;

    // Takes the keyboard focus onto the form's own surface, so that hiding
    // the control that has it does not push it out of the form (into a host
    // window around it), from where it would not come back.
    void holdFocus();

    // For setParent(): puts the client widget into `container` (or takes it
    // out again when null).
    void placeInside(QWidget* container);

private:
    friend class Control;
    friend class OptionButton;
    friend class detail::FormWidget;

    ControlSite site(std::u16string name, std::optional<int> index, Frame* container);
    static void fitSubWindow(QMdiSubWindow* sub);
    void adopt(std::unique_ptr<Control> control);
    void controlFocused(Control& control);
    void reportError(std::exception_ptr error) noexcept;
    QButtonGroup* optionGroup();
    void retireControls();
    void windowDestroyed();
    void clicked();
    void closeRequested();
    void reorderTabs();
    void applyCaption();
    void applyPosition();
    Control* lookUp(std::u16string_view name, std::optional<int> index) const;

    std::u16string m_name;
    std::u16string m_caption;
    Colour m_backColor = systemButtonFace;
    double m_clientWidth = 4800;
    double m_clientHeight = 3600;
    std::optional<std::pair<double, double>> m_position;
    bool m_loaded = false;
    bool m_visible = false;
    bool m_overTransientParent = false;
    QPointer<detail::FormWidget> m_window;
    QPointer<QWidget> m_outer;
    QPointer<QButtonGroup> m_optionGroup;
    QMetaObject::Connection m_destroyedConnection;
    std::vector<std::unique_ptr<Control>> m_controls;
    // The lookups already answered, by the exact name asked: a run asks for
    // the same few controls several times a cell. Only finds are kept, and
    // they are dropped when the controls go; a control added later changes
    // no answer given (names are unique, and the first made is found first).
    std::unique_ptr<detail::ControlMemo> m_memo;
    Control* m_active = nullptr;
    std::function<void()> m_onLoad;
    std::function<void()> m_onClick;
    std::function<void()> m_onCloseRequest;
    std::function<void(std::exception_ptr)> m_errorHook;
};

template <typename T> T& Form::add(std::u16string name, Frame* container) {
    auto made = std::make_unique<T>(site(std::move(name), std::nullopt, container));
    T& result = *made;
    adopt(std::move(made));
    return result;
}

template <typename T> T& Form::addElement(std::u16string name, int index, Frame* container) {
    auto made = std::make_unique<T>(site(std::move(name), index, container));
    T& result = *made;
    adopt(std::move(made));
    return result;
}

template <typename Handler, typename... Args>
void Form::invoke(const Handler& handler, Args&&... args) noexcept {
    if (!handler)
        return;
    const detail::HandlerScope scope;
    try {
        handler(std::forward<Args>(args)...);
    } catch (...) {
        reportError(std::current_exception());
    }
}

template <typename Handler, typename... Args>
void Control::fire(const Handler& handler, Args&&... args) noexcept {
    if (m_form)
        m_form->invoke(handler, std::forward<Args>(args)...);
}

template <typename T> T* ControlArray<T>::operator()(int index) const {
    return m_form->template find<T>(m_name, index);
}

template <typename T> std::vector<T*> ControlArray<T>::elements() const {
    std::vector<T*> result;
    for (Control* c : m_form->controls())
        if (c->index() && m_form->control(m_name, *c->index()) == c)
            if (auto* element = dynamic_cast<T*>(c))
                result.push_back(element);
    return result;
}

template <typename T>
void ControlArray<T>::setOnClick(const std::function<void(int index)>& handler) const {
    for (T* element : elements()) {
        const int index = *element->index();
        element->setOnClick([handler, index] {
            if (handler)
                handler(index);
        });
    }
}

} // namespace quillet::toolkit
