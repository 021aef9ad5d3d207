/*
 * Checks that the open dialog's text box follows the host's active cell as selections, edits,
 * sheets and workbooks change. Each test acts on the host through user actions or direct cell
 * writes, then reads the box, its bold state and the kept selection. A selection change flips
 * bold, while replacing the text clears the kept selection, so these two reveal whether a mirror
 * ran even when the text stays the same. The reports list must stay empty where it is checked,
 * meaning the host was told of no error.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/error.h"
#include "tests/dialog/host_dialog_fixture.h"

namespace quillet::dialog::test {
namespace {

// The reference host seen through a wrapper whose ActiveCell can be made to
// fail: the one failure a worksheet's selection change never has there.
class FailingActiveCell final : public com::Object<host::Application> {
public:
    explicit FailingActiveCell(ComPtr<host::Application> real) : m_real(std::move(real)) {}
    // Switched by the test while the dialog already holds the wrapper, so working and failing
    // calls go through the same object.
    bool failing = false;

    std::u16string typeName() override { return m_real->typeName(); }
    ComPtr<host::Sheet> ActiveSheet() override { return m_real->ActiveSheet(); }
    ComPtr<host::Workbook> ActiveWorkbook() override { return m_real->ActiveWorkbook(); }
    ComPtr<host::Window> ActiveWindow() override { return m_real->ActiveWindow(); }
    ComPtr<host::Dispatch> Selection() override { return m_real->Selection(); }
    ComPtr<host::Range> ActiveCell() override {
        // Thrown before the real host is asked, as an error the host itself could raise; every
        // other member forwards unchanged.
        if (failing)
            throw host::Error(host::kFailed, u"Application-defined or object-defined error");
        return m_real->ActiveCell();
    }
    bool ScreenUpdating() override { return m_real->ScreenUpdating(); }
    void setScreenUpdating(bool on) override { m_real->setScreenUpdating(on); }
    bool EnableEvents() override { return m_real->EnableEvents(); }
    void setEnableEvents(bool on) override { m_real->setEnableEvents(on); }
    std::int32_t Calculation() override { return m_real->Calculation(); }
    void setCalculation(std::int32_t mode) override { m_real->setCalculation(mode); }
    std::u16string Proper(std::u16string_view text) override { return m_real->Proper(text); }
    ComPtr<host::WorksheetFunction> WorksheetFunction() override {
        return m_real->WorksheetFunction();
    }
    ComPtr<host::CommandBars> CommandBars() override { return m_real->CommandBars(); }
    // Sinks are registered with the real host, not with the wrapper. Events therefore keep coming
    // while ActiveCell fails, and a sink advised on the real host can be unadvised through the
    // wrapper.
    void advise(host::ApplicationEvents* sink) override { m_real->advise(sink); }
    void unadvise(host::ApplicationEvents* sink) noexcept override { m_real->unadvise(sink); }

private:
    ComPtr<host::Application> m_real;
};

class HostEventsTest : public HostDialogTest {
protected:
    void SetUp() override {
        // The base must run first: put() needs the application and its active sheet.
        HostDialogTest::SetUp();
        put(u"B2", u"hello world");
        put(u"B3", u"=1+2");
        // The apostrophe marks the entry as text, keeping the zeros; the box is expected to show
        // it too.
        put(u"B5", u"'007");
    }
    // Writes to the active sheet without moving the active cell, unlike typing, which ends with
    // Enter. The active sheet must be a worksheet.
    void put(std::u16string_view cell, std::u16string_view text) {
        app->ActiveSheet().as<host::Worksheet>()->Range(cell)->setFormula(text);
    }
    toolkit::TextBox& text1() { return control<toolkit::TextBox>(u"Text1"); }
};

TEST_F(HostEventsTest, EachSelectionShowsTheCellsFormulaTextAndFlipsBold) {
    struct Step {
        std::u16string_view cell;
        std::u16string_view shown;
    };
    // Constants as entered, formulas not their values, empty cells empty.
    const std::vector<Step> steps{{u"B2", u"hello world"},
                                  {u"B3", u"=1+2"},
                                  {u"B4", u""},
                                  {u"B5", u"'007"},
                                  {u"B2", u"hello world"}};
    // The starting state is read, not assumed; from here on, each selection must invert it exactly
    // once.
    bool bold = text1().fontBold();
    for (const Step& step : steps) {
        // Names the failing cell in the output. Copying char16_t to char is enough because cell
        // addresses are plain ASCII.
        SCOPED_TRACE(std::string(step.cell.begin(), step.cell.end()));
        user->select(step.cell);
        EXPECT_EQ(text1().text(), step.shown);
        bold = !bold;
        EXPECT_EQ(text1().fontBold(), bold);
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(HostEventsTest, AChartSheetKeepsTheTextAndTheBoldState) {
    user->select(u"B2");
    const bool bold = text1().fontBold();
    // Set by hand as a marker: had the chart sheet caused the text to be replaced, even by the
    // same text, this would be cleared.
    dialog().keptselection = u"world";
    user->addChartSheet();
    EXPECT_EQ(text1().text(), u"hello world");
    EXPECT_EQ(text1().fontBold(), bold);
    EXPECT_EQ(dialog().keptselection, u"world");
    // Back on the worksheet the box follows its active cell again.
    user->activateSheet(u"Sheet1");
    EXPECT_EQ(text1().text(), u"hello world");
    EXPECT_TRUE(reports.empty());
}

TEST_F(HostEventsTest, ActivatingAnotherWorksheetShowsItsActiveCell) {
    user->select(u"B2");
    user->addWorksheet();
    // The new worksheet is in front with A1 active, so this write shows up in the box through the
    // change event.
    put(u"A1", u"second sheet");
    ASSERT_EQ(text1().text(), u"second sheet");
    user->activateSheet(u"Sheet1");
    EXPECT_EQ(text1().text(), u"hello world");
    EXPECT_TRUE(reports.empty());
}

TEST_F(HostEventsTest, AChangeShowsTheCellActiveWhenItArrivesNotTheChangedOne) {
    // Filled beforehand so that the box has something to show that differs from both the typed
    // text and an empty cell.
    put(u"C2", u"below");
    user->typeInto(u"C1", u"typed");
    // Enter has moved the active cell down before the change event comes.
    EXPECT_EQ(text1().text(), u"below");
}

TEST_F(HostEventsTest, SwitchingWorkbooksShowsTheActiveCellOfTheOneInFront) {
    user->select(u"B2");
    ComPtr<sheet::Workbook> second = user->newWorkbook();
    EXPECT_EQ(text1().text(), u"");
    put(u"A1", u"second");
    EXPECT_EQ(text1().text(), u"second");
    user->activateWorkbook(book);
    EXPECT_EQ(text1().text(), u"hello world");
    // Closing the workbook in front brings the other one forward, and the box has to follow
    // without an explicit activation.
    user->closeWorkbook(book);
    EXPECT_EQ(text1().text(), u"second");
    user->closeWorkbook(second);
    // No workbook left: nothing to mirror, the box keeps what it had.
    EXPECT_EQ(text1().text(), u"second");
    EXPECT_TRUE(reports.empty());
}

TEST_F(HostEventsTest, ReplacingTheTextDropsAKeptSelection) {
    user->select(u"B2");
    dialog().keptselection = u"world";
    user->select(u"B3");
    EXPECT_EQ(dialog().keptselection, u"");
    dialog().keptselection = u"1";
    // D9 is not the active cell, so the box is filled with the same "=1+2" again; that alone is
    // enough to drop the kept selection.
    put(u"D9", u"x");
    EXPECT_EQ(dialog().keptselection, u"");
}

TEST_F(HostEventsTest, AFailedSelectionMirrorChangesNothingAndTellsTheHostNothing) {
    auto wrapper = com::make<FailingActiveCell>(ComPtr<host::Application>(app));
    // Swapped in after the dialog was set up, so its event subscription stays as it was and just
    // its later questions to the application pass through the wrapper.
    dialog().xlapp = ComPtr<host::Application>(wrapper);
    // Shows that the wrapper works while not failing, and sets the text and bold state that the
    // failure must leave alone.
    user->select(u"B2");
    ASSERT_EQ(text1().text(), u"hello world");
    const bool bold = text1().fontBold();
    dialog().keptselection = u"world";

    wrapper->failing = true;
    user->select(u"B3");
    EXPECT_EQ(text1().text(), u"hello world");
    EXPECT_EQ(text1().fontBold(), bold);
    EXPECT_EQ(dialog().keptselection, u"world");
    EXPECT_TRUE(reports.empty());

    wrapper->failing = false;
    user->select(u"B2");
    EXPECT_EQ(text1().text(), u"hello world");
    // One flip since the state was saved: the failed selection of B3 did not count, otherwise two
    // flips would have brought bold back to where it was.
    EXPECT_EQ(text1().fontBold(), !bold);
}

TEST_F(HostEventsTest, AfterCloseNoEventReachesTheDialog) {
    user->select(u"B2");
    QTest::mouseClick(control(u"CancelButton").widget(), Qt::LeftButton);
    // Without this check, a click that failed to close the form would leave the rest of the test
    // proving nothing.
    ASSERT_FALSE(form().loaded());
    // Were the dialog still subscribed, the next mirror would drop this.
    dialog().keptselection = u"world";
    user->select(u"B3");
    user->addWorksheet();
    put(u"A1", u"x");
    user->newWorkbook();
    EXPECT_EQ(dialog().keptselection, u"world");
    EXPECT_TRUE(reports.empty());

    // Shown again, it follows the host once more.
    connect->Show();
    user->activateWorkbook(book);
    // The first workbook comes back with the worksheet added above still in front, so its A1 is
    // shown and not B2 of Sheet1.
    EXPECT_EQ(text1().text(), u"x");
}

} // namespace
} // namespace quillet::dialog::test
