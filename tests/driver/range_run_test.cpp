// Converting the chosen cells one by one: per-mode conversion, formula
// cells, nested runs and a dialog closed while a run is busy.

#include "engine/case_engine.h"
#include "engine/text.h"
#include "tests/driver/driver_fixture.h"

namespace quillet::driver::test {
namespace {

class RangeRunTest : public DriverTest {
protected:
    std::string sheet1(const char* cell, const char* text) {
        return std::string("Sheet1!") + cell + "=" + text;
    }
};

// One mode with a text before and after it. The same text goes into two cells, so the result must
// not depend on a cell being first or last.
struct Conversion {
    const char* name;
    CaseMode mode;
    const char16_t* before;
    const char16_t* after;
};

class ModeConversionTest : public RangeRunTest, public ::testing::WithParamInterface<Conversion> {};

TEST_P(ModeConversionTest, ConvertsEveryCellAndEndsNormally) {
    const Conversion& c = GetParam();
    put(u"A1", c.before);
    put(u"A2", c.before);
    user->select(u"A1:A2");
    chooseMode(c.mode);
    pressOK();
    EXPECT_EQ(formulaOf(u"A1"), u8(c.after));
    EXPECT_EQ(formulaOf(u"A2"), u8(c.after));
    EXPECT_EQ(text1(), u8(c.after)); // the active cell, mirrored at the end
    EXPECT_EQ(log->settings, joined(kSwitched, kPutBack));
    EXPECT_TRUE(dialogShown());
}

// The texts cover accented letters and a name with a capital inside it, which proper and sentence
// case have to restore from other casings. In the sentence example the word after the question
// mark gets a capital, the one after the comma does not, and the title and the name keep theirs.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModeConversionTest,
    ::testing::Values(
        Conversion{"Upper", CaseMode::Uppercase, u"mcdonald's Café", u"MCDONALD'S CAFÉ"},
        Conversion{"Proper", CaseMode::ProperCase, u"the mcdonald's CAFÉ", u"The McDonald's Café"},
        Conversion{"Lower", CaseMode::Lowercase, u"McDonald's CAFÉ", u"mcdonald's café"},
        Conversion{"Sentence", CaseMode::SentenceCase, u"WHERE IS IT? HERE, SAID MR MCDONALD.",
                   u"Where is it? Here, said Mr McDonald."}),
    [](const ::testing::TestParamInfo<Conversion>& info) { return std::string(info.param.name); });

// Text that would type as something else reads with a leading apostrophe;
// each mode converts what follows it and the cell stays text.
struct KeptText {
    const char* name;
    // Typed and expected texts include the leading apostrophe, as that is how the cell's content
    // reads back.
    const char16_t* typed;
    const char16_t* upper;
    const char16_t* proper;
    const char16_t* lower;
    const char16_t* sentence;
};

class KeptTextTest : public RangeRunTest, public ::testing::WithParamInterface<KeptText> {};

TEST_P(KeptTextTest, EachModeConvertsWhatFollowsTheApostrophe) {
    const KeptText& c = GetParam();
    const std::pair<CaseMode, const char16_t*> modes[] = {
        {CaseMode::Uppercase, c.upper},
        {CaseMode::ProperCase, c.proper},
        {CaseMode::Lowercase, c.lower},
        {CaseMode::SentenceCase, c.sentence},
    };
    for (const auto& [mode, expected] : modes) {
        SCOPED_TRACE(static_cast<int>(mode));
        // Typed again for each mode, because the mode before it has overwritten the cell.
        put(u"A1", c.typed);
        user->select(u"A1");
        chooseMode(mode);
        pressOK();
        EXPECT_EQ(formulaOf(u"A1"), u8(expected));
    }
}

// Digits have no case and must come through with their zeros. In 1e5 proper case raises the letter
// after a digit, while sentence case leaves it small. In the last row the second apostrophe
// belongs to the text: proper case capitalises the x after it and sentence case does not.
INSTANTIATE_TEST_SUITE_P(
    Texts, KeptTextTest,
    ::testing::Values(KeptText{"Digits", u"'007", u"'007", u"'007", u"'007", u"'007"},
                      KeptText{"True", u"'TRUE", u"'TRUE", u"'True", u"'true", u"'True"},
                      KeptText{"False", u"'false", u"'FALSE", u"'False", u"'false", u"'False"},
                      KeptText{"Exponent", u"'1e5", u"'1E5", u"'1E5", u"'1e5", u"'1e5"},
                      KeptText{"Apostrophe", u"''x", u"''X", u"''X", u"''x", u"''x"}),
    [](const ::testing::TestParamInfo<KeptText>& info) { return std::string(info.param.name); });

// Two cells make two calls, so the host's function is asked once per cell and not once for the
// whole selection.
TEST_F(RangeRunTest, ProperCaseGoesThroughTheHostsProper) {
    put(u"A1", u"x");
    put(u"A2", u"y");
    user->select(u"A1:A2");
    chooseMode(CaseMode::ProperCase);
    pressOK();
    EXPECT_EQ(log->calls("Application.Proper"), 2);
}

// The second call fails, so A1 keeps its finished conversion, A2 keeps its old text and the dialog
// closes.
TEST_F(RangeRunTest, ProperFailingEndsThroughTheFailurePath) {
    put(u"A1", u"x");
    put(u"A2", u"y");
    user->select(u"A1:A2");
    chooseMode(CaseMode::ProperCase);
    log->failCall("Application.Proper", 2);
    pressOK();
    EXPECT_EQ(formulaOf(u"A1"), "X");
    EXPECT_EQ(formulaOf(u"A2"), "y");
    EXPECT_FALSE(form().loaded());
}

// The formula's source text is lowered, including the words inside its quotes, and written back as
// a formula. The reference still reads B1 because the host keeps formulas in its own form.
TEST_F(RangeRunTest, SingleFormulaCellIsConvertedAsItsFormulaText) {
    put(u"A1", u"=\"HELLO World\"&B1");
    user->select(u"A1");
    chooseMode(CaseMode::Lowercase);
    pressOK();
    EXPECT_EQ(formulaOf(u"A1"), "=\"hello world\"&B1");
    EXPECT_TRUE(user->activeWorksheet()->Range(u"A1")->HasFormula());
}

// A formula in sentence case takes two writes. The first stores the converted text, and the second
// raises the letter after the first quote in what the host reads back. The expected values are
// computed here with the engine and the host, not typed in, as both shape the text.
TEST_F(RangeRunTest, SentenceCaseCapitalisesAfterTheFirstQuoteOfAFormula) {
    const std::u16string formula = u"=b1&\"and MORE\"&\"last\"";
    engine::CaseEngine engine;
    const std::u16string written = engine.sentencecase(engine::lower(formula));
    // What the host keeps of that text, read back from a scratch cell.
    put(u"C9", written);
    std::u16string stored = user->activeWorksheet()->Range(u"C9")->Formula();
    put(u"C9", u"");
    const auto quote = stored.find(u'"');
    ASSERT_NE(quote, std::u16string::npos);
    // The letter must still be small at this point. If the engine had already raised it, both
    // writes would be equal and the second step would go untested.
    ASSERT_NE(engine::upperUnit(stored[quote + 1]), stored[quote + 1]);
    stored[quote + 1] = engine::upperUnit(stored[quote + 1]);

    put(u"A1", formula);
    user->select(u"A1");
    chooseMode(CaseMode::SentenceCase);
    pressOK();

    ASSERT_EQ(log->writes.size(), 2u);
    EXPECT_EQ(log->writes[0], "Sheet1!$A$1=" + u8(written));
    EXPECT_EQ(log->writes[1], "Sheet1!$A$1=" + u8(stored));
    EXPECT_EQ(formulaOf(u"A1"), u8(stored));
    // One search and one replacement: the second quoted text in the formula gets no such step.
    EXPECT_EQ(log->calls("WorksheetFunction.Find"), 1);
    EXPECT_EQ(log->calls("WorksheetFunction.Replace"), 1);
    EXPECT_TRUE(dialogShown());
}

// With no quote the search must be skipped and not tried: the host's Find reports missing text as
// an error, and an error from a host call ends the run through the failure path and closes the
// dialog.
TEST_F(RangeRunTest, SentenceCaseFormulaWithoutAQuoteKeepsItsConversionAndGoesOn) {
    put(u"A1", u"=SUM(B1:B2)");
    user->select(u"A1");
    chooseMode(CaseMode::SentenceCase);
    pressOK();
    ASSERT_EQ(log->writes.size(), 1u);
    EXPECT_EQ(formulaOf(u"A1"), "=SUM(B1:B2)");
    EXPECT_EQ(log->calls("WorksheetFunction.Find"), 0);
    EXPECT_TRUE(dialogShown());
    EXPECT_EQ(log->settings, joined(kSwitched, kPutBack));
    EXPECT_EQ(caption(u"Label1"), "");
    EXPECT_EQ(text1(), "=SUM(B1:B2)");
}

// The quote step belongs to formulas. A constant with quotes gets its single write, so two cells
// make two writes.
TEST_F(RangeRunTest, SentenceCaseLeavesConstantsWithQuotesAlone) {
    put(u"A1", u"he said \"yes\"");
    put(u"A2", u"x");
    user->select(u"A1:A2");
    chooseMode(CaseMode::SentenceCase);
    pressOK();
    EXPECT_EQ(log->calls("WorksheetFunction.Find"), 0);
    EXPECT_EQ(log->writes.size(), 2u);
}

class NestedRunTest : public RangeRunTest {
protected:
    // Sheet1!A1:A4 selected and active; Sheet2!A1:A3 selected there.
    void SetUp() override {
        RangeRunTest::SetUp();
        // The new sheet becomes the active one, so the next three texts and the selection land on
        // Sheet2.
        user->addWorksheet();
        put(u"A1", u"NeSTed a");
        put(u"A2", u"NeSTed b");
        put(u"A3", u"NeSTed c");
        user->select(u"A1:A3");
        // Each sheet keeps its own selection, so going back to either one finds the cells chosen
        // there.
        user->activateSheet(u"Sheet1");
        put(u"A1", u"one");
        put(u"A2", u"two");
        put(u"A3", u"three");
        put(u"A4", u"four");
        user->select(u"A1:A4");
    }
    // OK pressed on Sheet2 in `mode` at the yield after the outer run's
    // second write, an hour later.
    void pressOnSheet2During(CaseMode mode) {
        // The action runs from a timer inside the outer run's yield, so the inner press starts and
        // finishes while the outer run is still on the stack.
        duringRun(2, [this, mode] {
            user->activateSheet(u"Sheet2");
            chooseMode(mode);
            // Moved before the inner press, so the nested run starts at 1000 + 3600 = 4600.
            now += 3600;
            // Replaces the counting hook, which has done its work by now. It stays set after the
            // nested run, so the last samples come from the outer run's remaining writes.
            log->onWrite = [this](const std::string&) {
                percentAtWrite.push_back(caption(u"Label4"));
            };
            pressOK();
        });
    }
    std::vector<std::string> percentAtWrite;
};

// The outer run works through the cells it started with, although another sheet has become active
// in the meantime.
TEST_F(NestedRunTest, NestedRunOnAnotherSheetFinishesBeforeThePausedOneGoesOn) {
    pressOnSheet2During(CaseMode::Uppercase);
    pressOK();
    EXPECT_EQ(log->writes, (std::vector<std::string>{"Sheet1!$A$1=ONE", "Sheet1!$A$2=TWO",
                                                     "Sheet2!$A$1=NESTED A", "Sheet2!$A$2=NESTED B",
                                                     "Sheet2!$A$3=NESTED C", "Sheet1!$A$3=THREE",
                                                     "Sheet1!$A$4=FOUR"}));
    // The paused run kept its own count and total: three of its four cells
    // were done when it wrote the fourth.
    EXPECT_EQ(percentAtWrite.back(), "75%");
    EXPECT_EQ(caption(u"Label4"), "100%");
    // Same mode: the nested start restarted the shared clock.
    EXPECT_EQ(dialog().upperstart, 4600);
    EXPECT_EQ(caption(u"Label6"), "Elapsed time : 0 sec.");
    // The nested run switches the settings again before the outer one has put them back, so two
    // starts are followed by two ends.
    EXPECT_EQ(log->settings, joined(joined(kSwitched, kSwitched), joined(kPutBack, kPutBack)));
    EXPECT_TRUE(dialogShown());
}

// The nested run is in another mode and so has its own clock fields. The outer start stays at 1000
// and its last reading is 4600, which gives the 3600 seconds shown.
TEST_F(NestedRunTest, PausedRunKeepsItsOwnModeAndClock) {
    pressOnSheet2During(CaseMode::Lowercase);
    pressOK();
    EXPECT_EQ(log->writes, (std::vector<std::string>{"Sheet1!$A$1=ONE", "Sheet1!$A$2=TWO",
                                                     "Sheet2!$A$1=nested a", "Sheet2!$A$2=nested b",
                                                     "Sheet2!$A$3=nested c", "Sheet1!$A$3=THREE",
                                                     "Sheet1!$A$4=FOUR"}));
    EXPECT_EQ(dialog().upperstart, 1000);
    EXPECT_EQ(dialog().lowerstart, 4600);
    EXPECT_EQ(caption(u"Label6"), "Elapsed time : 3600 sec.");
    EXPECT_TRUE(dialogShown());
}

TEST_F(NestedRunTest, ARefusalInsideARunLeavesThePausedRunToFinish) {
    duringRun(1, [this] {
        // A new shape becomes the selection, which is enough for OK to refuse. The cells are
        // selected again before the paused run resumes.
        user->addShape();
        pressOK();
        user->activateSheet(u"Sheet1");
        user->select(u"A1:A4");
    });
    pressOK();
    EXPECT_EQ(messages, std::vector<std::string>{"Please select\\activate Cells"});
    EXPECT_EQ(log->writes, (std::vector<std::string>{"Sheet1!$A$1=ONE", "Sheet1!$A$2=TWO",
                                                     "Sheet1!$A$3=THREE", "Sheet1!$A$4=FOUR"}));
    // One start and one end: the refused press did not touch the settings, so the outer run went
    // on under its own.
    EXPECT_EQ(log->settings, joined(kSwitched, kPutBack));
    EXPECT_TRUE(dialogShown());
}

TEST_F(NestedRunTest, ATextBoxConversionInsideARunPutsTheSettingsBackBeforeItGoesOn) {
    ASSERT_EQ(text1(), "one");
    duringRun(1, [this] {
        control<toolkit::TextBox>(u"Text1").setFocus();
        control<toolkit::TextBox>(u"Text1").setSelStart(1);
        control<toolkit::TextBox>(u"Text1").setSelLength(2);
        pressOK();
    });
    pressOK();
    // Text1 still showed A1's text from before the run: its stretch goes
    // into A1, the active cell, and the run then goes on from A2.
    EXPECT_EQ(log->writes,
              (std::vector<std::string>{"Sheet1!$A$1=ONE", "Sheet1!$A$1=oNE", "Sheet1!$A$2=TWO",
                                        "Sheet1!$A$3=THREE", "Sheet1!$A$4=FOUR"}));
    EXPECT_EQ(log->settings, joined(joined(kSwitched, joined(kSwitched, kPutBack)), kPutBack));
    EXPECT_EQ(dialog().keptselection, u"");
}

// Selecting the whole sheet must still visit just the constants. The formula in B2 is passed over,
// as formulas are converted only when chosen alone, and 100% is reckoned on the two cells written.
TEST_F(RangeRunTest, AWholeSheetSelectionConvertsItsConstants) {
    put(u"A1", u"one");
    put(u"C3", u"two");
    put(u"B2", u"=\"formula\"");
    user->selectAll();
    pressOK();
    EXPECT_EQ(log->writes, (std::vector<std::string>{"Sheet1!$A$1=ONE", "Sheet1!$C$3=TWO"}));
    EXPECT_EQ(caption(u"Label4"), "100%");
    EXPECT_TRUE(dialogShown());
}

TEST_F(NestedRunTest, NestedFailureStopsThePausedRun) {
    duringRun(2, [this] {
        user->activateSheet(u"Sheet2");
        // Counted from this point inside the yield, so the second write is the one to Sheet2's A2,
        // whatever the outer run wrote before.
        log->failCall("Range.setFormula", 2);
        pressOK();
    });
    pressOK();
    EXPECT_EQ(log->writes, (std::vector<std::string>{"Sheet1!$A$1=ONE", "Sheet1!$A$2=TWO",
                                                     "Sheet2!$A$1=NESTED A"}));
    // Sheet2 is still active here, so this reads the nested run's third cell, and the sheet has to
    // change before the outer run's can be read.
    EXPECT_EQ(formulaOf(u"A3"), "NeSTed c");
    user->activateSheet(u"Sheet1");
    EXPECT_EQ(formulaOf(u"A3"), "three");
    // The nested failure closes the dialog. The outer run finds it closed when it resumes and
    // stops without writing A3 or A4.
    EXPECT_FALSE(form().loaded());
    EXPECT_EQ(app->Calculation(), host::xlCalculationAutomatic);
    EXPECT_TRUE(app->EnableEvents());
}

class CloseDuringRunTest : public RangeRunTest, public ::testing::WithParamInterface<CaseMode> {};

// The close comes at the yield after the second write, so the third cell, next in line, is dropped
// unwritten. This has to hold in all four modes.
TEST_P(CloseDuringRunTest, StopsDropsTheCellInHandAndPutsTheHostBack) {
    for (const char16_t* cell : {u"A1", u"A2", u"A3", u"A4", u"A5"})
        put(cell, u"MiXeD");
    user->select(u"A1:A5");
    chooseMode(GetParam());
    duringRun(2, [this] { click(u"CancelButton"); });

    pressOK();

    EXPECT_EQ(log->writes.size(), 2u);
    for (const char16_t* cell : {u"A3", u"A4", u"A5"})
        EXPECT_EQ(formulaOf(cell), "MiXeD");
    EXPECT_FALSE(form().loaded());
    EXPECT_FALSE(static_cast<bool>(connect->FormDisplayed()));
    // An end by closing logs two settings and leaves the screen alone, since the start of the run
    // had already switched it back on.
    EXPECT_EQ(log->settings, joined(kSwitched, {"Calculation=-4105", "EnableEvents=1"}));
    EXPECT_EQ(app->Calculation(), host::xlCalculationAutomatic);
    EXPECT_TRUE(app->EnableEvents());
    EXPECT_TRUE(app->ScreenUpdating());
}

std::string modeName(const ::testing::TestParamInfo<CaseMode>& info) {
    switch (info.param) {
    case CaseMode::Uppercase:
        return "Upper";
    case CaseMode::ProperCase:
        return "Proper";
    case CaseMode::Lowercase:
        return "Lower";
    case CaseMode::SentenceCase:
        // Leaves the switch for the final return, so the function returns a value on every path.
        break;
    }
    return "Sentence";
}

INSTANTIATE_TEST_SUITE_P(Modes, CloseDuringRunTest,
                         ::testing::Values(CaseMode::Uppercase, CaseMode::ProperCase,
                                           CaseMode::Lowercase, CaseMode::SentenceCase),
                         modeName);

// Compare with the closing test above: here a window is open again by the time the run resumes,
// and that is enough for it to write its remaining cells and report its progress there.
TEST_F(RangeRunTest, ClosedAndShownAgainDuringAYieldTheRunGoesOnWithTheNewWindow) {
    for (const char16_t* cell : {u"A1", u"A2", u"A3"})
        put(cell, u"word");
    user->select(u"A1:A3");
    duringRun(1, [this] {
        click(u"CancelButton");
        connect->Show();
    });
    pressOK();
    EXPECT_EQ(log->writes.size(), 3u);
    EXPECT_TRUE(dialogShown());
    EXPECT_EQ(caption(u"Label4"), "100%");
    EXPECT_EQ(caption(u"Label1"), "");
}

// Goes further than a closed window, as the dialog object itself is gone when the paused run
// resumes. The run has to stop after its one write and still restore calculation and events.
TEST_F(RangeRunTest, DisconnectionDuringARunStillPutsTheHostBack) {
    for (const char16_t* cell : {u"A1", u"A2", u"A3"})
        put(cell, u"word");
    user->select(u"A1:A3");
    duringRun(1, [this] {
        host::CustomArray custom;
        connect->OnDisconnection(host::ext_dm_HostShutdown, custom);
    });
    pressOK();
    EXPECT_EQ(log->writes.size(), 1u);
    EXPECT_EQ(app->Calculation(), host::xlCalculationAutomatic);
    EXPECT_TRUE(app->EnableEvents());
    // Asked of the connection directly, since the fixture's dialog() dereferences the pointer. The
    // teardown disconnects once more after this, so OnDisconnection has to accept a second call.
    EXPECT_EQ(connect->dialog(), nullptr);
}

} // namespace
} // namespace quillet::driver::test
