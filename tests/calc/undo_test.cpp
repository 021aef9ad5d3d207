// Calc's undo list and the run host settings after every way a run ends: the
// real add-in module, registered as a person registers it, driven through
// its dialog with synthesized clicks, over a private office.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QtTest/QTest>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/document/UndoContextNotClosedException.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/frame/DispatchHelper.hpp>
#include <com/sun/star/frame/DispatchResultEvent.hpp>
#include <com/sun/star/frame/DispatchResultState.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/sheet/XCalculatable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/TableSortField.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XProtectable.hpp>
#include <com/sun/star/util/XSortable.hpp>

#include "calc/uno_text.h"
#include "hosting/addin_manager.h"
#include "hosting/batch.h"
#include "tests/calc/office_fixture.h"

namespace quillet::calc::test {
namespace {

using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;
using Titles = std::vector<std::string>;

constexpr char16_t kProgId[] = u"Quillsheet.Connect";
constexpr const char* kUpper = "Option1";
constexpr const char* kProper = "Option2";
constexpr const char* kLower = "Option3";
// Enough cells that a run is still busy when its yields first let a timer
// in: a yield asks the system for events only every so often, and a cell
// costs the run a few microseconds when its write waits in the batch.
constexpr int kMany = 3000;
const std::string kLast = std::to_string(kMany);

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void click(const char* name) {
    QWidget* w = hosting::findDialogControl(name);
    ASSERT_NE(w, nullptr) << name;
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// A mode's button, then OK: one run over the selection, back when it ended.
void run(const char* mode) {
    click(mode);
    click("OKButton");
    settle();
}

// Runs an action once, at the first yield of a run where `ready` holds.
class AtYield {
public:
    AtYield(std::function<bool()> ready, std::function<void()> action)
        : m_ready(std::move(ready)), m_action(std::move(action)) {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            if (m_done || !m_ready())
                return;
            m_done = true;
            m_timer.stop();
            m_action();
        });
        m_timer.start();
    }
    bool done() const { return m_done; }

private:
    QTimer m_timer;
    std::function<bool()> m_ready;
    std::function<void()> m_action;
    bool m_done = false;
};

// The add-in connected (its dialog shown) over a fresh adapter and document
// of an office; what Calc's undo list holds, read from the office itself.
class Session {
public:
    explicit Session(Office& office) {
        m_app = com::make<Application>(office.context(), [&office] { return office.running(); });
        m_book = m_app->newWorkbook();
        m_sheet = m_book->activeWorksheet();
        m_manager = std::make_unique<hosting::AddInManager>(
            m_app.get(), [this](const std::u16string& m) { reports.push_back(u8(m)); });
    }
    ~Session() { end(); }

    void connect() {
        ASSERT_TRUE(m_manager->connect(kProgId, host::ext_cm_External));
        settle();
        ASSERT_NE(hosting::findDialog(), nullptr);
        hosting::findDialog()->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(hosting::findDialog()->window(), 5000));
    }
    // The host ends: the add-in is let go, then the documents.
    void end() {
        if (!m_manager)
            return;
        m_manager->shutDown();
        settle();
        m_manager.reset();
        m_sheet = nullptr;
        m_book = nullptr;
        m_app->closeAll();
        m_app = nullptr;
    }

    Reference<css::document::XUndoManager> undoManager(const ComPtr<Workbook>& book) const {
        return Reference<css::document::XUndoManagerSupplier>(book->model(), UNO_QUERY_THROW)
            ->getUndoManager();
    }
    Reference<css::document::XUndoManager> undoManager() const { return undoManager(m_book); }
    Titles titles() const {
        Titles out;
        for (const auto& t : undoManager()->getAllUndoActionTitles())
            out.push_back(u8(calc::u16(t)));
        return out;
    }

    // The cells as Calc holds them, read past the adapter.
    static std::string text(const ComPtr<Worksheet>& sheet, int row, int column = 1) {
        const Reference<css::text::XTextRange> cell(
            sheet->sheet()->getCellByPosition(column - 1, row - 1), UNO_QUERY_THROW);
        return u8(calc::u16(cell->getString()));
    }
    std::string text(int row, int column = 1) const { return text(m_sheet, row, column); }
    // Column A's cell as the adapter reads it: a run's writes kept back for
    // it go into Calc first, so that what Calc holds is what was read.
    std::string seen(int row) const {
        return u8(m_sheet->Range(u"A" + u16(std::to_string(row)))->Formula());
    }
    // The person's own edit in Calc's window.
    void type(int row, int column, const char* what) const {
        Reference<css::text::XTextRange>(m_sheet->sheet()->getCellByPosition(column - 1, row - 1),
                                         UNO_QUERY_THROW)
            ->setString(rtl::OUString::createFromAscii(what));
    }
    // "name 1" … in column A, written before the dialog opens and not
    // undoable, and selected.
    void names(int count) {
        css::uno::Sequence<css::uno::Sequence<css::uno::Any>> rows(count);
        for (int r = 1; r <= count; ++r) {
            const css::uno::Any name(
                rtl::OUString::createFromAscii(("name " + std::to_string(r)).c_str()));
            rows.getArray()[r - 1] = css::uno::Sequence<css::uno::Any>(&name, 1);
        }
        Reference<css::sheet::XCellRangeData>(
            m_sheet->sheet()->getCellRangeByPosition(0, 0, 0, count - 1), UNO_QUERY_THROW)
            ->setDataArray(rows);
        undoManager()->clear();
        select(m_sheet, "A1:A" + std::to_string(count));
    }
    void select(const ComPtr<Worksheet>& sheet, const std::string& areas) {
        m_book->select(sheet, sheet->Range(u16(areas)).as<calc::Range>()->areas());
    }

    // What a run leaves once it has ended, however it ended: no context
    // open, in the adapter or in Calc, and the run host settings put back,
    // as the adapter says them and as Calc's documents have them.
    void expectSettled(const std::vector<ComPtr<Workbook>>& alive) const {
        EXPECT_FALSE(m_app->undo().isOpen());
        EXPECT_TRUE(m_app->ScreenUpdating());
        EXPECT_TRUE(m_app->EnableEvents());
        EXPECT_EQ(m_app->Calculation(), host::xlCalculationAutomatic);
        for (const auto& book : alive) {
            EXPECT_FALSE(book->model()->hasControllersLocked());
            EXPECT_TRUE(Reference<css::sheet::XCalculatable>(book->model(), UNO_QUERY_THROW)
                            ->isAutomaticCalculationEnabled());
            // Calc refuses Undo while a context is open, and only then
            // with entries in its list.
            const auto manager = undoManager(book);
            EXPECT_EQ(manager->isUndoPossible(), manager->getAllUndoActionTitles().hasElements());
        }
    }
    void expectSettled() const { expectSettled({m_book}); }

    ComPtr<Application> m_app;
    ComPtr<Workbook> m_book;
    ComPtr<Worksheet> m_sheet;
    std::unique_ptr<hosting::AddInManager> m_manager;
    std::vector<std::string> reports;
};

class CalcUndoTest : public ::testing::Test {
protected:
    void SetUp() override {
        s = std::make_unique<Session>(SharedOffice::office());
        s->connect();
    }
    void TearDown() override {
        s->end();
        EXPECT_EQ(s->reports, std::vector<std::string>{});
        s.reset();
    }
    std::unique_ptr<Session> s;
};

TEST_F(CalcUndoTest, EachRunIsOneEntryAndOneUndoRestoresItsCells) {
    s->names(12);
    run(kUpper);
    ASSERT_EQ(s->text(12), "NAME 12");
    EXPECT_EQ(s->titles(), Titles{"Quillet"});
    s->expectSettled();
    run(kProper);
    ASSERT_EQ(s->text(12), "Name 12");
    EXPECT_EQ(s->titles(), (Titles{"Quillet", "Quillet"}));

    s->undoManager()->undo();
    for (int r : {1, 6, 12})
        EXPECT_EQ(s->text(r), "NAME " + std::to_string(r));
    s->undoManager()->undo();
    for (int r : {1, 6, 12})
        EXPECT_EQ(s->text(r), "name " + std::to_string(r));
    EXPECT_EQ(s->titles(), Titles{});
    s->expectSettled();
}

TEST_F(CalcUndoTest, ANestedRunSplitsTheOuterRunsEntryAroundItsOwn) {
    const auto sheets =
        Reference<css::sheet::XSpreadsheetDocument>(s->m_book->model(), UNO_QUERY_THROW)
            ->getSheets();
    sheets->insertNewByName(rtl::OUString("Sheet2"), 1);
    const auto second = s->m_book->worksheet(u"Sheet2");
    second->Range(u"A1")->setFormula(u"SECOND SHEET");
    s->names(kMany);
    // Mid-run the person selects Sheet2's A1 and presses OK for lowercase.
    AtYield nested([&] { return s->seen(3) == "NAME 3"; },
                   [&] {
                       s->select(second, "A1");
                       run(kLower);
                   });
    run(kUpper);
    ASSERT_TRUE(nested.done());
    ASSERT_EQ(Session::text(second, 1), "second sheet");
    ASSERT_EQ(s->text(kMany), "NAME " + kLast);
    EXPECT_EQ(s->titles(), (Titles{"Quillet", "Quillet", "Quillet"}));
    s->expectSettled();

    // Newest first: what the outer run wrote after the nested one, the
    // nested run, what the outer run wrote before it.
    s->undoManager()->undo();
    EXPECT_EQ(s->text(kMany), "name " + kLast);
    EXPECT_EQ(s->text(1), "NAME 1");
    EXPECT_EQ(Session::text(second, 1), "second sheet");
    s->undoManager()->undo();
    EXPECT_EQ(Session::text(second, 1), "SECOND SHEET");
    EXPECT_EQ(s->text(1), "NAME 1");
    s->undoManager()->undo();
    EXPECT_EQ(s->text(1), "name 1");
    EXPECT_EQ(s->text(3), "name 3");
    EXPECT_EQ(s->titles(), Titles{});
}

TEST_F(CalcUndoTest, ARunStoppedByCloseIsOneEntry) {
    s->names(kMany);
    AtYield close([&] { return s->seen(5) == "Name 5"; }, [] { click("CancelButton"); });
    run(kProper);
    ASSERT_TRUE(close.done());
    EXPECT_EQ(s->text(kMany), "name " + kLast); // stopped before the end
    EXPECT_EQ(s->titles(), Titles{"Quillet"});
    s->expectSettled();
    s->undoManager()->undo();
    for (int r : {1, 5})
        EXPECT_EQ(s->text(r), "name " + std::to_string(r));
}

TEST_F(CalcUndoTest, DuringAYieldCalcRefusesItsUndoAndThePersonsEditJoinsTheEntry) {
    s->names(kMany);
    bool refused = false;
    bool refusedFromTheMenu = false;
    AtYield during([&] { return s->seen(5) == "NAME 5"; },
                   [&] {
                       try {
                           s->undoManager()->undo();
                       } catch (const css::document::UndoContextNotClosedException&) {
                           refused = true;
                       }
                       // Edit ▸ Undo, as Calc's window dispatches it.
                       const auto helper =
                           css::frame::DispatchHelper::create(SharedOffice::office().context());
                       const Reference<css::frame::XDispatchProvider> frame(
                           s->m_book->controller()->getFrame(), UNO_QUERY_THROW);
                       const css::uno::Any result = helper->executeDispatch(
                           frame, rtl::OUString(".uno:Undo"), rtl::OUString(), 0, {});
                       css::frame::DispatchResultEvent event;
                       refusedFromTheMenu = (result >>= event) &&
                                            event.State == css::frame::DispatchResultState::FAILURE;
                       s->type(1, 3, "typed by the person");
                   });
    run(kUpper);
    ASSERT_TRUE(during.done());
    EXPECT_TRUE(refused);
    EXPECT_TRUE(refusedFromTheMenu);
    EXPECT_EQ(s->text(1), "NAME 1"); // nothing was undone, the run went on
    EXPECT_EQ(s->text(kMany), "NAME " + kLast);
    EXPECT_EQ(s->titles(), Titles{"Quillet"});
    s->expectSettled();
    s->undoManager()->undo();
    EXPECT_EQ(s->text(kMany), "name " + kLast);
    EXPECT_EQ(s->text(1, 3), "");
}

TEST_F(CalcUndoTest, ARunThatFailsLeavesOneEntryAndNoContext) {
    s->names(kMany);
    // The person protects the sheet mid-run: the next write is refused and
    // the run takes its failure path, closing the dialog.
    const Reference<css::util::XProtectable> protection(s->m_sheet->sheet(), UNO_QUERY_THROW);
    AtYield protect([&] { return s->seen(5) == "NAME 5"; },
                    [&] { protection->protect(rtl::OUString()); });
    run(kUpper);
    ASSERT_TRUE(protect.done());
    EXPECT_EQ(hosting::findDialog(), nullptr);
    EXPECT_EQ(s->text(kMany), "name " + kLast);
    EXPECT_EQ(s->titles(), Titles{"Quillet"});
    s->expectSettled();
    // The protection, the person's own, joined the entry: one Undo takes
    // back both.
    s->undoManager()->undo();
    EXPECT_FALSE(protection->isProtected());
    for (int r : {1, 5})
        EXPECT_EQ(s->text(r), "name " + std::to_string(r));
}

TEST_F(CalcUndoTest, TheHostLettingTheAddInGoMidRunLeavesOneEntry) {
    s->names(kMany);
    AtYield disconnect([&] { return s->seen(5) == "NAME 5"; }, [&] { s->m_manager->shutDown(); });
    run(kUpper);
    ASSERT_TRUE(disconnect.done());
    EXPECT_EQ(s->text(kMany), "name " + kLast);
    EXPECT_EQ(s->titles(), Titles{"Quillet"});
    s->expectSettled();
}

TEST_F(CalcUndoTest, ItsDocumentClosedInCalcMidRunLeavesTheOthersPutBack) {
    // The other document comes later in the adapter's list, so a closed
    // document before it must not keep it on manual calculation.
    const auto other = s->m_app->newWorkbook();
    s->m_app->activateWorkbook(s->m_book);
    s->names(kMany);
    const Reference<css::util::XCloseable> closeable(s->m_book->model(), UNO_QUERY_THROW);
    AtYield closeIt([&] { return s->seen(5) == "NAME 5"; }, [&] { closeable->close(true); });
    run(kUpper);
    ASSERT_TRUE(closeIt.done());
    EXPECT_EQ(hosting::findDialog(), nullptr); // the failure path
    s->expectSettled({other});
}

// The batch's cadence stands still unless a test moves it: what a run
// writes reaches Calc only at a flush point.
class CalcBatchTest : public CalcUndoTest {
protected:
    void SetUp() override {
        CalcUndoTest::SetUp();
        s->m_app->batch().setClock([this] { return now; });
    }
    bool waits(int row) const { return s->m_app->batch().waits(s->m_sheet.get(), row, 1); }
    // Column A as Calc holds it, in one read.
    std::vector<std::string> column() const {
        const auto rows =
            Reference<css::sheet::XCellRangeData>(
                s->m_sheet->sheet()->getCellRangeByPosition(0, 0, 0, kMany - 1), UNO_QUERY_THROW)
                ->getDataArray();
        std::vector<std::string> out;
        for (const auto& row : rows)
            out.push_back(u8(calc::u16(row[0].get<rtl::OUString>())));
        return out;
    }
    std::chrono::steady_clock::time_point now{};
};

TEST_F(CalcBatchTest, TheCellsGoInAtTheCadenceWhileTheRunGoesOnAndAllByItsEnd) {
    s->names(kMany);
    bool keptBack = false;
    AtYield step([&] { return waits(5); },
                 [&] {
                     keptBack = s->text(1) == "name 1" && s->text(5) == "name 5";
                     now += WriteBatch::kFirstWait;
                 });
    bool runStillBusy = false;
    AtYield shown([&] { return step.done() && s->text(5) == "NAME 5"; },
                  [&] { runStillBusy = s->text(kMany) == "name " + kLast; });
    run(kUpper);
    ASSERT_TRUE(shown.done());
    EXPECT_TRUE(keptBack);
    EXPECT_TRUE(runStillBusy);
    // The clock stood still after the step: the end of the run put the rest in.
    EXPECT_EQ(s->text(kMany), "NAME " + kLast);
    EXPECT_TRUE(s->m_app->batch().empty());
    EXPECT_EQ(s->titles(), Titles{"Quillet"});
    s->expectSettled();
    s->undoManager()->undo();
    for (int r : {1, 5, kMany})
        EXPECT_EQ(s->text(r), "name " + std::to_string(r));
}

TEST_F(CalcBatchTest, AReadOfAWaitingCellPutsItInFirst) {
    s->names(kMany);
    std::string before, read, after;
    AtYield look([&] { return waits(5); },
                 [&] {
                     before = s->text(5);
                     read = s->seen(5);
                     after = s->text(5);
                 });
    run(kUpper);
    ASSERT_TRUE(look.done());
    EXPECT_EQ(before, "name 5");
    EXPECT_EQ(read, "NAME 5");
    EXPECT_EQ(after, "NAME 5");
    EXPECT_EQ(s->titles(), Titles{"Quillet"});
}

TEST_F(CalcBatchTest, CloseMidRunPutsInWhatTheRunWrote) {
    s->names(kMany);
    AtYield close([&] { return waits(5); }, [] { click("CancelButton"); });
    run(kProper);
    ASSERT_TRUE(close.done());
    for (int r : {1, 5})
        EXPECT_EQ(s->text(r), "Name " + std::to_string(r));
    EXPECT_EQ(s->text(kMany), "name " + kLast);
    EXPECT_TRUE(s->m_app->batch().empty());
    EXPECT_EQ(s->titles(), Titles{"Quillet"});
    s->expectSettled();
}

TEST_F(CalcBatchTest, ThePersonsEditOfAWaitingCellIsKept) {
    s->names(kMany);
    AtYield edit([&] { return waits(6); }, [&] { s->type(5, 1, "typed by the person"); });
    run(kUpper);
    ASSERT_TRUE(edit.done());
    EXPECT_EQ(s->text(5), "typed by the person");
    for (int r : {4, 6, kMany})
        EXPECT_EQ(s->text(r), "NAME " + std::to_string(r));
    s->expectSettled();
}

TEST_F(CalcBatchTest, ASortWhileCellsWaitOverwritesNone) {
    s->names(kMany);
    const std::vector<std::string> original = column();
    AtYield sort([&] { return waits(20); },
                 [&] {
                     css::table::TableSortField field;
                     field.Field = 0;
                     field.IsAscending = false;
                     const css::uno::Sequence<css::table::TableSortField> fields(&field, 1);
                     css::beans::PropertyValue by;
                     by.Name = "SortFields";
                     by.Value <<= fields;
                     Reference<css::util::XSortable>(
                         s->m_sheet->sheet()->getCellRangeByPosition(0, 0, 0, kMany - 1),
                         UNO_QUERY_THROW)
                         ->sort(css::uno::Sequence<css::beans::PropertyValue>(&by, 1));
                 });
    run(kUpper);
    ASSERT_TRUE(sort.done());
    std::vector<std::string> lowered;
    for (std::string text : column()) {
        for (char& c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        lowered.push_back(text);
    }
    // Every name is still there once: a waiting write over a cell the Sort
    // moved another name into would have put a name in twice.
    auto sortedOriginal = original;
    std::sort(sortedOriginal.begin(), sortedOriginal.end());
    std::sort(lowered.begin(), lowered.end());
    EXPECT_EQ(lowered, sortedOriginal);
    // The first row holds the name the Sort put there ("name 999"), as the
    // Sort left it: its waiting write was dropped.
    EXPECT_EQ(s->text(1), "name 999");
    s->expectSettled();
}

// The office itself goes away mid-run: its own office, since it dies.
TEST(CalcUndoOfficeDeath, NoContextIsLeftAndTheSettingsAreBack) {
    Office office;
    Session session(office);
    session.connect();
    session.names(kMany);
    AtYield kill([&] { return session.seen(5) == "NAME 5"; },
                 [&] { ::kill(office.pid(), SIGKILL); });
    run(kUpper);
    ASSERT_TRUE(kill.done());
    EXPECT_EQ(hosting::findDialog(), nullptr);
    session.expectSettled({});
    session.end();
}

} // namespace
} // namespace quillet::calc::test
