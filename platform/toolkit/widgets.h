#pragma once

// The Qt widgets behind the control kinds. Each keeps a pointer to its
// control; controls outlive their widgets (the form retires them and deletes
// them only after the window), so the pointer stays valid.

#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "platform/toolkit/controls.h"
#include "platform/toolkit/form.h"

namespace quillet::toolkit::detail {

std::int16_t vbButton(Qt::MouseButton button);
std::int16_t vbShift(Qt::KeyboardModifiers modifiers);

// The press a release may end, for the controls that fire Click: a press
// and a release of the same button, left or right, with the release inside
// the widget, is a click. A release of another button leaves the press.
class ClickTracker {
public:
    void pressed(const QMouseEvent& event) { m_pressed = event.button(); }
    // Whether the release ends the press (which it then forgets).
    bool released(const QMouseEvent& event);
    // Whether the release, having ended the press, is a click on `widget`.
    static bool clicks(const QWidget& widget, const QMouseEvent& event);

private:
    Qt::MouseButton m_pressed = Qt::NoButton;
};

class FormWidget : public QWidget {
public:
    explicit FormWidget(Form& form);
    void detach() { m_form = nullptr; }
    void drawCircle(QPointF centre, qreal radius, const QColor& colour);
    void clearDrawing();
    QSize sizeHint() const override;
    const QImage& drawing() const { return m_drawing; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    Form* m_form;
    QImage m_drawing;
    ClickTracker m_click;
};

class LabelWidget : public QLabel {
public:
    LabelWidget(Label& owner, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Label* m_owner;
    ClickTracker m_click;
};

class FaceButton : public QPushButton {
public:
    FaceButton(FaceButtonControl& owner, QWidget* parent);
    void setFaceColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    FaceButtonControl* m_owner;
    QImage m_face;
};

class FrameWidget : public QWidget {
public:
    FrameWidget(Frame& owner, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Frame* m_owner;
    ClickTracker m_click;
};

class ShapeWidget : public QWidget {
public:
    ShapeWidget(Shape& owner, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape* m_owner;
};

class TextBoxWidget : public QPlainTextEdit {
public:
    TextBoxWidget(TextBox& owner, QWidget* parent);
    // Replaces what the document shows: the text, or the start of one
    // longer than TextBox::kShownLimit; no change reaches the owner. What
    // the person could undo goes, as a new text starts a new history.
    void display(const std::u16string& text);
    // The person's own edits, one step at a time; a run of typing is one
    // step. Each brings back the owner's exact text and selection.
    void undo();
    void redo();
    // Shows the owner's selection without reading it back (the document
    // might move a position it finds odd, the owner keeps the exact one).
    void showSelection(int start, int length);
    // The document's characters, one per code unit of the owner's text (of
    // its start, when shortened).
    QString shown() const;
    bool updating() const { return m_updating; }

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    struct Insertion {
        std::u16string text;
        qsizetype at;
        qsizetype replaced;
    };
    // The owner's text and selection at one moment.
    struct State {
        std::u16string text;
        int selStart = 0;
        int selLength = 0;
    };
    struct Step {
        State before;
        State after;
    };
    void contentsEdited();
    void cursorMoved();
    void insertTyped(const std::u16string& text);
    void showText(const std::u16string& text);
    // Read-only with a tooltip that says so while the document holds only
    // the start of a text this long; editable and quiet otherwise.
    void showShortened(std::optional<std::size_t> wholeLength);
    // Starts a step, or adds typing to the last one; `before` is the text the
    // edit at `at` changed, `removed` the units it replaced.
    void record(std::u16string before, qsizetype at, qsizetype removed, QStringView typed);
    void restore(const State& state);
    State current() const;

    TextBox* m_owner;
    bool m_updating = false;
    // What the owner's text was when the document last matched it (its
    // shown start, when shortened); the next edit is the difference between
    // that and the document.
    std::u16string m_base;
    bool m_shortened = false;
    // The exact text of an insertion this widget makes itself (Enter, paste),
    // so that it reaches the owner as it was meant and not as displayed.
    std::optional<Insertion> m_pending;
    // The document keeps no history of its own: it would bring back display
    // characters, not the text behind them.
    std::vector<Step> m_undo;
    std::vector<Step> m_redo;
    // Where the next typed character goes on the last step rather than
    // start one; none after anything but typing.
    std::optional<qsizetype> m_typingAt;
};

// One code unit per display character: line feeds become the document's block
// breaks; the characters a document would also treat as a break (CR,
// paragraph separator, frame marks) show as stand-ins.
QString displayForm(std::u16string_view text);
// How much of a text the document holds: all of it, or its start up to
// TextBox::kShownLimit, never ending between the two halves of a pair.
std::size_t shownLength(std::u16string_view text);
std::u16string modelForm(QStringView shown);

QImage facePicture(const QColor& colour);
QIcon formIcon();

} // namespace quillet::toolkit::detail
