#include "platform/toolkit/form.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <unordered_map>

#include <QButtonGroup>
#include <QCloseEvent>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>

#include "platform/text/ascii.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/display.h"
#include "platform/toolkit/text.h"
#include "platform/toolkit/widgets.h"

namespace quillet::toolkit {

namespace {

// Keeps retired controls alive until Qt has deleted the window they belonged
// to: deleted later, after the window, and never while a handler that was
// running at unload time is still on the stack.
class Graveyard : public QObject {
public:
    explicit Graveyard(std::vector<std::unique_ptr<Control>> controls)
        : m_controls(std::move(controls)) {}

private:
    std::vector<std::unique_ptr<Control>> m_controls;
};

bool sameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] >= 0x80 || b[i] >= 0x80)
            return QStringView(a.data() + i, a.size() - i)
                       .compare(QStringView(b.data() + i, b.size() - i), Qt::CaseInsensitive) == 0;
        if (text::asciiLower(a[i]) != text::asciiLower(b[i]))
            return false;
    }
    return true;
}

} // namespace

namespace detail {

// Answers are kept under the exact spelling asked for, so "Label1" and "LABEL1" become two entries
// for one control. A query holds only a view; the transparent hash and equality let find() take it
// without building a string.
struct ControlMemo {
    struct Query {
        std::u16string_view name;
        std::optional<int> index;
    };
    struct Key {
        std::u16string name;
        std::optional<int> index;
    };
    struct Hash {
        using is_transparent = void;
        // Keys are hashed through this overload too, because a key and the query equal to it must
        // land in the same bucket. With h = 10, no index gives 10 and index 2 gives 10 * 31 + 2 +
        // 1 = 313.
        std::size_t operator()(const Query& query) const noexcept {
            const std::size_t h = std::hash<std::u16string_view>{}(query.name);
            return query.index ? h * 31 + static_cast<std::size_t>(*query.index) + 1 : h;
        }
        std::size_t operator()(const Key& key) const noexcept {
            return (*this)(Query{key.name, key.index});
        }
    };
    struct Equal {
        using is_transparent = void;
        template <typename A, typename B> bool operator()(const A& a, const B& b) const noexcept {
            return std::u16string_view(a.name) == std::u16string_view(b.name) && a.index == b.index;
        }
    };
    // Bounds what a caller asking in ever new spellings can make it keep.
    static constexpr std::size_t limit = 256;

    std::unordered_map<Key, Control*, Hash, Equal> found;
};

namespace {
// One nesting count for all forms: a handler that sets off another takes it from 1 to 2, and only
// the step from 1 to 0 flushes. It is a plain int, so handlers must all run on one thread.
int handlerDepth = 0;
} // namespace

HandlerScope::HandlerScope() noexcept {
    ++handlerDepth;
}

HandlerScope::~HandlerScope() {
    if (--handlerDepth == 0)
        flushDisplayIfPending();
}

std::int16_t vbButton(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return leftButton;
    case Qt::RightButton:
        return rightButton;
    case Qt::MiddleButton:
        return middleButton;
    default:
        return 0;
    }
}

// Only the release of the remembered button ends the press; the release of another button leaves
// it pending.
bool ClickTracker::released(const QMouseEvent& event) {
    if (event.button() != m_pressed)
        return false;
    m_pressed = Qt::NoButton;
    return true;
}

// Dragging off the widget before letting go cancels the click, as the release point must lie
// inside it.
bool ClickTracker::clicks(const QWidget& widget, const QMouseEvent& event) {
    return (event.button() == Qt::LeftButton || event.button() == Qt::RightButton) &&
           widget.rect().contains(event.position().toPoint());
}

// The bits add up: Shift and Alt together give 1 + 4 = 5.
std::int16_t vbShift(Qt::KeyboardModifiers modifiers) {
    std::int16_t shift = 0;
    if (modifiers & Qt::ShiftModifier)
        shift |= 1;
    if (modifiers & Qt::ControlModifier)
        shift |= 2;
    if (modifiers & Qt::AltModifier)
        shift |= 4;
    return shift;
}

// Closing must not delete the widget, since unload() decides when it goes. Clicks and Tab do not
// focus the surface, but holdFocus() still can through setFocus().
FormWidget::FormWidget(Form& form) : m_form(&form) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);
}

// fitSubWindow() fixes a sub-window at its size hint, which is worked out from this one, so the
// hint has to be the form's current size.
QSize FormWidget::sizeHint() const {
    return size();
}

void FormWidget::drawCircle(QPointF centre, qreal radius, const QColor& colour) {
    // The image only ever grows, so shrinking the window loses no drawing: a window of 100 x 50
    // with an image of 80 x 60 needs 100 x 60. A null image counts as 0 x 0, so the first circle
    // allocates it.
    const QSize needed = size().expandedTo(m_drawing.size());
    if (m_drawing.size() != needed) {
        QImage grown(needed, QImage::Format_ARGB32_Premultiplied);
        grown.fill(Qt::transparent);
        QPainter copy(&grown);
        copy.drawImage(0, 0, m_drawing);
        m_drawing = std::move(grown);
    }
    QPainter painter(&m_drawing);
    painter.setPen(QPen(colour, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, radius, radius);
    update();
}

void FormWidget::clearDrawing() {
    m_drawing = QImage();
    update();
}

// The background goes first, then the drawing; Qt paints the child controls over both afterwards.
void FormWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(m_form ? m_form->backColor() : systemButtonFace));
    if (!m_drawing.isNull())
        painter.drawImage(0, 0, m_drawing);
}

void FormWidget::mousePressEvent(QMouseEvent* event) {
    m_click.pressed(*event);
}

// released() is asked first because it also forgets the press, which must happen even when the
// release falls outside the form.
void FormWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (m_click.released(*event) && ClickTracker::clicks(*this, *event) && m_form)
        m_form->clicked();
}

// The form may unload itself during this call. The widget still exists when it returns, because
// unload() only schedules the deletion.
void FormWidget::closeEvent(QCloseEvent* event) {
    // The form decides; the window never closes behind its back.
    event->ignore();
    if (m_form)
        m_form->closeRequested();
}

} // namespace detail

// The memo is made once and later only emptied, so lookUp() can use it without a null test, loaded
// or not.
Form::Form(std::u16string name)
    : m_name(std::move(name)), m_memo(std::make_unique<detail::ControlMemo>()) {
}

Form::~Form() {
    unload();
}

QWidget* Form::window() const {
    // The flush can run a focus handler that unloads the form, so m_window is read only after it.
    detail::flushDisplayIfPending();
    return m_window;
}

QWidget* Form::outerWindow() const {
    detail::flushDisplayIfPending();
    return m_outer ? m_outer.data() : m_window.data();
}

void Form::load() {
    if (m_loaded)
        return;
    // Qt owns the window from here: unload() hands it to deleteLater(), a
    // host window that adopts it deletes it with its own children.
    auto* window = new detail::FormWidget(*this);
    window->setObjectName(toQString(m_name));
    window->setWindowIcon(detail::formIcon());
    window->resize(twipsToPixels(m_clientWidth), twipsToPixels(m_clientHeight));
    m_window = window;
    m_outer = nullptr;
    m_destroyedConnection =
        QObject::connect(window, &QObject::destroyed, [this] { windowDestroyed(); });
    m_optionGroup = new QButtonGroup(window);
    m_optionGroup->setExclusive(true);
    // Set before the load handler runs: site() refuses controls on an unloaded form, and a nested
    // load() has to return at once.
    m_loaded = true;
    applyCaption();
    if (m_position)
        setPosition(m_position->first, m_position->second);
    invoke(m_onLoad);
}

void Form::show() {
    // The load handler may unload the form again, in which case there is nothing to show.
    load();
    if (!m_loaded)
        return;
    // The first paint shows the controls as the load left them.
    flushDisplay();
    if (!m_loaded)
        return;
    m_visible = true;
    // Inside a sub-window the client widget and the frame around it each need showing; standing
    // alone, both calls reach the same widget.
    if (m_window)
        m_window->show();
    if (QWidget* outer = outerWindow()) {
        outer->show();
        outer->raise();
        outer->activateWindow();
    }
}

void Form::hide() {
    m_visible = false;
    if (QWidget* outer = outerWindow())
        outer->hide();
}

void Form::unload() {
    if (!m_loaded)
        return;
    // A flush can move the focus, and a focus handler can unload the form.
    flushDisplay();
    if (!m_loaded)
        return;
    m_loaded = false;
    m_visible = false;
    QObject::disconnect(m_destroyedConnection);
    m_overTransientParent = false;
    QPointer<QWidget> outer = outerWindow();
    if (outer) {
        outer->hide();
        outer->setObjectName(QString());
        for (QObject* child : outer->findChildren<QObject*>())
            child->setObjectName(QString());
    }
    if (m_window)
        m_window->detach();
    if (outer)
        outer->deleteLater();
    retireControls();
    m_window = nullptr;
    m_outer = nullptr;
    m_optionGroup = nullptr;
}

void Form::windowDestroyed() {
    // Someone else deleted the window (a host window going away with the form
    // inside it): the controls have nothing left to show. The window is half
    // destroyed here, and so may be its parents: touch neither.
    m_window.clear();
    m_outer.clear();
    m_loaded = false;
    m_visible = false;
    retireControls();
    m_optionGroup = nullptr;
}

// The active control and the memo hold plain pointers into m_controls, so they are dropped before
// the controls are handed over. Caption, size, position and handlers stay, ready for another
// load().
void Form::retireControls() {
    m_active = nullptr;
    m_memo->found.clear();
    for (auto& control : m_controls)
        control->retire();
    if (m_controls.empty())
        return;
    auto* graveyard = new Graveyard(std::move(m_controls));
    m_controls.clear();
    graveyard->deleteLater();
}

void Form::setCaption(std::u16string caption) {
    m_caption = std::move(caption);
    applyCaption();
}

void Form::applyCaption() {
    const QString title = toQString(m_caption);
    if (m_window)
        m_window->setWindowTitle(title);
    if (m_outer && m_outer != m_window)
        m_outer->setWindowTitle(title);
}

// clearDrawing() also requests the repaint that shows the new colour, so it is called even when
// nothing was drawn.
void Form::setBackColor(Colour colour) {
    m_backColor = colour;
    if (m_window)
        m_window->clearDrawing();
}

// As long as the window has the pixel width that the stored twips convert to, the stored value
// comes back unrounded: after asking for 4810 the answer is 4810. A window resized by other means
// reports its real width.
double Form::clientWidth() const {
    if (m_window && m_window->width() != twipsToPixels(m_clientWidth))
        return m_window->width() * twipsPerPixel;
    return m_clientWidth;
}

double Form::clientHeight() const {
    if (m_window && m_window->height() != twipsToPixels(m_clientHeight))
        return m_window->height() * twipsPerPixel;
    return m_clientHeight;
}

// Negative sizes become 0. Without a window the size is only stored, and load() applies it.
void Form::setClientSize(double width, double height) {
    m_clientWidth = std::max(0.0, width);
    m_clientHeight = std::max(0.0, height);
    if (!m_window)
        return;
    m_window->resize(twipsToPixels(m_clientWidth), twipsToPixels(m_clientHeight));
    if (auto* sub = qobject_cast<QMdiSubWindow*>(m_outer.data()))
        fitSubWindow(sub);
}

void Form::fitSubWindow(QMdiSubWindow* sub) {
    // A fixed dialog: its size is the form's, and neither the frame nor a
    // maximise over the host's workbook changes it.
    sub->setFixedSize(sub->sizeHint());
}

void Form::setPosition(double left, double top) {
    m_position = std::pair{left, top};
    applyPosition();
}

void Form::applyPosition() {
    QWidget* outer = outerWindow();
    if (!m_position || !outer || m_overTransientParent)
        return;
    outer->move(twipsToPixels(m_position->first), twipsToPixels(m_position->second));
}

void Form::standOverTransientParent() {
    m_overTransientParent = true;
    // Qt hands the window manager a position a widget was moved to as the
    // user's own, which it keeps: forgotten before the native window is made.
    if (QWidget* outer = outerWindow())
        outer->setAttribute(Qt::WA_Moved, false);
}

void Form::circle(float x, float y, float radius, Colour colour) {
    if (!m_window || radius < 0)
        return;
    m_window->drawCircle(QPointF(x / twipsPerPixel, y / twipsPerPixel), radius / twipsPerPixel,
                         toQColor(colour));
}

ControlSite Form::site(std::u16string name, std::optional<int> index, Frame* container) {
    if (!m_loaded || !m_window)
        throw std::logic_error("controls can only be added to a loaded form");
    QWidget* parent = m_window;
    if (container) {
        if (container->form() != this || !container->rawWidget())
            throw std::logic_error("the container belongs to no loaded control of this form");
        parent = container->rawWidget();
    }
    // Names clash without regard to case, but only at the same index: elements 1 and 2 of one
    // array can coexist, and so can a plain control of that name. Throwing here, before the
    // control is constructed, leaves the form unchanged.
    if (index ? control(name, *index) : control(name))
        throw std::logic_error("a control of that name already exists");
    return ControlSite(*this, std::move(name), index, parent);
}

void Form::adopt(std::unique_ptr<Control> control) {
    m_controls.push_back(std::move(control));
}

Control* Form::control(std::u16string_view name) const {
    return lookUp(name, std::nullopt);
}

Control* Form::control(std::u16string_view name, int index) const {
    return lookUp(name, index);
}

// Although const, this writes to the memo, so two threads must not look up at the same time. A
// miss is not stored, because a control added later could turn it into a find.
Control* Form::lookUp(std::u16string_view name, std::optional<int> index) const {
    auto& found = m_memo->found;
    if (const auto known = found.find(detail::ControlMemo::Query{name, index});
        known != found.end())
        return known->second;
    for (const auto& control : m_controls) {
        if (control->index() == index && sameName(control->name(), name)) {
            // Dropping everything at the limit costs only new searches through m_controls; the
            // controls themselves are untouched.
            if (found.size() >= detail::ControlMemo::limit)
                found.clear();
            found.emplace(detail::ControlMemo::Key{std::u16string(name), index}, control.get());
            return control.get();
        }
    }
    return nullptr;
}

std::vector<Control*> Form::controls() const {
    std::vector<Control*> result;
    result.reserve(m_controls.size());
    for (const auto& control : m_controls)
        result.push_back(control.get());
    return result;
}

void Form::controlFocused(Control& control) {
    // Focus coming back to the control that had it (the window was
    // deactivated, a popup closed) is no move between controls.
    if (&control == m_active)
        return;
    Control* previous = m_active;
    // Updated before any handler runs, so that a focus move made inside LostFocus is noticed. If
    // focus goes from A to B and A's handler moves it to C, the nested call sets C, and the test
    // below then skips B's GotFocus.
    m_active = &control;
    if (previous)
        previous->lostFocus();
    // A LostFocus handler may have moved the focus on, or unloaded the form.
    if (m_active == &control && control.form() == this)
        control.gotFocus();
}

// Called from the catch block in invoke(). Both are noexcept, so an exception getting out of the
// hook would end the program.
void Form::reportError(std::exception_ptr error) noexcept {
    if (!m_errorHook)
        return;
    try {
        m_errorHook(std::move(error));
    } catch (...) {
        // The hook is the last boundary before Qt's dispatch.
    }
}

QButtonGroup* Form::optionGroup() {
    return m_optionGroup;
}

void Form::clicked() {
    invoke(m_onClick);
}

void Form::closeRequested() {
    if (m_onCloseRequest)
        invoke(m_onCloseRequest);
    else
        unload();
}

// Equal tab indexes keep creation order thanks to the stable sort. With A = 2, B = 0 and C = 2 the
// order is B, A, C, linked pair by pair as B to A, then A to C.
void Form::reorderTabs() {
    std::vector<Control*> order;
    for (const auto& control : m_controls)
        if (control->takesFocus() && control->tabIndex() >= 0 && control->rawWidget())
            order.push_back(control.get());
    std::stable_sort(order.begin(), order.end(),
                     [](Control* a, Control* b) { return a->tabIndex() < b->tabIndex(); });
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1]->rawWidget(), order[i]->rawWidget());
}

void Form::holdFocus() {
    if (m_window)
        m_window->setFocus(Qt::OtherFocusReason);
}

void Form::placeInside(QWidget* container) {
    if (!m_window)
        return;
    const bool shown = m_visible;
    if (container) {
        m_overTransientParent = false;
        if (auto* sub = qobject_cast<QMdiSubWindow*>(m_outer.data());
            sub && sub->parentWidget() == container)
            return;
        auto* sub = new QMdiSubWindow(
            container, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        sub->setAttribute(Qt::WA_DeleteOnClose, false);
        QPointer<QWidget> old = m_outer;
        sub->setWidget(m_window);
        m_outer = sub;
        if (old && old != m_window)
            old->deleteLater();
        fitSubWindow(sub);
    } else {
        if (!m_outer || m_outer == m_window)
            return;
        QPointer<QWidget> old = m_outer;
        if (auto* sub = qobject_cast<QMdiSubWindow*>(old.data()))
            sub->setWidget(nullptr);
        m_window->setParent(nullptr, Qt::Window);
        m_outer = nullptr;
        if (old)
            old->deleteLater();
    }
    applyCaption();
    applyPosition();
    if (shown) {
        m_window->show();
        outerWindow()->show();
    }
}

} // namespace quillet::toolkit
