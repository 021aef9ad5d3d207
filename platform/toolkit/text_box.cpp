#include <algorithm>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/toolkit/controls.h"
#include "platform/toolkit/text.h"
#include "platform/toolkit/widgets.h"

namespace quillet::toolkit {

namespace detail {

namespace {

constexpr char16_t blockBreak = u'\u2029';
constexpr char16_t carriageReturnStandIn = u'\u200B'; // zero width: CR LF shows as one break
constexpr char16_t paragraphStandIn = u'\u2028';
constexpr char16_t frameMarkStandIn = u'\uFFFD';

} // namespace

QString displayForm(std::u16string_view text) {
    QString shown = toQString(text);
    for (QChar& c : shown) {
        switch (c.unicode()) {
        case u'\n':
            c = QChar(blockBreak);
            break;
        case u'\r':
            c = QChar(carriageReturnStandIn);
            break;
        case u'\u2029':
            c = QChar(paragraphStandIn);
            break;
        case u'\uFDD0':
        case u'\uFDD1':
            c = QChar(frameMarkStandIn);
            break;
        default:
            break;
        }
    }
    return shown;
}

std::u16string modelForm(QStringView shown) {
    std::u16string text(reinterpret_cast<const char16_t*>(shown.data()),
                        static_cast<std::size_t>(shown.size()));
    std::replace(text.begin(), text.end(), blockBreak, u'\n');
    return text;
}

TextBoxWidget::TextBoxWidget(TextBox& owner, QWidget* parent)
    : QPlainTextEdit(parent), m_owner(&owner) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    setFocusPolicy(Qt::StrongFocus);
    // An undo would bring back display characters, not the text behind
    // them: the widget keeps the history itself.
    document()->setUndoRedoEnabled(false);
    QObject::connect(document(), &QTextDocument::contentsChanged, this,
                     [this] { contentsEdited(); });
    QObject::connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { cursorMoved(); });
    QObject::connect(this, &QPlainTextEdit::selectionChanged, this, [this] { cursorMoved(); });
}

// Joined from the blocks because toPlainText would alter line separators and no-break spaces, and
// the comparison with displayForm in contentsEdited would then see edits nobody made.
QString TextBoxWidget::shown() const {
    QString result;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != document()->begin())
            result.append(QChar(blockBreak));
        result.append(block.text());
    }
    return result;
}

// Qt's line breaking rescans an unbroken stretch to its end for every line
// it makes of it, so one long word costs the square of its length (a million
// units took minutes); broken anywhere, each line costs only its own length.
// Text with a word that long wraps anywhere: its lines break there anyway.
QTextOption::WrapMode wrapModeFor(const QString& shown) {
    constexpr qsizetype longestWord = 1000;
    qsizetype run = 0;
    for (const QChar c : shown) {
        // Block breaks count as spaces too. A run of 1000 characters still wraps at words; the
        // 1001st switches the whole text.
        run = c.isSpace() ? 0 : run + 1;
        if (run > longestWord)
            return QTextOption::WrapAnywhere;
    }
    return QTextOption::WrapAtWordBoundaryOrAnywhere;
}

std::size_t shownLength(std::u16string_view text) {
    constexpr auto limit = static_cast<std::size_t>(TextBox::kShownLimit);
    if (text.size() <= limit)
        return text.size();
    // A pair cut in two would show a broken character at the end.
    if (QChar::isHighSurrogate(text[limit - 1]) && QChar::isLowSurrogate(text[limit]))
        return limit - 1;
    return limit;
}

void TextBoxWidget::display(const std::u16string& text) {
    m_undo.clear();
    m_redo.clear();
    m_typingAt.reset();
    showText(text);
}

void TextBoxWidget::showText(const std::u16string& text) {
    m_updating = true;
    const std::u16string_view part = std::u16string_view(text).substr(0, shownLength(text));
    const QString shown = displayForm(part);
    const QTextOption::WrapMode mode = wrapModeFor(shown);
    if (mode != wordWrapMode()) {
        setPlainText(QString()); // not worth laying out again in the new mode
        setWordWrapMode(mode);
    }
    setPlainText(shown);
    m_base = part;
    showShortened(part.size() < text.size() ? std::optional<std::size_t>(text.size())
                                            : std::nullopt);
    m_updating = false;
}

void TextBoxWidget::showShortened(std::optional<std::size_t> wholeLength) {
    const bool shortened = wholeLength.has_value();
    if (shortened != m_shortened) {
        m_shortened = shortened;
        setReadOnly(shortened);
        // Read-only, the document would take selections from the mouse
        // only; the keyboard selects a stretch to convert as well.
        if (shortened)
            setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    if (!shortened) {
        setToolTip(QString());
        return;
    }
    const QLocale locale;
    setToolTip(QCoreApplication::translate(
                   "TextBox", "This text is %1 characters long. Only the first %2 are shown: the "
                              "rest is not shown.\nA text this long cannot be typed into here; a "
                              "stretch selected in the part shown can still be converted.")
                   .arg(locale.toString(static_cast<qulonglong>(*wholeLength)),
                        locale.toString(static_cast<qulonglong>(m_base.size()))));
}

void TextBoxWidget::showSelection(int start, int length) {
    m_updating = true;
    // What lies beyond a shortened text's shown start stays selected in the
    // owner; the document marks the part of it that it holds.
    const auto shownEnd = static_cast<qint64>(m_base.size());
    const auto from = std::min<qint64>(start, shownEnd);
    const auto to = std::min<qint64>(qint64{start} + length, shownEnd);
    QTextCursor cursor = textCursor();
    cursor.setPosition(static_cast<int>(from));
    cursor.setPosition(static_cast<int>(to), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    m_updating = false;
}

void TextBoxWidget::contentsEdited() {
    // A shortened text is read-only: its document changes by format alone.
    if (m_updating || m_shortened)
        return;
    const QString now = shown();
    const QString before = displayForm(m_base);
    if (now == before)
        return; // a change of format only
    // The owner's selection may have moved on already; the stretch the edit
    // replaced is what comes back selected.
    std::u16string was = m_base;
    std::u16string edited;
    if (m_pending && now == before.left(m_pending->at) + displayForm(m_pending->text) +
                                before.mid(m_pending->at + m_pending->replaced)) {
        edited = m_base.substr(0, static_cast<std::size_t>(m_pending->at)) + m_pending->text +
                 m_base.substr(static_cast<std::size_t>(m_pending->at + m_pending->replaced));
        record(std::move(was), m_pending->at, m_pending->replaced, {});
    } else {
        // What the person typed or deleted: the stretch between the common
        // start and end. Characters outside it keep their exact code units.
        const qsizetype shortest = std::min(now.size(), before.size());
        qsizetype prefix = 0;
        while (prefix < shortest && now[prefix] == before[prefix])
            ++prefix;
        qsizetype suffix = 0;
        while (suffix < shortest - prefix &&
               now[now.size() - 1 - suffix] == before[before.size() - 1 - suffix])
            ++suffix;
        const QStringView typed = QStringView(now).mid(prefix, now.size() - prefix - suffix);
        edited = m_base.substr(0, static_cast<std::size_t>(prefix)) + modelForm(typed) +
                 m_base.substr(static_cast<std::size_t>(before.size() - suffix));
        record(std::move(was), prefix, before.size() - prefix - suffix, typed);
    }
    m_base = edited;
    m_owner->m_text = std::move(edited);
    cursorMoved();
    m_undo.back().after = current();
}

void TextBoxWidget::record(std::u16string before, qsizetype at, qsizetype removed,
                           QStringView typed) {
    m_redo.clear();
    // One character typed straight after the last one belongs to its step.
    const bool typing = removed == 0 && typed.size() == 1 && typed.front() != QChar(blockBreak);
    const bool continues = typing && m_typingAt == at && !m_undo.empty();
    m_typingAt = typing ? std::optional<qsizetype>(at + 1) : std::nullopt;
    if (!continues)
        m_undo.push_back(
            {{std::move(before), static_cast<int>(at), static_cast<int>(removed)}, {}});
}

TextBoxWidget::State TextBoxWidget::current() const {
    return {m_owner->m_text, m_owner->m_selStart, m_owner->m_selLength};
}

void TextBoxWidget::undo() {
    if (m_undo.empty() || isReadOnly())
        return;
    m_redo.push_back(std::move(m_undo.back()));
    m_undo.pop_back();
    restore(m_redo.back().before);
}

void TextBoxWidget::redo() {
    if (m_redo.empty() || isReadOnly())
        return;
    m_undo.push_back(std::move(m_redo.back()));
    m_redo.pop_back();
    restore(m_undo.back().after);
}

void TextBoxWidget::restore(const State& state) {
    m_typingAt.reset();
    const int scrolled = verticalScrollBar()->value();
    showText(state.text);
    m_owner->m_text = state.text;
    showSelection(state.selStart, state.selLength);
    m_owner->m_selStart = state.selStart;
    m_owner->m_selLength = state.selLength;
    verticalScrollBar()->setValue(scrolled);
    ensureCursorVisible();
}

void TextBoxWidget::cursorMoved() {
    if (m_updating)
        return;
    const QTextCursor cursor = textCursor();
    m_owner->m_selStart = cursor.selectionStart();
    m_owner->m_selLength = cursor.selectionEnd() - cursor.selectionStart();
}

void TextBoxWidget::insertTyped(const std::u16string& text) {
    QTextCursor cursor = textCursor();
    // Set before insertText, which runs contentsEdited through the document's signal, and cleared
    // right after so that no later edit is matched against it. The offsets must be read first,
    // since the insertion replaces the selection.
    m_pending =
        Insertion{text, cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    cursor.insertText(displayForm(text));
    m_pending.reset();
    setTextCursor(cursor);
}

void TextBoxWidget::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    m_owner->focusArrived();
}

void TextBoxWidget::mousePressEvent(QMouseEvent* event) {
    m_owner->focusArrived();
    QPlainTextEdit::mousePressEvent(event);
}

namespace {

bool isUndoKey(const QKeyEvent& event) {
    return event.matches(QKeySequence::Undo);
}

// The desktop's own redo key, and the two that users of other platforms
// press.
bool isRedoKey(const QKeyEvent& event) {
    const QKeyCombination pressed = event.keyCombination();
    return event.matches(QKeySequence::Redo) ||
           pressed == QKeyCombination(Qt::ControlModifier, Qt::Key_Y) ||
           pressed == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
}

} // namespace

bool TextBoxWidget::event(QEvent* event) {
    // The text box's own undo and redo come before a shortcut of the
    // window it sits in (a host's Edit menu).
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!isReadOnly() && (isUndoKey(*key) || isRedoKey(*key))) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void TextBoxWidget::keyPressEvent(QKeyEvent* event) {
    if (!isReadOnly() && isUndoKey(*event)) {
        undo();
        event->accept();
        return;
    }
    if (!isReadOnly() && isRedoKey(*event)) {
        redo();
        event->accept();
        return;
    }
    // Enter types a CR LF pair, as a multi-line text box does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !isReadOnly() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        insertTyped(u"\r\n");
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Pasted or dropped text goes through insertTyped, so its line ends reach the owner unchanged.
void TextBoxWidget::insertFromMimeData(const QMimeData* source) {
    if (source && source->hasText() && !isReadOnly()) {
        insertTyped(fromQString(source->text()));
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

QMimeData* TextBoxWidget::createMimeDataFromSelection() const {
    auto* data = new QMimeData; // handed to the clipboard or the drag, which own it
    // Taken from the owner, not the document, so a copied CR LF stays CR LF.
    data->setText(toQString(m_owner->selText()));
    return data;
}

} // namespace detail

TextBox::TextBox(const ControlSite& site)
    : Control(site, systemWindowBackground, systemWindowText) {
    attach(new detail::TextBoxWidget(*this, site.parentWidget()));
}

detail::TextBoxWidget* TextBox::box() const {
    return static_cast<detail::TextBoxWidget*>(rawWidget());
}

void TextBox::setText(std::u16string text) {
    m_text = std::move(text);
    m_selStart = 0;
    m_selLength = 0;
    // Until applyCaption shows the new text, the scroll bar belongs to the old one; this flag
    // keeps setSelText from saving its position.
    m_textReplaced = true;
    m_keptScroll.reset();
    show();
}

int TextBox::selStart() const {
    return m_selStart;
}
int TextBox::selLength() const {
    return m_selLength;
}

std::u16string TextBox::selText() const {
    // substr throws when the start lies past the end, but shortens an excessive length by itself.
    const auto start = std::min<std::size_t>(static_cast<std::size_t>(m_selStart), m_text.size());
    return m_text.substr(start, static_cast<std::size_t>(m_selLength));
}

void TextBox::setSelStart(int start) {
    select(start, 0);
}

void TextBox::setSelLength(int length) {
    select(m_selStart, length);
}

// Replacing two characters at 1 in "abcd" with "xyz" gives "axyzd" and an empty selection at 4.
// The replacement comes first because select clamps to the new size.
void TextBox::setSelText(const std::u16string& text) {
    const int start = m_selStart;
    m_text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(m_selLength), text);
    // Saves the position on screen at the first change since the last display; further changes
    // before the next one keep that value.
    if (auto* edit = box(); edit && !m_textReplaced && !m_keptScroll)
        m_keptScroll = edit->verticalScrollBar()->value();
    show();
    select(start + static_cast<int>(text.size()), 0);
}

void TextBox::show() {
    m_textStale = true;
    defer(pendingCaption);
}

void TextBox::select(int start, int length) {
    const int size = static_cast<int>(m_text.size());
    m_selStart = std::clamp(start, 0, size);
    // Clamped against the start already clamped: with 5 characters, start 4 and length 3 become 4
    // and 1.
    m_selLength = std::clamp(length, 0, size - m_selStart);
    defer(pendingCaption);
}

void TextBox::applyLook() {
    // The new text follows: the old one need not be laid out in the new font.
    if (auto* edit = box(); edit && m_textStale)
        edit->display({});
    Control::applyLook();
}

void TextBox::applyCaption() {
    auto* edit = box();
    if (!edit)
        return;
    // A change of selection alone leaves the flag false and skips the costly new layout.
    if (std::exchange(m_textStale, false)) {
        edit->display(m_text);
        m_textReplaced = false;
    }
    edit->showSelection(m_selStart, m_selLength);
    // Comes last, as replacing the text and moving the cursor can both scroll the view.
    if (const std::optional<int> scrolled = std::exchange(m_keptScroll, std::nullopt))
        edit->verticalScrollBar()->setValue(*scrolled);
}

void TextBox::gotFocus() {
    fire(m_onGotFocus);
}
void TextBox::lostFocus() {
    fire(m_onLostFocus);
}

} // namespace quillet::toolkit
