#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>

#include <chrono>
#include <fstream>

#include "cells/typed.h"
#include "host/error.h"
#include "platform/text/utf8.h"
#include "sheet/window/sample_workbook.h"
#include "tests/sheet/window/window_fixture.h"
#include "tests/support/keyboard.h"
#include "tests/support/stepped_clock.h"

namespace quillet::sheet::test {
namespace {

using quillet::test::Keyboard;

using Events = std::vector<std::u16string>;

using quillet::test::SteppedClock;
using namespace std::chrono_literals;

// How long a test waits for something that should happen at once, on a
// loaded machine. What should not happen is given time on a clock the test
// moves, so that a slow machine cannot hide it.
constexpr int kPatience = 5000;

// Time for a redraw that should not come to show itself: the clock moves on
// through ten display frames, the event loop taking a turn in each.
void letTimePass(SteppedClock& clock) {
    QCoreApplication::processEvents();
    for (int frame = 0; frame < 10; ++frame) {
        clock.advance(16ms);
        QCoreApplication::processEvents();
    }
}

// The status bar's texts, left to right.
QStringList statusTexts(const MainWindow& window) {
    QStringList texts;
    for (const QLabel* label : window.statusBar()->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

TEST_F(WindowTest, CarriesTheHostWindowClassWhereATopLevelSearchFindsIt) {
    EXPECT_EQ(window->property("windowClass").toString(), QStringLiteral("XLMAIN"));
    // Hidden windows count too, as the add-in's search treats them.
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->property("windowClass").toString() == QStringLiteral("XLMAIN"))
            found = w;
    EXPECT_EQ(found, window.get());
}

TEST_F(WindowTest, ClickingACellSelectsItOnceAndTheNameBoxFollows) {
    openBook();
    clickCell({3, 2});
    EXPECT_EQ(selectionAddress(), u"$B$3");
    EXPECT_EQ(log.events, (Events{u"SheetSelectionChange $B$3"}));
    window->refreshNow();
    EXPECT_EQ(window->nameBox()->text(), QStringLiteral("B3"));
    // The same cell again changes nothing, so the host says nothing.
    clickCell({3, 2});
    EXPECT_EQ(log.events.size(), 1u);
}

TEST_F(WindowTest, DraggingSelectsTheAreaWhenTheButtonComesUp) {
    openBook();
    QWidget* vp = window->grid()->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, centreOf({2, 2}));
    for (sheet::CellPos c : {sheet::CellPos{3, 3}, sheet::CellPos{4, 4}}) {
        QMouseEvent move(QEvent::MouseMove, centreOf(c), vp->mapToGlobal(centreOf(c)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
    }
    EXPECT_EQ(log.events, (Events{u"SheetSelectionChange $B$2"}));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, centreOf({4, 4}));
    EXPECT_EQ(selectionAddress(), u"$B$2:$D$4");
    EXPECT_EQ(activeAddress(), u"$B$2");
    EXPECT_EQ(log.events,
              (Events{u"SheetSelectionChange $B$2", u"SheetSelectionChange $B$2:$D$4"}));
}

TEST_F(WindowTest, DraggingPastTheEdgeScrollsAndTakesTheEdgeCell) {
    openBook();
    QWidget* vp = window->grid()->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, centreOf({2, 2}));
    const QPoint below(centreOf({2, 2}).x(), vp->height() + 40);
    for (int i = 0; i < 3; ++i) {
        QMouseEvent move(QEvent::MouseMove, below, vp->mapToGlobal(below), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
    }
    EXPECT_EQ(window->grid()->verticalScrollBar()->value(), 3);
    const int lastShown = window->grid()->rowAt(vp->height() - 1) + 1;
    QTest::mouseRelease(vp, Qt::LeftButton, {}, below);
    EXPECT_EQ(selectionAddress(), u"$B$2:$B$" + sheet::toU16(lastShown));
}

TEST_F(WindowTest, ShiftAndControlClicksExtendAndAddAreas) {
    openBook();
    clickCell({2, 2});
    clickCell({4, 3}, Qt::ShiftModifier);
    EXPECT_EQ(selectionAddress(), u"$B$2:$C$4");
    clickCell({6, 5}, Qt::ControlModifier);
    EXPECT_EQ(selectionAddress(), u"$B$2:$C$4,$E$6");
    EXPECT_EQ(activeAddress(), u"$E$6");
}

struct KeyCase {
    const char16_t* start;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char16_t* selection;
    const char16_t* active;
};

TEST_F(WindowTest, KeysMoveTheActiveCellThroughTheHost) {
    openBook();
    window->user().hideRows(u"5:5");
    window->user().merge(u"D2:E3");
    const KeyCase cases[] = {
        {u"B2", Qt::Key_Down, {}, u"$B$3", u"$B$3"},
        {u"B2", Qt::Key_Right, {}, u"$C$2", u"$C$2"},
        {u"B2", Qt::Key_Up, {}, u"$B$1", u"$B$1"},
        {u"B2", Qt::Key_Left, {}, u"$A$2", u"$A$2"},
        {u"A1", Qt::Key_Up, {}, u"$A$1", u"$A$1"},
        {u"B2", Qt::Key_Down, Qt::ShiftModifier, u"$B$2:$B$3", u"$B$2"},
        // A hidden row is stepped over.
        {u"B4", Qt::Key_Down, {}, u"$B$6", u"$B$6"},
        {u"B6", Qt::Key_Up, {}, u"$B$4", u"$B$4"},
        // A merged block is left as a whole.
        {u"D2", Qt::Key_Down, {}, u"$D$4", u"$D$4"},
        {u"D2", Qt::Key_Right, {}, u"$F$2", u"$F$2"},
        {u"C7", Qt::Key_Home, {}, u"$A$7", u"$A$7"},
        {u"C7", Qt::Key_Home, Qt::ControlModifier, u"$A$1", u"$A$1"},
        {u"B2", Qt::Key_Tab, {}, u"$C$2", u"$C$2"},
    };
    for (const KeyCase& c : cases) {
        window->user().select(c.start);
        window->refreshNow();
        const std::u16string before = selectionAddress();
        log.events.clear();
        key(c.key, c.modifiers);
        EXPECT_EQ(selectionAddress(), c.selection) << text::toUtf8(c.start);
        EXPECT_EQ(activeAddress(), c.active) << text::toUtf8(c.start);
        const bool moved = before != c.selection;
        EXPECT_EQ(log.events.size(), moved ? 1u : 0u) << text::toUtf8(c.start);
    }
}

TEST_F(WindowTest, ControlArrowsJumpToTheEdgesOfTheData) {
    openBook();
    for (const char16_t* cell : {u"B2", u"B3", u"B4", u"B5", u"B9", u"D2", u"F2"})
        window->user().typeInto(cell, u"x");
    const KeyCase cases[] = {
        {u"B2", Qt::Key_Down, Qt::ControlModifier, u"$B$5", u"$B$5"},
        {u"B5", Qt::Key_Down, Qt::ControlModifier, u"$B$9", u"$B$9"},
        {u"B9", Qt::Key_Down, Qt::ControlModifier, u"$B$1048576", u"$B$1048576"},
        {u"B1048576", Qt::Key_Up, Qt::ControlModifier, u"$B$9", u"$B$9"},
        {u"B1", Qt::Key_Up, Qt::ControlModifier, u"$B$1", u"$B$1"},
        {u"A2", Qt::Key_Right, Qt::ControlModifier, u"$B$2", u"$B$2"},
        {u"B2", Qt::Key_Right, Qt::ControlModifier, u"$D$2", u"$D$2"},
        {u"F2", Qt::Key_Right, Qt::ControlModifier, u"$XFD$2", u"$XFD$2"},
        {u"Z2", Qt::Key_Left, Qt::ControlModifier, u"$F$2", u"$F$2"},
        {u"C7", Qt::Key_Left, Qt::ControlModifier, u"$A$7", u"$A$7"},
        {u"B2", Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier, u"$B$2:$B$5", u"$B$2"},
        // Ctrl+End: the last row and column that hold anything; Ctrl+Home: A1.
        {u"A1", Qt::Key_End, Qt::ControlModifier, u"$F$9", u"$F$9"},
        {u"C3", Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier, u"$C$3:$F$9", u"$C$3"},
        {u"C7", Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier, u"$A$1:$C$7", u"$C$7"},
    };
    for (const KeyCase& c : cases) {
        window->user().select(c.start);
        window->refreshNow();
        key(c.key, c.modifiers);
        EXPECT_EQ(selectionAddress(), c.selection) << text::toUtf8(c.start);
        EXPECT_EQ(activeAddress(), c.active) << text::toUtf8(c.start);
    }
}

TEST_F(WindowTest, EndThenAnArrowGoesToTheEdgeOfTheData) {
    openBook();
    for (const char16_t* cell : {u"B2", u"B3", u"B4", u"D4"})
        window->user().typeInto(cell, u"x");
    auto* endMode = window->findChild<QLabel*>(QStringLiteral("EndMode"));
    ASSERT_NE(endMode, nullptr);
    window->user().select(u"B2");
    window->refreshNow();
    key(Qt::Key_End);
    EXPECT_EQ(activeAddress(), u"$B$2");
    EXPECT_EQ(endMode->text(), QStringLiteral("End Mode"));
    key(Qt::Key_Down);
    EXPECT_EQ(activeAddress(), u"$B$4");
    EXPECT_EQ(endMode->text(), QString());
    // Only the next key: the one after moves a step again.
    key(Qt::Key_Right);
    EXPECT_EQ(activeAddress(), u"$C$4");
    // With Shift the selection grows to the edge; End twice leaves End mode.
    window->user().select(u"B2");
    window->refreshNow();
    key(Qt::Key_End);
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(selectionAddress(), u"$B$2:$B$4");
    key(Qt::Key_End);
    key(Qt::Key_End);
    EXPECT_EQ(endMode->text(), QString());
    key(Qt::Key_Up);
    EXPECT_EQ(activeAddress(), u"$B$1");
}

TEST_F(WindowTest, ModifierKeysAloneAndAroundLettersGoIntoTheOpenEditor) {
    openBook();
    window->activateWindow();
    clickCell({2, 2});
    Keyboard keys(window.get());
    keys.tap(Qt::Key_A, QStringLiteral("a"));
    ASSERT_TRUE(window->grid()->editing());
    ASSERT_EQ(QApplication::focusWidget(), window->grid()->editor());
    keys.tap(Qt::Key_B, QStringLiteral("b"));
    for (Qt::Key modifier : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Meta})
        keys.tap(modifier);
    // Alt alone goes to the menu bar, and the second one comes back.
    keys.tap(Qt::Key_Alt);
    keys.tap(Qt::Key_Alt);
    // A capital, and a name typed with Shift held.
    keys.press(Qt::Key_Shift);
    keys.tap(Qt::Key_X, QStringLiteral("X"));
    keys.release(Qt::Key_Shift);
    keys.press(Qt::Key_Shift);
    for (const char* c : {"J", "O", "H", "N"})
        keys.tap(Qt::Key(QChar::fromLatin1(*c).unicode()), QString::fromLatin1(c));
    keys.release(Qt::Key_Shift);
    // Chords the editor has no use for change nothing, and do not end the host.
    keys.press(Qt::Key_Control);
    keys.tap(Qt::Key_J, QStringLiteral("j"));
    keys.release(Qt::Key_Control);
    for (Qt::Key modifier : {Qt::Key_Alt, Qt::Key_Meta, Qt::Key_Shift}) {
        keys.press(modifier);
        keys.tap(Qt::Key_Down);
        keys.release(modifier);
    }
    ASSERT_TRUE(window->grid()->editing());
    EXPECT_EQ(window->grid()->editor()->text(), QStringLiteral("abXJOHN"));
    keys.tap(Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_FALSE(window->grid()->editing());
    EXPECT_EQ(range(u"B2")->Formula(), u"abXJOHN");

    // The editor open while the grid has the focus: the keys still go to it.
    window->user().select(u"B2");
    key(Qt::Key_F2);
    ASSERT_TRUE(window->grid()->editing());
    window->grid()->setFocus();
    keys.press(Qt::Key_Shift);
    keys.tap(Qt::Key_Y, QStringLiteral("Y"));
    keys.release(Qt::Key_Shift);
    keys.tap(Qt::Key_Control);
    EXPECT_EQ(window->grid()->editor()->text(), QStringLiteral("abXJOHNY"));
}

TEST_F(WindowTest, EnterWalksInsideASelectionWithoutChangingIt) {
    openBook();
    window->user().select(u"B2:C3");
    log.events.clear();
    for (const char16_t* expected : {u"$B$3", u"$C$2", u"$C$3", u"$B$2"}) {
        key(Qt::Key_Return);
        EXPECT_EQ(activeAddress(), expected);
        EXPECT_EQ(selectionAddress(), u"$B$2:$C$3");
    }
    EXPECT_TRUE(log.events.empty());
}

TEST_F(WindowTest, HeadersAndTheCornerSelectWholeLines) {
    openBook();
    QHeaderView* rows = window->grid()->verticalHeader();
    QHeaderView* columns = window->grid()->horizontalHeader();
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                      QPoint(rows->width() / 2, rows->sectionViewportPosition(3) + 5));
    EXPECT_EQ(selectionAddress(), u"$4:$4");
    QTest::mouseClick(columns->viewport(), Qt::LeftButton, {},
                      QPoint(columns->sectionViewportPosition(2) + 5, columns->height() / 2));
    EXPECT_EQ(selectionAddress(), u"$C:$C");
    window->grid()->selectAll();
    EXPECT_EQ(happ()->Selection().as<host::Range>()->Count(), 17179869184);
    window->refreshNow(); // a whole-sheet selection is shown without a cell apiece
    EXPECT_TRUE(window->grid()->selectionModel()->isSelected(
        window->gridModel()->index(GridModel::kMinRows - 1, GridModel::kMinColumns - 1)));
}

TEST_F(WindowTest, ClickingATabActivatesThatSheet) {
    openBook();
    window->user().addWorksheet();
    window->user().addChartSheet();
    window->user().activateSheet(u"Sheet1");
    window->refreshNow();
    log.events.clear();
    QTabBar* tabs = window->sheetTabs();
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Chart1"));
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    EXPECT_EQ(happ()->ActiveSheet()->Name(), u"Sheet2");
    EXPECT_EQ(log.events, (Events{u"SheetActivate Sheet2"}));
    // A chart page takes the focus from the grid, and leaves it to nothing
    // else in the window (a dialog placed in it, say).
    const auto other = std::make_unique<QLineEdit>(window->centralWidget());
    other->show();
    window->grid()->setFocus();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    window->refreshNow();
    EXPECT_EQ(happ()->ActiveSheet()->typeName(), u"Chart");
    EXPECT_EQ(window->pages()->currentWidget()->objectName(), QStringLiteral("ChartView"));
    EXPECT_FALSE(other->hasFocus());
    // A sheet activated elsewhere moves the tab without raising anything more.
    window->user().activateSheet(u"Sheet1");
    log.events.clear();
    window->refreshNow();
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_TRUE(log.events.empty());
}

struct ClickSink final : host::CommandBarButtonEvents {
    void Click(const com::ComPtr<host::CommandBarButton>& ctrl, bool& cancel) override {
        clicked.push_back(ctrl);
        cancel = cancelDefault;
    }
    std::vector<com::ComPtr<host::CommandBarButton>> clicked;
    bool cancelDefault = true;
};

TEST_F(WindowTest, FormatMenuShowsCustomButtonsAndRaisesTheirClick) {
    openBook();
    auto bar = happ()->CommandBars()->Item(u"Format");
    auto added = bar->Controls()->Add(host::msoControlButton, u"", true);
    added->setCaption(u"&Quillet");
    added->setTag(u"Quillet");
    auto button = added.as<host::CommandBarButton>();
    ClickSink sink;
    button->advise(&sink);
    window->refreshNow();

    QMenu* format = window->menu(QStringLiteral("FormatMenu"));
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(window->menu(QStringLiteral("FormatMenu"))->title(), QStringLiteral("F&ormat"));
    QStringList texts;
    for (QAction* a : format->actions())
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{"&Cells...", "&Row", "&Column", "&Sheet", "Auto&Format...",
                                  "&Style...", "&Quillet"}));
    format->actions().back()->trigger();
    ASSERT_EQ(sink.clicked.size(), 1u);
    EXPECT_EQ(sink.clicked.front().get(), button.get());

    // The host tells the window; nobody has to ask it to look.
    button->unadvise(&sink);
    button->Delete();
    EXPECT_TRUE(QTest::qWaitFor([&] { return format->actions().size() == 6; }, kPatience));
}

TEST_F(WindowTest, ChoosingAButtonDeletedSinceTheMenuOpenedIsRefusedQuietly) {
    openBook();
    auto added =
        happ()->CommandBars()->Item(u"Format")->Controls()->Add(host::msoControlButton, u"", true);
    added->setCaption(u"&Gone");
    auto button = added.as<host::CommandBarButton>();
    ClickSink sink;
    button->advise(&sink);
    openMenu(QStringLiteral("FormatMenu"));
    QAction* gone = menuAction(QStringLiteral("FormatMenu"), QStringLiteral("&Gone"));
    ASSERT_NE(gone, nullptr);
    button->Delete();
    gone->trigger();
    EXPECT_TRUE(sink.clicked.empty());
    EXPECT_EQ(window->statusMessage(), QString::fromStdU16String(host::text::kObjectDeleted));
    button->unadvise(&sink);
}

TEST_F(WindowTest, ABuiltInButtonRaisesClickAndItsOwnActionUnlessCancelled) {
    openBook();
    auto bar = happ()->CommandBars()->Item(u"Format");
    auto cells = bar->Controls()->Item(1).as<host::CommandBarButton>();
    ClickSink sink;
    sink.cancelDefault = false;
    cells->advise(&sink);
    openMenu(QStringLiteral("FormatMenu"));
    menuAction(QStringLiteral("FormatMenu"), QStringLiteral("&Cells..."))->trigger();
    EXPECT_EQ(sink.clicked.size(), 1u);
    EXPECT_EQ(window->statusMessage(), QStringLiteral("Cells is not available in this host."));
    sink.cancelDefault = true;
    menuAction(QStringLiteral("FormatMenu"), QStringLiteral("&Cells..."))->trigger();
    EXPECT_EQ(sink.clicked.size(), 2u);
    EXPECT_EQ(window->statusMessage(), QStringLiteral("Ready"));
    cells->unadvise(&sink);
}

TEST_F(WindowTest, WithScreenUpdatingOffAWriteIsNotDrawnUntilItIsBackOn) {
    SteppedClock clock;
    openBook();
    letTimePass(clock);
    const int paints = window->grid()->paintCount();
    const int refreshes = window->refreshCount();
    happ()->setScreenUpdating(false);
    range(u"B2")->setFormula(u"written while frozen");
    letTimePass(clock);
    EXPECT_EQ(window->grid()->paintCount(), paints);
    EXPECT_EQ(window->refreshCount(), refreshes);

    happ()->setScreenUpdating(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->refreshCount() > refreshes; }, kPatience));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->grid()->paintCount() > paints; }, kPatience));
    EXPECT_EQ(window->gridModel()->index(1, 1).data().toString(),
              QStringLiteral("written while frozen"));
}

// The model says what changed, so the window draws it at the next turn of the
// event loop: no timer, no looking now and then.
TEST_F(WindowTest, TheStatusBarFollowsWhatTheModelSaysOfCalculationAndProtection) {
    openBook();
    const auto shown = [&](const char* text) {
        QCoreApplication::processEvents();
        return statusTexts(*window).contains(QLatin1String(text));
    };
    ASSERT_FALSE(shown("Calculation: manual"));
    // As an add-in sets it: nothing else changes, nothing is clicked.
    happ()->setCalculation(host::xlCalculationManual);
    EXPECT_TRUE(shown("Calculation: manual"));
    happ()->setCalculation(host::xlCalculationAutomatic);
    EXPECT_FALSE(shown("Calculation: manual"));

    // A chart sheet's protection, set by the model alone.
    const auto chart = window->user().addChartSheet();
    window->user().activateSheet(chart->name());
    window->refreshNow();
    ASSERT_EQ(window->pages()->currentWidget()->objectName(), QStringLiteral("ChartView"));
    ASSERT_FALSE(shown("Sheet protected"));
    chart->setProtected(true);
    EXPECT_TRUE(shown("Sheet protected"));
}

TEST_F(WindowTest, ManyWritesAreDrawnOnceEvenWithEventsOff) {
    SteppedClock clock;
    openBook();
    letTimePass(clock);
    for (bool events : {true, false}) {
        happ()->setEnableEvents(events);
        const int paints = window->grid()->paintCount();
        const int refreshes = window->refreshCount();
        const std::u16string prefix = events ? u"on " : u"off ";
        for (int i = 0; i < 400; ++i)
            range(cellRef(u"B", 2 + i % 20))->setFormula(prefix + sheet::toU16(i));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->refreshCount() > refreshes; }, kPatience));
        // Time for any further redraw to show itself.
        letTimePass(clock);
        EXPECT_LE(window->refreshCount() - refreshes, 2) << events;
        EXPECT_LE(window->grid()->paintCount() - paints, 3) << events;
        EXPECT_EQ(window->gridModel()->index(20, 1).data().toString(),
                  QString::fromStdU16String(prefix + u"399"));
    }
    happ()->setEnableEvents(true);
}

// As an add-in's run does: a cell written, then one turn of the event loop,
// again and again, 100 us a cell. The grid is drawn about once per display
// frame, not once per cell, and what was written last is drawn once the
// writes stop.
TEST_F(WindowTest, ABurstOfWritesWithATurnAfterEachRedrawsTheGridOncePerFrame) {
    SteppedClock clock;
    openBook();
    letTimePass(clock);
    const int gridRefreshes = window->gridRefreshCount();
    const int paints = window->grid()->paintCount();
    constexpr int kWrites = 1000;
    const auto start = clock.now();
    // Down the column, so the table grows with each write and shows how far
    // it was last drawn.
    for (int i = 0; i < kWrites; ++i) {
        range(cellRef(u"B", 2 + i))->setFormula(u"cell " + sheet::toU16(i));
        clock.advance(100us);
        QCoreApplication::processEvents();
    }
    // At most one redraw in each frame the burst took, and one more at each
    // end; drawn once per write, it would be a thousand.
    const auto frames = (clock.now() - start) / 16ms + 2;
    const int redraws = window->gridRefreshCount() - gridRefreshes;
    EXPECT_LE(redraws, frames);
    EXPECT_LT(redraws, kWrites / 4);
    EXPECT_LT(window->grid()->paintCount() - paints, kWrites / 4);

    const int lastRow = 1 + kWrites;
    letTimePass(clock);
    EXPECT_EQ(window->gridModel()->rowCount(), lastRow + GridModel::kRowMargin);
    EXPECT_EQ(window->gridModel()->index(lastRow - 1, 1).data().toString(),
              QStringLiteral("cell %1").arg(kWrites - 1));
}

// The grid may wait for its frame; what the model says to the person does
// not, even in the middle of a burst of writes.
TEST_F(WindowTest, AMessageFromTheModelShowsAtOnceDuringABurst) {
    SteppedClock clock;
    openBook();
    // Texts for the burst to overwrite: what Undo keeps of them grows with
    // each cell, as it hardly does for cells that were empty.
    range(u"A1:A400")->setFormula(std::u16string(100, u'p'));
    app->history().endStep();
    app->history().setBound({0.0, 10000});
    const QString tooLarge =
        QString::fromStdU16String(std::u16string(sheet::UndoHistory::kStepTooLarge));
    int shownAt = -1;
    for (int i = 0; i < 400 && shownAt < 0; ++i) {
        range(cellRef(u"A", 1 + i))->setFormula(u"run");
        if (window->statusMessage() == tooLarge)
            shownAt = i;
        clock.advance(100us);
        QCoreApplication::processEvents();
    }
    EXPECT_GT(shownAt, 0);
    EXPECT_LT(shownAt, 399);
    // The redraws after it leave it standing.
    letTimePass(clock);
    EXPECT_EQ(window->statusMessage(), tooLarge);
}

// A run writing far below the view costs the grid no painting; a write in
// view repaints.
TEST_F(WindowTest, AWriteOutOfViewRepaintsNothingAndOneInViewRepaints) {
    SteppedClock clock;
    openBook();
    window->user().select(u"A1:J30");
    window->refreshNow();
    letTimePass(clock);
    ASSERT_LT(window->grid()->rowAt(window->grid()->viewport()->height() - 1), 100);
    const auto paintsAfter = [&](std::u16string_view cell) {
        const int paints = window->grid()->paintCount();
        range(cell)->setFormula(u"written");
        window->refreshNow();
        letTimePass(clock);
        return window->grid()->paintCount() - paints;
    };
    EXPECT_EQ(paintsAfter(u"B150"), 0);
    EXPECT_GT(paintsAfter(u"B2"), 0);
    EXPECT_EQ(window->gridModel()->index(149, 1).data().toString(), QStringLiteral("written"));
}

TEST_F(WindowTest, TypingIntoACellWritesThroughTheHost) {
    openBook();
    clickCell({2, 2});
    log.events.clear();
    QTest::keyClicks(window->grid(), QStringLiteral("h"));
    ASSERT_TRUE(window->grid()->editing());
    QTest::keyClicks(window->grid()->editor(), QStringLiteral("ello"));
    QTest::keyClick(window->grid()->editor(), Qt::Key_Return);
    EXPECT_FALSE(window->grid()->editing());
    EXPECT_EQ(range(u"B2")->Formula(), u"hello");
    EXPECT_EQ(activeAddress(), u"$B$3");
    EXPECT_EQ(log.events, (Events{u"SheetChange $B$2", u"SheetSelectionChange $B$3"}));

    // F2 edits what is there; a malformed formula is refused and stays open.
    window->user().select(u"B2");
    key(Qt::Key_F2);
    ASSERT_TRUE(window->grid()->editing());
    EXPECT_EQ(window->grid()->editor()->text(), QStringLiteral("hello"));
    window->grid()->editor()->setText(QStringLiteral("=SUM("));
    QTest::keyClick(window->grid()->editor(), Qt::Key_Return);
    EXPECT_TRUE(window->grid()->editing());
    EXPECT_EQ(window->statusMessage(),
              QString::fromStdU16String(std::u16string(formula::kFormulaErrorMessage)));
    EXPECT_EQ(range(u"B2")->Formula(), u"hello");
    // Clicking elsewhere does not lose the refused text, nor does typing.
    clickCell({5, 5});
    EXPECT_EQ(activeAddress(), u"$B$2");
    ASSERT_TRUE(window->grid()->editing());
    QTest::keyClicks(window->grid(), QStringLiteral("1)"));
    EXPECT_EQ(window->grid()->editor()->text(), QStringLiteral("=SUM(1)"));
    QTest::keyClick(window->grid()->editor(), Qt::Key_Escape);
    EXPECT_FALSE(window->grid()->editing());
    EXPECT_EQ(range(u"B2")->Formula(), u"hello");
}

TEST_F(WindowTest, DeleteClearsTheSelectionAndUndoBringsItBack) {
    openBook();
    window->user().typeInto(u"B2", u"kept");
    window->user().typeInto(u"B3", u"=1+1");
    window->user().select(u"B2:B3");
    log.events.clear();
    key(Qt::Key_Delete);
    EXPECT_EQ(range(u"B2")->Formula(), u"");
    EXPECT_EQ(range(u"B3")->Formula(), u"");
    EXPECT_EQ(log.events, (Events{u"SheetChange $B$2:$B$3"}));
    openMenu(QStringLiteral("EditMenu"));
    QAction* undo = menuAction(QStringLiteral("EditMenu"), QStringLiteral("&Undo"));
    QAction* redo = menuAction(QStringLiteral("EditMenu"), QStringLiteral("&Redo"));
    ASSERT_TRUE(undo && redo);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    undo->trigger();
    EXPECT_EQ(range(u"B2")->Formula(), u"kept");
    EXPECT_EQ(range(u"B3")->Formula(), u"=1+1");
    window->refreshNow();
    EXPECT_EQ(window->gridModel()->index(2, 1).data().toString(), QStringLiteral("2"));
}

// Dark pixels inside a cell, its grid lines left out.
int inkIn(const QImage& image, const QRect& cell) {
    int ink = 0;
    const QRect inner = cell.adjusted(2, 2, -2, -2);
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x)
            ink += qGray(image.pixel(x, y)) < 128;
    return ink;
}

TEST_F(WindowTest, ALongTextRunsOnOverEmptyNeighboursOnly) {
    openBook();
    window->user().typeInto(u"A1", u"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
    window->user().select(u"D5");
    window->refreshNow();
    auto shot = [&] {
        QApplication::processEvents();
        return window->grid()->viewport()->grab().toImage();
    };
    const QRect b1 = window->grid()->cellRect({1, 2});
    const int over = inkIn(shot(), b1);
    EXPECT_GT(over, 20);
    window->user().typeInto(u"B1", u".");
    window->user().select(u"D5");
    window->refreshNow();
    EXPECT_LT(inkIn(shot(), b1), over / 4);
}

TEST_F(WindowTest, TextInAHiddenColumnDoesNotRunOnIntoTheNextColumn) {
    openBook();
    window->user().typeInto(u"E1", u"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
    window->user().select(u"D5");
    window->refreshNow();
    auto shot = [&] {
        QApplication::processEvents();
        return window->grid()->viewport()->grab().toImage();
    };
    EXPECT_GT(inkIn(shot(), window->grid()->cellRect({1, 6})), 20); // shown: it runs on
    window->user().hideColumns(u"E:E");
    window->user().select(u"D5");
    window->refreshNow();
    EXPECT_EQ(inkIn(shot(), window->grid()->cellRect({1, 6})), 0);
    EXPECT_EQ(inkIn(shot(), window->grid()->cellRect({1, 7})), 0);
}

TEST_F(WindowTest, ProtectionFromTheToolsMenuRefusesTyping) {
    openBook();
    openMenu(QStringLiteral("ToolsMenu"));
    QAction* protect = menuAction(QStringLiteral("ToolsMenu"), QStringLiteral("&Protect Sheet"));
    QAction* unprotect =
        menuAction(QStringLiteral("ToolsMenu"), QStringLiteral("&Unprotect Sheet"));
    ASSERT_TRUE(protect && unprotect);
    EXPECT_FALSE(unprotect->isEnabled());
    protect->trigger();
    EXPECT_TRUE(happ()->ActiveSheet()->ProtectContents());
    key(Qt::Key_X);
    EXPECT_FALSE(window->grid()->editing());
    EXPECT_EQ(window->statusMessage(), QString::fromStdU16String(host::text::kProtected));
    EXPECT_EQ(range(u"A1")->Formula(), u"");

    openMenu(QStringLiteral("ToolsMenu"));
    unprotect = menuAction(QStringLiteral("ToolsMenu"), QStringLiteral("&Unprotect Sheet"));
    ASSERT_TRUE(unprotect && unprotect->isEnabled());
    unprotect->trigger();
    EXPECT_FALSE(happ()->ActiveSheet()->ProtectContents());
    key(Qt::Key_X);
    QTest::keyClick(window->grid()->editor(), Qt::Key_Return);
    EXPECT_EQ(range(u"A1")->Formula(), u"x");
}

TEST_F(WindowTest, AShapeIsSelectedFromTheMenuOrByClickingIt) {
    openBook();
    window->user().addShape(u"Rectangle");
    window->user().select(u"A1");
    window->refreshNow();
    ASSERT_EQ(window->grid()->shapeWidgets().size(), 1u);
    openMenu(QStringLiteral("EditMenu"));
    QAction* selectShape = menuAction(QStringLiteral("EditMenu"), QStringLiteral("Select &Shape"));
    ASSERT_NE(selectShape, nullptr);
    selectShape->trigger();
    EXPECT_EQ(happ()->Selection()->typeName(), u"Rectangle");
    window->refreshNow();
    EXPECT_EQ(window->nameBox()->text(), QStringLiteral("Rectangle 1"));
    EXPECT_TRUE(window->grid()->shapeWidgets().front()->selected());

    clickCell({1, 1});
    EXPECT_EQ(happ()->Selection()->typeName(), u"Range");
    ShapeWidget* shape = window->grid()->shapeWidgets().front();
    QTest::mouseClick(shape, Qt::LeftButton, {}, shape->rect().center());
    EXPECT_EQ(happ()->Selection()->typeName(), u"Rectangle");
}

TEST_F(WindowTest, ClosingEveryWorkbookLeavesTheWindowUsable) {
    window->user().newWorkbook();
    window->user().newWorkbook();
    show();
    openMenu(QStringLiteral("FileMenu"));
    QAction* close = menuAction(QStringLiteral("FileMenu"), QStringLiteral("&Close"));
    ASSERT_NE(close, nullptr);
    close->trigger();
    EXPECT_EQ(happ()->ActiveWorkbook()->Name(), u"Book1");
    close->trigger();
    EXPECT_FALSE(happ()->ActiveWorkbook());
    window->refreshNow();
    EXPECT_EQ(window->pages()->currentWidget()->objectName(), QStringLiteral("NoWorkbook"));
    EXPECT_FALSE(window->sheetTabs()->isVisible());
    EXPECT_FALSE(close->isEnabled());
    // Keys and menus with nothing open do nothing and throw nothing.
    key(Qt::Key_Down);
    close->trigger();
    QAction* format = window->menu(QStringLiteral("FormatMenu"))->actions().front();
    format->trigger();

    menuAction(QStringLiteral("FileMenu"), QStringLiteral("&New"))->trigger();
    EXPECT_EQ(happ()->ActiveWorkbook()->Name(), u"Book3");
    window->refreshNow();
    EXPECT_EQ(window->pages()->currentWidget(), window->grid());
    clickCell({2, 3});
    EXPECT_EQ(selectionAddress(), u"$C$2");
}

TEST_F(WindowTest, TheWindowMenuSwitchesBetweenWorkbooks) {
    window->user().newWorkbook();
    window->user().newWorkbook();
    show();
    log.events.clear();
    openMenu(QStringLiteral("WindowMenu"));
    QAction* first = menuAction(QStringLiteral("WindowMenu"), QStringLiteral("&1 Book1"));
    QAction* second = menuAction(QStringLiteral("WindowMenu"), QStringLiteral("&2 Book2"));
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(second->isChecked());
    EXPECT_FALSE(first->isChecked());
    first->trigger();
    EXPECT_EQ(happ()->ActiveWorkbook()->Name(), u"Book1");
    EXPECT_EQ(log.events, (Events{u"WindowActivate Book1"}));
    window->refreshNow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Book1 - Quillet Sheet"));
}

TEST_F(WindowTest, TheFormulaBarShowsAndTakesWhatWouldBeTyped) {
    openBook();
    window->user().typeInto(u"C3", u"'007");
    window->user().select(u"C3");
    window->refreshNow();
    EXPECT_EQ(window->formulaBar()->text(), QStringLiteral("'007"));
    log.events.clear();
    window->formulaBar()->setFocus();
    window->formulaBar()->setText(QStringLiteral("=c1+1"));
    QTest::keyClick(window->formulaBar(), Qt::Key_Return);
    EXPECT_EQ(range(u"C3")->Formula(), u"=C1+1");
    EXPECT_EQ(log.events, (Events{u"SheetChange $C$3", u"SheetSelectionChange $C$4"}));
    window->refreshNow();
    EXPECT_EQ(window->formulaBar()->text(), QString());
}

TEST_F(WindowTest, TheNameBoxSelectsWhatIsTypedIntoIt) {
    openBook();
    window->nameBox()->setFocus();
    window->nameBox()->setText(QStringLiteral("c3:d5"));
    QTest::keyClick(window->nameBox(), Qt::Key_Return);
    EXPECT_EQ(selectionAddress(), u"$C$3:$D$5");
    window->nameBox()->setText(QStringLiteral("not a reference"));
    QTest::keyClick(window->nameBox(), Qt::Key_Return);
    EXPECT_EQ(selectionAddress(), u"$C$3:$D$5");
    EXPECT_EQ(window->statusMessage(), QString::fromStdU16String(host::text::kApplicationDefined));
}

TEST_F(WindowTest, ASelectionMadeElsewhereIsScrolledIntoView) {
    openBook();
    window->nameBox()->setFocus();
    window->nameBox()->setText(QStringLiteral("Z5000"));
    QTest::keyClick(window->nameBox(), Qt::Key_Return);
    window->refreshNow();
    EXPECT_GE(window->gridModel()->rowCount(), 5000);
    const QRect cell = window->grid()->cellRect({5000, 26});
    EXPECT_TRUE(window->grid()->viewport()->rect().contains(cell.center()));
    // An add-in's selection too.
    window->user().select(u"B3");
    window->refreshNow();
    EXPECT_TRUE(window->grid()->viewport()->rect().contains(centreOf({3, 2})));
}

TEST_F(WindowTest, TheActiveCellStaysInViewAcrossASheetSwitchAndAnUndo) {
    openBook();
    auto inView = [&](sheet::CellPos cell) {
        window->refreshNow();
        return window->grid()->viewport()->rect().contains(centreOf(cell));
    };
    window->user().addWorksheet();
    window->user().select(u"C3");
    window->user().activateSheet(u"Sheet1");
    window->user().select(u"Z5000");
    ASSERT_TRUE(inView({5000, 26}));
    // A sheet shown for the first time starts at its top left corner.
    window->sheetTabs()->setCurrentIndex(1);
    EXPECT_TRUE(inView({3, 3}));
    EXPECT_TRUE(inView({1, 1}));
    window->sheetTabs()->setCurrentIndex(0);
    EXPECT_TRUE(inView({5000, 26}));

    QTest::keyClicks(window->grid(), QStringLiteral("x"));
    QTest::keyClick(window->grid()->editor(), Qt::Key_Return);
    ASSERT_TRUE(inView({5001, 26}));
    // The person scrolls away, then undoes.
    window->grid()->verticalScrollBar()->setValue(0);
    ASSERT_FALSE(inView({5001, 26}));
    openMenu(QStringLiteral("EditMenu"));
    menuAction(QStringLiteral("EditMenu"), QStringLiteral("&Undo"))->trigger();
    EXPECT_EQ(range(u"Z5000")->Formula(), u"");
    EXPECT_TRUE(inView({5001, 26}));
    // Each sheet is where the person left it.
    const int scrolled = window->grid()->verticalScrollBar()->value();
    window->sheetTabs()->setCurrentIndex(1);
    ASSERT_TRUE(inView({1, 1}));
    window->sheetTabs()->setCurrentIndex(0);
    window->refreshNow();
    EXPECT_EQ(window->grid()->verticalScrollBar()->value(), scrolled);
}

TEST_F(WindowTest, KeysTheGridDoesNotKnowLeaveItsCellWithTheHost) {
    openBook();
    window->user().select(u"C4");
    window->refreshNow();
    for (Qt::Key k : {Qt::Key_End, Qt::Key_Escape, Qt::Key_Delete, Qt::Key_Insert}) {
        key(k);
        EXPECT_EQ(activeAddress(), u"$C$4");
        EXPECT_EQ(window->grid()->currentIndex(), window->gridModel()->index(3, 2));
        EXPECT_FALSE(window->grid()->editing());
    }
}

TEST_F(WindowTest, EachSheetShowsItsOwnHiddenRowsAndMergedBlocks) {
    openBook();
    window->user().hideRows(u"3:3");
    window->user().merge(u"B5:C6");
    window->user().addWorksheet();
    window->user().hideRows(u"3:3");
    window->user().merge(u"B5:C6");
    window->user().addWorksheet();
    for (const char16_t* name : {u"Sheet1", u"Sheet2", u"Sheet3", u"Sheet2"}) {
        window->user().activateSheet(name);
        window->refreshNow();
        const bool plain = std::u16string_view(name) == u"Sheet3";
        EXPECT_EQ(window->grid()->isRowHidden(2), !plain) << text::toUtf8(name);
        EXPECT_EQ(window->grid()->rowSpan(4, 1), plain ? 1 : 2) << text::toUtf8(name);
    }
}

TEST_F(WindowTest, ColumnWidthsAreKeptPerSheet) {
    openBook();
    window->user().addWorksheet();
    window->user().typeInto(u"B1", u"a text far too long for a column of the standard width");
    window->user().activateSheet(u"Sheet1");
    window->refreshNow();
    GridView* grid = window->grid();
    const int standard = grid->horizontalHeader()->defaultSectionSize();
    EXPECT_EQ(grid->columnWidth(1), standard);
    grid->setColumnWidth(1, 250); // as a person drags the header's edge
    window->user().activateSheet(u"Sheet2");
    window->refreshNow();
    EXPECT_GT(grid->columnWidth(1), standard); // fitted to its text
    EXPECT_NE(grid->columnWidth(1), 250);
    grid->setColumnWidth(2, 40);
    window->user().activateSheet(u"Sheet1");
    window->refreshNow();
    EXPECT_EQ(grid->columnWidth(1), 250);
    EXPECT_EQ(grid->columnWidth(2), standard);
    window->user().activateSheet(u"Sheet2");
    window->refreshNow();
    EXPECT_EQ(grid->columnWidth(2), 40);
}

TEST_F(WindowTest, AHiddenRowStaysHiddenWhenTheGridShrinksAndGrowsAgain) {
    openBook();
    window->user().typeInto(u"A600", u"far down");
    window->user().hideRows(u"550:550");
    window->refreshNow();
    ASSERT_TRUE(window->grid()->isRowHidden(549));
    window->user().typeInto(u"A600", u"");
    window->user().select(u"A1");
    window->refreshNow();
    ASSERT_LT(window->gridModel()->rowCount(), 550);
    window->user().typeInto(u"A600", u"back");
    window->refreshNow();
    EXPECT_TRUE(window->grid()->isRowHidden(549));
}

TEST_F(WindowTest, TheSampleWorkbookIsDrawnWithItsHiddenRowMergeAndShape) {
    openSampleWorkbook(window->user());
    show();
    GridView* grid = window->grid();
    EXPECT_TRUE(grid->isRowHidden(5));
    EXPECT_FALSE(grid->isRowHidden(4));
    EXPECT_EQ(grid->rowSpan(8, 0), 2);
    EXPECT_EQ(grid->columnSpan(8, 0), 3);
    EXPECT_EQ(grid->shapeWidgets().size(), 1u);
    EXPECT_EQ(window->gridModel()->index(1, 3).data().toString(), QStringLiteral("007"));
    EXPECT_EQ(window->gridModel()->index(1, 3).data(Qt::EditRole).toString(),
              QStringLiteral("'007"));
    EXPECT_EQ(window->sheetTabs()->count(), 4);

    QApplication::processEvents(); // the status bar lays out its labels
    const QImage shot = window->grab().toImage();
    EXPECT_EQ(shot.size(), window->size() * window->devicePixelRatio());
    // For the documentation: QUILLET_WINDOW_SCREENSHOT=/tmp/window.png saves
    // this view, and each other sheet beside it (window-Sheet2.png …).
    if (const char* path = std::getenv("QUILLET_WINDOW_SCREENSHOT")) {
        const QString file = QString::fromLocal8Bit(path);
        EXPECT_TRUE(shot.save(file));
        for (const char16_t* name : {u"Sheet2", u"Sheet3", u"Chart1"}) {
            window->user().activateSheet(name);
            window->refreshNow();
            QApplication::processEvents();
            QString other = file;
            other.insert(other.lastIndexOf(u'.'), u'-' + QString::fromStdU16String(name));
            EXPECT_TRUE(window->grab().save(other));
        }
    }
}

// Reported while the host started, before any window could show it.
TEST(WindowStartTest, ALayoutFileThatCouldNotBeReadIsShownInTheWindow) {
    ConfigDir config;
    std::filesystem::create_directories(config.layoutFile().parent_path());
    std::ofstream(config.layoutFile()) << "[Control]\nBar=Format\nType=banana\n";
    const auto app = sheet::Application::create();
    {
        MainWindow window(app);
        const auto* status = window.findChild<QLabel*>(QStringLiteral("StatusMessage"));
        ASSERT_NE(status, nullptr);
        const QString file = QString::fromStdString(config.layoutFile().string());
        EXPECT_EQ(status->text(), QStringLiteral("The command-bar layout %1 could not be read "
                                                 "(line 3: not a number); it was kept as %1.bad "
                                                 "and the menus start from their defaults.")
                                      .arg(file));
    }
    app->closeAll();
}

} // namespace
} // namespace quillet::sheet::test
