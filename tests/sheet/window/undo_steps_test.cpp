// One press of OK is one undo step: the real add-in module, registered as a
// person registers it, driven through its dialog inside the host's window
// with synthesized clicks and keys, and Edit ▸ Undo/Redo from the menu.

#include <QAbstractButton>
#include <QAction>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTimer>

#include <functional>
#include <memory>

#include "hosting/addin_manager.h"
#include "tests/sheet/window/window_fixture.h"
#include "tests/support/process.h"

namespace quillet::sheet::test {
namespace {

// Runs an action at the first yield after the n-th cell write from now.
class AfterWrites final : public sheet::ModelObserver {
public:
    AfterWrites(sheet::Application& app, int n, std::function<void()> action)
        : m_app(app), m_left(n), m_action(std::move(action)) {
        m_app.addObserver(this);
    }
    ~AfterWrites() { m_app.removeObserver(this); }
    void cellsChanged(sheet::Worksheet&, const sheet::Areas&) override {
        if (--m_left == 0)
            QTimer::singleShot(0, [action = m_action] { action(); });
    }

private:
    sheet::Application& m_app;
    int m_left;
    std::function<void()> m_action;
};

class UndoStepsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        const auto reg = quillet::test::runProcess(QUILLET_REGSVR_PATH, {QUILLET_MODULE_PATH}, "");
        ASSERT_EQ(reg.exitCode, 0) << reg.err;
        openBook();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        addIns = std::make_unique<hosting::AddInManager>(
            app.get(), [this](const std::u16string& m) { reports.push_back(m); });
        window->setAddIns(addIns.get());
        addIns->startUp();
    }
    void TearDown() override {
        if (addIns)
            addIns->shutDown();
        window->setAddIns(nullptr);
        addIns.reset();
        EXPECT_EQ(reports, std::vector<std::u16string>{});
        WindowTest::TearDown();
    }

    // Format ▸ Quillet, as the person opens the dialog.
    void openDialog() {
        openMenu(QStringLiteral("FormatMenu"));
        QAction* quillet = menuAction(QStringLiteral("FormatMenu"), QStringLiteral("&Quillet"));
        ASSERT_NE(quillet, nullptr);
        quillet->trigger();
        ASSERT_NE(control("OKButton"), nullptr);
    }
    static QWidget* control(const char* name) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* form = top->findChild<QWidget*>(QStringLiteral("Form1")))
                return form->findChild<QWidget*>(QLatin1String(name));
        return nullptr;
    }
    static void click(const char* name) {
        QWidget* w = control(name);
        ASSERT_NE(w, nullptr) << name;
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // A mode's button, then OK: one run over the selection.
    static void run(const char* mode) {
        click(mode);
        click("OKButton");
    }
    static constexpr const char* kUpper = "Option1";
    static constexpr const char* kProper = "Option2";
    static constexpr const char* kLower = "Option3";

    // Edit ▸ Undo or Redo as the menu offers it; false when it is disabled.
    bool edit(const QString& text) {
        openMenu(QStringLiteral("EditMenu"));
        QAction* a = menuAction(QStringLiteral("EditMenu"), text);
        if (!a || !a->isEnabled())
            return false;
        a->trigger();
        return true;
    }
    bool undo() { return edit(QStringLiteral("&Undo")); }
    bool redo() { return edit(QStringLiteral("&Redo")); }

    void put(std::u16string_view cell, std::u16string_view text) {
        window->user().typeInto(cell, text);
    }
    std::u16string at(std::u16string_view cell) { return range(cell)->Formula(); }
    std::vector<std::u16string> column(std::u16string_view first, std::u16string_view last) {
        std::vector<std::u16string> out;
        for (const auto& cell :
             host::cells(range(std::u16string(first) + u":" + std::u16string(last))))
            out.push_back(cell->Formula());
        return out;
    }
    // The three names in A1:A3, with nothing left to undo.
    void names() {
        put(u"A1", u"mary mcdonald");
        put(u"A2", u"SEAN O'BRIEN");
        put(u"A3", u"angus macleod");
        app->history().clear();
        window->user().select(u"A1:A3");
    }
    const std::vector<std::u16string> kNames{u"mary mcdonald", u"SEAN O'BRIEN", u"angus macleod"};
    const std::vector<std::u16string> kLowerNames{u"mary mcdonald", u"sean o'brien",
                                                  u"angus macleod"};
    const std::vector<std::u16string> kUpperNames{u"MARY MCDONALD", u"SEAN O'BRIEN",
                                                  u"ANGUS MACLEOD"};

    std::unique_ptr<hosting::AddInManager> addIns;
    std::vector<std::u16string> reports;
};

TEST_F(UndoStepsTest, TwoRunsAreTwoStepsThatUndoAndRedoWalkOneByOne) {
    names();
    openDialog();
    run(kLower);
    run(kUpper);
    ASSERT_EQ(column(u"A1", u"A3"), kUpperNames);

    ASSERT_TRUE(undo());
    EXPECT_EQ(column(u"A1", u"A3"), kLowerNames);
    ASSERT_TRUE(undo());
    EXPECT_EQ(column(u"A1", u"A3"), kNames);
    EXPECT_FALSE(undo());
    ASSERT_TRUE(redo());
    EXPECT_EQ(column(u"A1", u"A3"), kLowerNames);
    ASSERT_TRUE(undo());
    EXPECT_EQ(column(u"A1", u"A3"), kNames);
    ASSERT_TRUE(redo());
    ASSERT_TRUE(redo());
    EXPECT_EQ(column(u"A1", u"A3"), kUpperNames);
    EXPECT_FALSE(redo());
}

TEST_F(UndoStepsTest, ARunStoppedByCloseIsTheStepOfWhatItWrote) {
    for (int r = 1; r <= 40; ++r)
        put(cellRef(u"B", r), u"name " + sheet::toU16(r));
    app->history().clear();
    window->user().select(u"B1:B40");
    openDialog();
    run(kUpper);
    ASSERT_EQ(at(u"B40"), u"NAME 40");
    {
        AfterWrites close(*app, 5, [] { click("CancelButton"); });
        run(kProper);
    }
    EXPECT_EQ(at(u"B1"), u"Name 1");
    EXPECT_EQ(at(u"B40"), u"NAME 40"); // stopped before the end

    ASSERT_TRUE(undo());
    for (int r : {1, 5, 40})
        EXPECT_EQ(at(cellRef(u"B", r)), u"NAME " + sheet::toU16(r)) << r;
    ASSERT_TRUE(undo());
    EXPECT_EQ(at(u"B1"), u"name 1");
    EXPECT_FALSE(undo());
}

TEST_F(UndoStepsTest, TwoTextBoxConversionsAreTwoSteps) {
    put(u"C1", u"hello world");
    app->history().clear();
    window->user().select(u"C1");
    openDialog();
    auto* box = qobject_cast<QPlainTextEdit*>(control("Text1"));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->toPlainText(), QStringLiteral("hello world"));
    // The person selects "world" in the box, then picks the mode and OK.
    auto selectWorld = [&] {
        click("Text1");
        QTextCursor cursor = box->textCursor();
        cursor.setPosition(6);
        cursor.setPosition(11, QTextCursor::KeepAnchor);
        box->setTextCursor(cursor);
    };
    selectWorld();
    run(kUpper);
    ASSERT_EQ(at(u"C1"), u"hello WORLD");
    selectWorld();
    run(kProper);
    ASSERT_EQ(at(u"C1"), u"hello World");

    ASSERT_TRUE(undo());
    EXPECT_EQ(at(u"C1"), u"hello WORLD");
    ASSERT_TRUE(undo());
    EXPECT_EQ(at(u"C1"), u"hello world");
    EXPECT_FALSE(undo());
}

TEST_F(UndoStepsTest, ANestedRunOnAnotherSheetIsItsOwnStepUndoneFirst) {
    window->user().addWorksheet();
    put(u"A1", u"SECOND SHEET");
    window->user().activateSheet(u"Sheet1");
    for (int r = 1; r <= 10; ++r)
        put(cellRef(u"A", r), u"first " + sheet::toU16(r));
    app->history().clear();
    window->user().select(u"A1:A10");
    window->refreshNow();
    openDialog();
    std::u16string seenInNestedRun;
    {
        // Mid-run the person goes to Sheet2's tab, selects its A1, and
        // presses OK for a lowercase run there.
        AfterWrites nested(*app, 3, [&] {
            QTabBar* tabs = window->sheetTabs();
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
            window->refreshNow();
            QTest::mouseClick(window->grid()->viewport(), Qt::LeftButton, {},
                              window->grid()->cellRect({1, 1}).center());
            run(kLower);
            seenInNestedRun = at(u"A1");
        });
        run(kUpper);
    }
    ASSERT_EQ(seenInNestedRun, u"second sheet");
    const auto sheet1 = app->activeWorkbook()->sheets()[0].worksheet;
    const auto sheet2 = app->activeWorkbook()->sheets()[1].worksheet;
    auto text = [](const com::ComPtr<sheet::Worksheet>& ws, sheet::CellPos p) {
        return ws->shownText(p);
    };
    ASSERT_EQ(text(sheet1, {10, 1}), u"FIRST 10");
    ASSERT_EQ(text(sheet2, {1, 1}), u"second sheet");

    // The nested run is the newer step; the outer one, written before and
    // after it, comes back whole with the next Undo.
    ASSERT_TRUE(undo());
    EXPECT_EQ(text(sheet1, {10, 1}), u"FIRST 10");
    EXPECT_EQ(text(sheet2, {1, 1}), u"SECOND SHEET");
    ASSERT_TRUE(undo());
    EXPECT_EQ(text(sheet1, {1, 1}), u"first 1");
    EXPECT_EQ(text(sheet1, {10, 1}), u"first 10");
    EXPECT_EQ(text(sheet2, {1, 1}), u"SECOND SHEET");
    EXPECT_FALSE(undo());
}

TEST_F(UndoStepsTest, ATypedEditDuringARunIsItsOwnStepAndUndoWaitsForTheRun) {
    for (int r = 1; r <= 10; ++r)
        put(cellRef(u"A", r), u"name " + sheet::toU16(r));
    app->history().clear();
    window->user().select(u"A1:A10");
    openDialog();
    bool undoOfferedMidRun = true;
    {
        AfterWrites typing(*app, 3, [&] {
            // Undo waits while the run is in progress.
            undoOfferedMidRun = undo();
            window->grid()->setFocus();
            window->user().select(u"D4");
            window->refreshNow();
            QTest::keyClicks(window->grid(), QStringLiteral("t"));
            QTest::keyClicks(window->grid()->editor(), QStringLiteral("yped"));
            QTest::keyClick(window->grid()->editor(), Qt::Key_Return);
        });
        run(kUpper);
    }
    EXPECT_FALSE(undoOfferedMidRun);
    ASSERT_EQ(at(u"D4"), u"typed");
    ASSERT_EQ(at(u"A10"), u"NAME 10");

    ASSERT_TRUE(undo());
    EXPECT_EQ(at(u"D4"), u"");
    EXPECT_EQ(at(u"A10"), u"NAME 10");
    ASSERT_TRUE(undo());
    EXPECT_EQ(at(u"A1"), u"name 1");
    EXPECT_EQ(at(u"A10"), u"name 10");
    EXPECT_FALSE(undo());
}

TEST_F(UndoStepsTest, AWholeSheetRunIsOneStepThatRestoresEveryCell) {
    std::vector<std::pair<std::u16string, std::u16string>> cells;
    for (int r = 1; r <= 30; ++r)
        for (const char16_t* c : {u"A", u"C", u"F"})
            cells.emplace_back(c + sheet::toU16(r), u"word " + sheet::toU16(r));
    cells.emplace_back(u"Z200", u"far away");
    for (const auto& [cell, value] : cells)
        put(cell, value);
    app->history().clear();
    window->grid()->selectAll();
    openDialog();
    run(kUpper);
    ASSERT_EQ(at(u"Z200"), u"FAR AWAY");
    ASSERT_EQ(at(u"C17"), u"WORD 17");

    ASSERT_TRUE(undo());
    for (const auto& [cell, value] : cells)
        EXPECT_EQ(at(cell), value) << std::string(cell.begin(), cell.end());
    EXPECT_FALSE(undo());
}

// A run too large to keep is said on the status line and in the Edit menu;
// what the person did before it can still be undone.
TEST_F(UndoStepsTest, ARunTooLargeToKeepLeavesTheEarlierStepsUndoable) {
    names();
    put(u"C1", u"typed before the run");
    app->history().setBound({0.0, 60});
    window->user().select(u"A1:A3");
    openDialog();
    run(kUpper);
    ASSERT_EQ(column(u"A1", u"A3"), kUpperNames);
    EXPECT_EQ(window->statusMessage(),
              QString::fromStdU16String(std::u16string(sheet::UndoHistory::kStepTooLarge)));

    openMenu(QStringLiteral("EditMenu"));
    QAction* earlier =
        menuAction(QStringLiteral("EditMenu"), QStringLiteral("&Undo Earlier Change"));
    ASSERT_NE(earlier, nullptr);
    EXPECT_TRUE(earlier->isEnabled());
    EXPECT_EQ(earlier->statusTip(),
              QString::fromStdU16String(std::u16string(sheet::UndoHistory::kLastNotKept)));
    earlier->trigger();
    EXPECT_EQ(at(u"C1"), u"");
    EXPECT_EQ(column(u"A1", u"A3"), kUpperNames);

    // Nothing before that step: the menu says Undo cannot go on.
    openMenu(QStringLiteral("EditMenu"));
    QAction* none = menuAction(QStringLiteral("EditMenu"), QStringLiteral("Can't &Undo"));
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->isEnabled());
    EXPECT_EQ(none->statusTip(),
              QString::fromStdU16String(std::u16string(sheet::UndoHistory::kCannotUndo)));
}

// Quitting while a run converts says so first: going back lets the run go
// on to its end; stopping it goes on to the usual question about changes.
TEST_F(UndoStepsTest, QuittingDuringARunSaysARunIsInProgress) {
    for (int r = 1; r <= 40; ++r)
        put(cellRef(u"B", r), u"name " + sheet::toU16(r));
    window->user().select(u"B1:B40");
    openDialog();
    const auto answer = [](const QString& box, const QString& button, QString* text) {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(shown->objectName(), box);
        if (text)
            *text = shown->text();
        for (QAbstractButton* b : shown->buttons())
            if (b->text() == button) {
                b->click();
                return;
            }
        FAIL() << button.toStdString();
    };
    QString said;
    bool closed = true;
    {
        AfterWrites quit(*app, 5, [&] {
            QTimer::singleShot(0, [&] {
                answer(QStringLiteral("RunInProgressBox"), QStringLiteral("Go Back"), &said);
            });
            closed = window->close();
        });
        run(kUpper);
    }
    EXPECT_TRUE(said.contains(QStringLiteral("in progress"))) << said.toStdString();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(at(u"B40"), u"NAME 40"); // the run went on to its end

    // Stopping it: the question about the workbook's changes follows, and a
    // cancel there keeps everything too.
    bool askedToSave = false;
    {
        AfterWrites quit(*app, 5, [&] {
            QTimer::singleShot(0, [&] {
                answer(QStringLiteral("RunInProgressBox"), QStringLiteral("Stop the Run"), nullptr);
                QTimer::singleShot(0, [&] {
                    askedToSave = true;
                    answer(QStringLiteral("SaveChangesBox"), QStringLiteral("Cancel"), nullptr);
                });
            });
            closed = window->close();
        });
        run(kLower);
    }
    EXPECT_TRUE(askedToSave);
    EXPECT_FALSE(closed);
    EXPECT_EQ(at(u"B40"), u"name 40");
}

} // namespace
} // namespace quillet::sheet::test
