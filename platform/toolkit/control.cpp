#include "platform/toolkit/control.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QPointer>

#include "platform/toolkit/clock.h"
#include "platform/toolkit/display.h"
#include "platform/toolkit/form.h"
#include "platform/toolkit/text.h"

namespace quillet::toolkit {

// The controls with display changes not yet in their widgets, and the one
// timer that pushes them at the display rate.
struct DisplayQueue {
    static constexpr std::chrono::milliseconds frame{16};

    std::vector<Control*> dirty;
    SteadyTime lastFlush{};
    bool flushing = false;
    std::unique_ptr<ClockTimer> timer;
    QPointer<QObject> inputWatch;

    static DisplayQueue& instance() {
        // Never destroyed: controls of static forms may outlive any static.
        static auto* queue = new DisplayQueue;
        return *queue;
    }

    // The caller checks m_queued first, which keeps a control from standing in the queue twice.
    void add(Control& control) {
        control.m_queued = true;
        dirty.push_back(&control);
        if (!flushing)
            schedule();
    }

    // Nulls the entry instead of erasing it, because flush() may be walking the vector by index at
    // this moment.
    void remove(Control& control) noexcept {
        std::replace(dirty.begin(), dirty.end(), &control, static_cast<Control*>(nullptr));
        control.m_queued = false;
    }

    void schedule();
    void flush() noexcept;

    bool due(SteadyTime now) const { return !dirty.empty() && now - lastFlush >= frame; }
};

namespace {

// Input goes to the widgets under the pointer and to the focus: both must be
// the current ones before Qt picks the receiver.
class InputWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::Drop:
        case QEvent::InputMethod:
            // Flushing can run focus handlers. The event itself is not consumed: the base filter
            // returns false and Qt delivers it as usual.
            if (!DisplayQueue::instance().dirty.empty())
                DisplayQueue::instance().flush();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void DisplayQueue::schedule() {
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    if (!timer || !timer->alive()) {
        timer = std::make_unique<ClockTimer>(app, [] { DisplayQueue::instance().flush(); });
        timer->setSingleShot(true);
    }
    if (!inputWatch) {
        inputWatch = new InputWatch(app);
        app->installEventFilter(inputWatch);
    }
    if (timer->isActive())
        return;
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(steadyNow() - lastFlush);
    timer->start(std::max(std::chrono::milliseconds{0}, frame - since));
}

void DisplayQueue::flush() noexcept {
    if (flushing)
        return;
    flushing = true;
    lastFlush = steadyNow();
    if (timer)
        timer->stop();
    // By index: pushing a change can run a focus handler that writes more
    // properties (appended here) or retires controls (nulled here).
    for (std::size_t i = 0; i < dirty.size(); ++i) {
        Control* control = dirty[i];
        if (!control)
            continue;
        dirty[i] = nullptr;
        control->m_queued = false;
        control->applyPending();
    }
    dirty.clear();
    flushing = false;
}

void flushDisplay() {
    DisplayQueue::instance().flush();
}

namespace detail {

void flushDisplayIfDue(SteadyTime now) {
    DisplayQueue& queue = DisplayQueue::instance();
    if (queue.due(now))
        queue.flush();
}

void flushDisplayIfPending() {
    DisplayQueue& queue = DisplayQueue::instance();
    if (!queue.dirty.empty())
        queue.flush();
}

} // namespace detail

// In the default rounding mode halves go to the even pixel: 22.5 twips (1.5) and 37.5 twips (2.5)
// both give 2.
int twipsToPixels(double twips) {
    return static_cast<int>(std::nearbyint(twips / twipsPerPixel));
}

namespace {

// The face every control starts in, as the layouts were drawn in it.
constexpr char16_t kDefaultFace[] = u"MS Sans Serif";
// No such face ships here. Its stand-in is a narrow face from Debian's
// archive (scripts/deps installs it) whose widths let the layouts' texts
// fit their controls at 96 dpi, where wider faces clip them.
constexpr char16_t kDefaultFaceStandIn[] = u"Liberation Sans Narrow";

QFont defaultFont() {
    // The static initialiser registers the substitution just once, before the first font is built.
    static const bool substituted = [] {
        QFont::insertSubstitution(toQString(kDefaultFace), toQString(kDefaultFaceStandIn));
        return true;
    }();
    (void)substituted;
    QFont font(toQString(kDefaultFace));
    font.setPointSizeF(8.0);
    return font;
}

} // namespace

Control::Control(const ControlSite& site, Colour backColor, Colour foreColor)
    : m_font(defaultFont()), m_form(&site.form()), m_name(site.name()), m_index(site.index()),
      m_backColor(backColor), m_foreColor(foreColor) {
}

// A queued control must take itself out, or the next flush would call into a destroyed object.
Control::~Control() {
    if (m_queued)
        DisplayQueue::instance().remove(*this);
}

QWidget* Control::widget() const {
    // The flush comes before m_widget is read because a handler it runs may unload the form, and
    // the pointer returned must reflect that.
    detail::flushDisplayIfPending();
    return m_widget;
}

void Control::defer(unsigned what) {
    // With no widget there is nothing to push later. The setter has already stored the value, so
    // reads still see it.
    if (!m_widget)
        return;
    // Marks accumulate, so many writes to one property between two flushes cost a single push of
    // the last value.
    m_pending |= what;
    if (!m_queued)
        DisplayQueue::instance().add(*this);
}

void Control::applyPending() noexcept {
    // Taken and cleared in one step, so that marks set by handlers during this push survive for
    // the next one.
    const unsigned pending = std::exchange(m_pending, 0u);
    if (!m_widget)
        return;
    if (pending & pendingLook)
        applyLook();
    if (pending & pendingCaption)
        applyCaption();
    if (pending & pendingGeometry)
        applyGeometry();
    // applyLook() already asks for a repaint, so a second request would be redundant.
    if ((pending & pendingRepaint) && !(pending & pendingLook))
        m_widget->update();
    // Last: hiding the focused widget moves the focus, and that runs
    // handlers, which may unload the form.
    if ((pending & pendingVisible) && m_widget)
        m_widget->setVisible(m_visible);
}

std::u16string Control::objectName() const {
    if (!m_index)
        return m_name;
    const auto digits = std::to_string(*m_index);
    return m_name + u"_" + std::u16string(digits.begin(), digits.end());
}

void Control::attach(QWidget* widget) {
    // Must be set first, since the apply functions return early without a widget. Visibility
    // follows geometry, so the widget does not appear in the wrong place.
    m_widget = widget;
    widget->setObjectName(toQString(objectName()));
    applyLook();
    applyGeometry();
    widget->setVisible(m_visible);
}

void Control::applyLook() {
    if (!m_widget)
        return;
    QPalette palette = m_widget->palette();
    const QColor back = toQColor(m_backColor);
    const QColor fore = toQColor(m_foreColor);
    // Each colour goes to several roles because widgets differ in which one they paint with.
    for (auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
        palette.setColor(role, back);
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, fore);
    m_widget->setPalette(palette);
    m_widget->setFont(m_font);
    m_widget->update();
}

void Control::applyGeometry() {
    if (!m_widget)
        return;
    // Edges are rounded, not sizes, so blocks laid side by side in twips stay
    // side by side in pixels.
    const int x0 = twipsToPixels(m_left);
    const int y0 = twipsToPixels(m_top);
    // Left 20 and width 20 twips give edges 1 and 3, and a neighbour starting at 40 also begins at
    // pixel 3. Rounding the width alone would give 1 pixel and leave a gap.
    const int x1 = twipsToPixels(m_left + m_width);
    const int y1 = twipsToPixels(m_top + m_height);
    m_widget->setGeometry(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

void Control::setVisible(bool visible) {
    m_visible = visible;
    defer(pendingVisible);
}

void Control::setLeft(double twips) {
    move(twips, m_top, m_width, m_height);
}
void Control::setTop(double twips) {
    move(m_left, twips, m_width, m_height);
}
void Control::setWidth(double twips) {
    move(m_left, m_top, twips, m_height);
}
void Control::setHeight(double twips) {
    move(m_left, m_top, m_width, twips);
}

// The single-edge setters all end here, so negative sizes are stored as 0 whichever way they
// arrive.
void Control::move(double left, double top, double width, double height) {
    m_left = left;
    m_top = top;
    m_width = std::max(0.0, width);
    m_height = std::max(0.0, height);
    defer(pendingGeometry);
}

// Only stores the text. A kind that displays it must override this and defer pendingCaption, as
// FaceButtonControl does.
void Control::setCaption(std::u16string caption) {
    m_caption = std::move(caption);
}

void Control::setBackColor(Colour colour) {
    m_backColor = colour;
    defer(pendingLook);
}

void Control::setForeColor(Colour colour) {
    m_foreColor = colour;
    defer(pendingLook);
}

void Control::setFontBold(bool bold) {
    m_font.setBold(bold);
    defer(pendingLook);
}

void Control::setFontSize(double points) {
    // A size of zero or less keeps the previous one, since Qt accepts only positive point sizes.
    if (points > 0)
        m_font.setPointSizeF(points);
    defer(pendingLook);
}

std::u16string Control::fontName() const {
    return fromQString(m_font.family());
}

void Control::setFontName(const std::u16string& family) {
    m_font.setFamily(toQString(family));
    defer(pendingLook);
}

void Control::setTabIndex(int index) {
    m_tabIndex = index;
    if (m_form)
        m_form->reorderTabs();
}

void Control::setFocus() {
    if (!takesFocus() || !m_form)
        return;
    // The widget may still be waiting to be shown, and a hidden widget cannot take the focus.
    // Handlers run by this flush may also unload the form, hence the fresh checks of m_widget here
    // and m_form in focusArrived().
    detail::flushDisplayIfPending();
    if (m_widget)
        m_widget->setFocus(Qt::OtherFocusReason);
    // Reported directly as well, because Qt sends no focus event while the window is inactive. The
    // form may therefore hear of the same arrival twice.
    focusArrived();
}

void Control::focusArrived() {
    if (m_form)
        m_form->controlFocused(*this);
}

void Control::retire() noexcept {
    // Runs while m_form is still set, so a kind can reach the form during its own cleanup.
    retiring();
    m_form = nullptr;
}

} // namespace quillet::toolkit
