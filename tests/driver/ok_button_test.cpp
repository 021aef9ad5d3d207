// OK's checks, the run host settings around a conversion, and the one
// failure path.

#include "tests/driver/driver_fixture.h"

namespace quillet::driver::test {
namespace {

class OkButtonTest : public DriverTest {};

TEST_F(OkButtonTest, NormalEndSwitchesAndPutsBackTheSettingsInOrder) {
    put(u"A1", u"alpha");
    put(u"A2", u"beta");
    user->select(u"A1:A2");
    // Set on the application itself and not through the recorder, so it adds no entry to the
    // settings compared below.
    app->setCalculation(host::xlCalculationManual); // put back to automatic whatever it was

    pressOK();

    // Comparing the whole list checks the order and also that no further setting was touched.
    EXPECT_EQ(log->settings, joined(kSwitched, kPutBack));
    EXPECT_EQ(formulaOf(u"A1"), "ALPHA");
    EXPECT_EQ(formulaOf(u"A2"), "BETA");
    EXPECT_EQ(app->Calculation(), host::xlCalculationAutomatic);
    EXPECT_TRUE(app->EnableEvents());
    EXPECT_TRUE(app->ScreenUpdating());
    EXPECT_TRUE(dialogShown());
    EXPECT_TRUE(messages.empty());
}

// One state of the host in which OK has to refuse. The arrange step brings that state about after
// the common setup, and message is the exact text expected.
struct Refusal {
    const char* name;
    std::function<void(DriverTest&, sheet::UserActions&)> arrange;
    const char* message;
};

class RefusalTest : public OkButtonTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, ShowsOnlyItsMessageAndTouchesNothing) {
    put(u"A1", u"alpha");
    put(u"A2", u"beta");
    user->select(u"A1:A2");
    // Marker values: a press that got as far as starting a run would consume the kept text or
    // change the percentage.
    dialog().keptselection = u"kept";
    control(u"Label4").setCaption(u"40%");
    // Taken before the arrange step, so a change made by the arrangement itself would show up as
    // well as one made by the press.
    const std::string textBefore = text1();
    GetParam().arrange(*this, *user);
    // From here on the list holds what the press does and nothing earlier.
    log->settings.clear();

    pressOK();

    // Comparing the whole vector also proves that one message was shown and not two.
    EXPECT_EQ(messages, std::vector<std::string>{GetParam().message});
    EXPECT_TRUE(log->settings.empty());
    EXPECT_EQ(u8(dialog().keptselection), "kept");
    EXPECT_EQ(caption(u"Label4"), "40%");
    EXPECT_EQ(text1(), textBefore);
    EXPECT_TRUE(dialogShown());
    EXPECT_EQ(log->writes.size(), 0u);
}

// The last case meets two conditions at once, a selected shape and a protected sheet. Its expected
// message fixes which check wins.
INSTANTIATE_TEST_SUITE_P(
    Checks, RefusalTest,
    ::testing::Values(
        Refusal{"NoWorkbook", [](DriverTest&, sheet::UserActions& u) { u.app().closeAll(); },
                "Please First Select Worksheet"},
        Refusal{"ChartSheet", [](DriverTest&, sheet::UserActions& u) { u.addChartSheet(); },
                "Please First Select Worksheet"},
        Refusal{"ShapeSelected", [](DriverTest&, sheet::UserActions& u) { u.addShape(); },
                "Please select\\activate Cells"},
        Refusal{"ProtectedSheet", [](DriverTest&, sheet::UserActions& u) { u.protectSheet(); },
                "Please remove Sheet protection"},
        // The selection is checked before the protection.
        Refusal{"ShapeOnAProtectedSheet",
                [](DriverTest&, sheet::UserActions& u) {
                    u.addShape();
                    u.protectSheet();
                },
                "Please select\\activate Cells"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// Uses the settings opposite to the ones a run leaves behind. Had the refusal come after the
// switch, or gone through the putting back, calculation would read automatic and events would be
// on.
TEST_F(OkButtonTest, ProtectedSheetKeepsTheHostsOwnSettings) {
    put(u"A1", u"alpha");
    user->protectSheet();
    app->setCalculation(host::xlCalculationManual);
    app->setEnableEvents(false);

    pressOK();

    EXPECT_EQ(app->Calculation(), host::xlCalculationManual);
    EXPECT_FALSE(app->EnableEvents());
    // Events are turned on again so that the teardown does not run with them off.
    app->setEnableEvents(true);
}

TEST_F(OkButtonTest, WriteFailingAtCellKTakesTheFailurePath) {
    for (const char16_t* cell : {u"A1", u"A2", u"A3", u"A4", u"A5"})
        put(cell, u"word");
    user->select(u"A1:A5");
    // The count starts from this call: the first two writes pass and the third fails. A1 and A2
    // therefore stay converted, A3 keeps its text, and A4 and A5 are not reached.
    log->failCall("Range.setFormula", 3);

    pressOK();

    EXPECT_EQ(formulaOf(u"A1"), "WORD");
    EXPECT_EQ(formulaOf(u"A2"), "WORD");
    EXPECT_EQ(formulaOf(u"A3"), "word");
    EXPECT_EQ(formulaOf(u"A4"), "word");
    EXPECT_EQ(formulaOf(u"A5"), "word");
    // The failure path logs three settings and not four, since it does not switch the screen off
    // before putting the rest back.
    EXPECT_EQ(log->settings,
              joined(kSwitched, {"Calculation=-4105", "EnableEvents=1", "ScreenUpdating=1"}));
    EXPECT_FALSE(form().loaded());
    EXPECT_FALSE(static_cast<bool>(connect->FormDisplayed()));
    // The dialog object can still be reached through the connection after the failure, but it has
    // let go of the host.
    EXPECT_FALSE(dialog().xlapp);
    EXPECT_TRUE(messages.empty());
}

TEST_F(OkButtonTest, AFailingHostCallBeforeTheFirstCellClosesTheDialog) {
    put(u"A1", u"word");
    put(u"A2", u"word");
    user->select(u"A1:A2");
    // This call comes before any cell is written, so the failure has to undo the switched settings
    // with no conversion done.
    log->failCall("Range.SpecialCells", 1);

    pressOK();

    EXPECT_TRUE(log->writes.empty());
    EXPECT_FALSE(form().loaded());
    EXPECT_EQ(app->Calculation(), host::xlCalculationAutomatic);
    EXPECT_TRUE(app->EnableEvents());
}

TEST_F(OkButtonTest, AfterTheFailurePathHostEventsNoLongerReachTheDialog) {
    put(u"A1", u"word");
    log->failCall("Range.setFormula", 1);
    pressOK();
    ASSERT_FALSE(form().loaded());
    // A subscribed dialog would ask the host for the active cell.
    const int asked = log->calls("Application.ActiveCell");
    put(u"B1", u"changed");
    user->select(u"B1");
    EXPECT_EQ(log->calls("Application.ActiveCell"), asked);
    // The write to A1 failed, so it still holds the lower case word that the reopened dialog has
    // to show.
    user->select(u"A1");

    connect->Show();
    EXPECT_TRUE(form().loaded());
    EXPECT_EQ(text1(), "word");
}

// Nothing to convert: a normal end over no cells, with the dialog open.
// A host call failing anywhere in a run, its last call of each kind
// included, ends through the failure path.
class HostFailureTest : public OkButtonTest, public ::testing::WithParamInterface<const char*> {};

// Runs the same conversion twice. The first run succeeds and measures how often the operation is
// called, and the second fails the last of those calls. If the counter went from 4 to 7, for
// instance, the third call of the second run would fail.
TEST_P(HostFailureTest, TakesTheFailurePath) {
    const std::string operation = GetParam();
    // Shared by both runs, because the first one rewrites the cell and the second has to start
    // from the same formula to make the same calls.
    const auto arrange = [this] {
        // One cell: a formula is converted only when chosen alone.
        put(u"A1", u"=\"ABC\"&\"DEF\"");
        user->select(u"A1");
    };
    arrange();
    chooseMode(CaseMode::SentenceCase);
    const int before = log->calls(operation);
    pressOK();
    ASSERT_TRUE(dialogShown());
    const int inARun = log->calls(operation) - before;
    // A count of zero would mean that the run does not use the operation, and there would be no
    // call to fail.
    ASSERT_GT(inARun, 0) << operation;

    arrange();
    log->failCall(operation, inARun);
    pressOK();
    EXPECT_FALSE(form().loaded());
    EXPECT_FALSE(static_cast<bool>(connect->FormDisplayed()));
    EXPECT_TRUE(messages.empty());
    // This has to hold even where the failing call is itself one of those that put the settings
    // back, as it is for the last setEnableEvents and setCalculation.
    EXPECT_EQ(app->Calculation(), host::xlCalculationAutomatic);
    EXPECT_TRUE(app->EnableEvents());
    EXPECT_TRUE(app->ScreenUpdating());
}

INSTANTIATE_TEST_SUITE_P(Calls, HostFailureTest,
                         ::testing::Values("Application.setEnableEvents",
                                           "Application.setCalculation",
                                           "Application.setScreenUpdating",
                                           "Application.ActiveCell", "Range.Address",
                                           "Range.Formula", "Range.HasFormula",
                                           "WorksheetFunction.Find", "WorksheetFunction.Replace"),
                         [](const auto& info) {
                             // Test names may not contain a dot, so the part up to and including
                             // it is cut: Application.ActiveCell becomes ActiveCell.
                             std::string name = info.param;
                             name.erase(0, name.find('.') + 1);
                             return name;
                         });

// The selection holds a formula, a constant in a hidden row and an empty cell, so no cell
// qualifies. C1 is a visible constant outside the selection, and the empty write log shows that
// the search did not spread to it.
TEST_F(OkButtonTest, SelectionWithoutVisibleConstantsEndsLikeANormalRun) {
    put(u"A1", u"=1+1");
    put(u"C1", u"shown");
    user->hideRows(u"2:2");
    put(u"A2", u"hidden");
    user->select(u"A1:A3", u"A1");
    // Stale values in both controls show that a run over no cells still does its closing work: the
    // status is cleared and the active cell is mirrored in the text box.
    control(u"Label1").setCaption(u"stale status");
    control<toolkit::TextBox>(u"Text1").setText(u"stale text");

    pressOK();

    EXPECT_TRUE(log->writes.empty());
    EXPECT_TRUE(dialogShown());
    EXPECT_EQ(caption(u"Label1"), "");
    EXPECT_EQ(text1(), "=1+1");
    EXPECT_EQ(log->settings, joined(kSwitched, kPutBack));
    EXPECT_EQ(formulaOf(u"A2"), "hidden");
}

// No mode is chosen here, so the result also depends on the dialog starting in uppercase. The kept
// text is used up by the conversion and is empty afterwards.
TEST_F(OkButtonTest, EmptyCellsWithAKeptSelectionStillConvertTheTextBox) {
    user->select(u"D1:D3", u"D1");
    // Every cell is empty, the text box with them: the kept text goes in at
    // its caret.
    dialog().keptselection = u"mixed";

    pressOK();

    EXPECT_EQ(formulaOf(u"D1"), "MIXED");
    EXPECT_TRUE(dialogShown());
    EXPECT_EQ(dialog().keptselection, u"");
    EXPECT_EQ(log->settings, joined(kSwitched, kPutBack));
}

// The counterpart of the test above: with no kept text there is nothing to write, yet the settings
// are still switched and put back.
TEST_F(OkButtonTest, EmptyCellsAloneConvertNothingAndKeepTheDialogOpen) {
    user->select(u"D1:D3");
    pressOK();
    EXPECT_TRUE(log->writes.empty());
    EXPECT_TRUE(dialogShown());
    EXPECT_EQ(log->settings, joined(kSwitched, kPutBack));
}

} // namespace
} // namespace quillet::driver::test
