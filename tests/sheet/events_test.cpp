/*
 * Drives the host through `user` and its object model, and compares as lines of text what reaches
 * two kinds of listener: event sinks advised on `happ`, and model observers added to `app`.
 * Recorder logs an event first and may then run a callback inside the delivery, which is how the
 * tests subscribe, unsubscribe and throw in mid-event. Both kinds are registered by address, so
 * each listener is taken off before it is destroyed. Sinks fall silent while events are switched
 * off; observers are still told.
 */
#include "host_fixture.h"

#include <functional>

#include "platform/com/event_ref.h"

namespace quillet::sheet::test {
namespace {

// Records every application event as one line, and can run an action
// inside a chosen event.
class Recorder : public host::ApplicationEvents {
public:
    std::vector<std::u16string> log;
    std::function<void()> onEvent;

    void SheetActivate(const ComPtr<host::Sheet>& Sh) override {
        record(u"SheetActivate " + Sh->Name());
    }
    void SheetChange(const ComPtr<host::Sheet>& Sh, const ComPtr<host::Range>& Target) override {
        record(u"SheetChange " + Sh->Name() + u" " + Target->Address(false));
    }
    void SheetSelectionChange(const ComPtr<host::Sheet>& Sh,
                              const ComPtr<host::Range>& Target) override {
        record(u"SheetSelectionChange " + Sh->Name() + u" " + Target->Address(false));
    }
    void WindowActivate(const ComPtr<host::Workbook>& Wb, const ComPtr<host::Window>& Wn) override {
        record(u"WindowActivate " + Wb->Name() + u" " + Wn->Caption());
    }

private:
    void record(std::u16string line) {
        // The line is stored before the callback runs, so a callback can read the current event
        // from `log.back()`, and one that throws still leaves its event recorded.
        log.push_back(std::move(line));
        // Calling an empty `std::function` would throw `std::bad_function_call`, and a recorder
        // without an action is the usual case.
        if (onEvent)
            onEvent();
    }
};

// The sink is a member, so it outlives every delivery between SetUp and TearDown, and it starts
// with an empty log because GoogleTest builds a new fixture for each test.
class EventsTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        happ->advise(&recorder);
    }
    void TearDown() override {
        // A test may have unadvised the recorder already, so removing a sink that is no longer
        // subscribed has to be harmless.
        happ->unadvise(&recorder);
        HostTest::TearDown();
    }
    // Hands over the log and leaves it empty, so each expectation sees only the events since the
    // last call. Calling it without using the result discards what the setup raised.
    std::vector<std::u16string> take() { return std::exchange(recorder.log, {}); }
    Recorder recorder;
};

TEST_F(EventsTest, EachUserActionRaisesWhatTheRealHostRaises) {
    user->select(u"B2");
    EXPECT_EQ(take(), std::vector<std::u16string>{u"SheetSelectionChange Sheet1 $B$2"});
    user->select(u"B2"); // the same cells again: nothing changed
    EXPECT_TRUE(take().empty());
    // Entering text moves the active cell down as Enter does, so one entry in B2 gives a change
    // for B2 and then a selection change to B3.
    user->typeIntoActiveCell(u"x");
    EXPECT_EQ(take(), (std::vector<std::u16string>{u"SheetChange Sheet1 $B$2",
                                                   u"SheetSelectionChange Sheet1 $B$3"}));
    // A write through the object model is one change for the whole range, however many cells it
    // has, and leaves the selection alone.
    range(u"C1:C2")->setFormula(u"=1");
    EXPECT_EQ(take(), std::vector<std::u16string>{u"SheetChange Sheet1 $C$1:$C$2"});
    user->addWorksheet();
    EXPECT_EQ(take(), std::vector<std::u16string>{u"SheetActivate Sheet2"});
    user->activateSheet(u"Sheet1");
    EXPECT_EQ(take(), std::vector<std::u16string>{u"SheetActivate Sheet1"});
    user->addChartSheet();
    EXPECT_EQ(take(), std::vector<std::u16string>{u"SheetActivate Chart1"});
    auto second = user->newWorkbook();
    EXPECT_EQ(take(), std::vector<std::u16string>{u"WindowActivate Book2 Book2"});
    user->activateWorkbook(book);
    EXPECT_EQ(take(), std::vector<std::u16string>{u"WindowActivate Book1 Book1"});
    // The log is not taken after this step, so the next expectation holds both this activation and
    // the return to Book1 when the active workbook closes.
    user->activateWorkbook(second);
    user->closeWorkbook(second);
    EXPECT_EQ(take(), (std::vector<std::u16string>{u"WindowActivate Book2 Book2",
                                                   u"WindowActivate Book1 Book1"}));
}

TEST_F(EventsTest, TheActiveCellHasMovedWhenTheChangeArrives) {
    std::u16string activeAtChange;
    recorder.onEvent = [&] {
        // The selection change that follows starts with "SheetSelectionChange" and does not match,
        // so the address kept is the one seen during the change itself.
        if (recorder.log.back().starts_with(u"SheetChange"))
            activeAtChange = happ->ActiveCell()->Address(false);
    };
    user->typeInto(u"D4", u"typed");
    EXPECT_EQ(activeAtChange, u"$D$5");
    EXPECT_EQ(range(u"D4")->Formula(), u"typed");
}

TEST_F(EventsTest, InsideASelectionEnterMovesTheActiveCellWithoutASelectionChange) {
    // With A1:A3 selected, Enter walks inside the selection: the text goes to A1, the active cell
    // becomes A2 and the selected range stays as it was.
    user->select(u"A1:A3");
    take();
    user->typeIntoActiveCell(u"1");
    EXPECT_EQ(take(), std::vector<std::u16string>{u"SheetChange Sheet1 $A$1"});
    EXPECT_EQ(happ->ActiveCell()->Address(false), u"$A$2");
    EXPECT_EQ(selectionRange()->Address(false), u"$A$1:$A$3");
}

TEST_F(EventsTest, NothingIsRaisedWhileEventsAreOff) {
    happ->setEnableEvents(false);
    user->typeInto(u"A1", u"x");
    range(u"A2")->setFormula(u"y");
    user->addWorksheet();
    user->newWorkbook();
    EXPECT_TRUE(recorder.log.empty());
    EXPECT_EQ(range(u"A1")->Formula(), u""); // the new workbook is active
    // Events suppressed earlier are not replayed: only the write to A1 made after this appears in
    // the log.
    happ->setEnableEvents(true);
    range(u"A1")->setFormula(u"z");
    EXPECT_EQ(take(), std::vector<std::u16string>{u"SheetChange Sheet1 $A$1"});
}

TEST_F(EventsTest, RefusedWritesRaiseNothing) {
    // A nonzero number shows that the write was refused, here for a formula that does not parse
    // and below for a protected sheet.
    EXPECT_NE(errorNumber([&] { range(u"A1")->setFormula(u"=SUM(1,"); }), 0);
    user->protectSheet();
    EXPECT_NE(errorNumber([&] { range(u"A1")->setFormula(u"x"); }), 0);
    EXPECT_TRUE(recorder.log.empty());
}

TEST_F(EventsTest, UnadvisedSinkHearsNothing) {
    happ->unadvise(&recorder);
    // This selection is not delivered later either: once the recorder is back, its log holds the
    // line for C4 alone.
    user->select(u"C3");
    EXPECT_TRUE(recorder.log.empty());
    happ->advise(&recorder);
    happ->advise(&recorder); // twice is once
    user->select(u"C4");
    EXPECT_EQ(recorder.log.size(), 1u);
}

// The recorder was advised in SetUp, before `victim`, so it is called first and can act while
// `victim` is still waiting for the same event.
TEST_F(EventsTest, SinksMaySubscribeAndUnsubscribeDuringDelivery) {
    Recorder late, victim;
    happ->advise(&victim);
    // The first sink to hear the event removes a later one and adds a new one.
    recorder.onEvent = [&] {
        // This is the only place where `victim` is unsubscribed, so the callback must have run
        // before that local is destroyed.
        happ->unadvise(&victim);
        happ->advise(&late);
    };
    user->select(u"B5");
    EXPECT_EQ(recorder.log.size(), 1u);
    EXPECT_TRUE(victim.log.empty()); // removed before its turn: skipped
    EXPECT_TRUE(late.log.empty());   // added during delivery: from the next event on
    recorder.onEvent = nullptr;
    user->select(u"B6");
    EXPECT_EQ(late.log, std::vector<std::u16string>{u"SheetSelectionChange Sheet1 $B$6"});
    happ->unadvise(&late);
}

TEST_F(EventsTest, ASinkThatUnsubscribesItselfIsNotCalledAgain) {
    // The first event is logged before the callback unsubscribes, which is why the log ends with
    // one line and not none.
    recorder.onEvent = [&] {
        happ->unadvise(&recorder);
    };
    user->select(u"B5");
    user->select(u"B6");
    EXPECT_EQ(recorder.log.size(), 1u);
}

TEST_F(EventsTest, WhatAHandlerThrowsIsReportedAndTheHostCarriesOn) {
    Recorder second;
    happ->advise(&second);
    recorder.onEvent = [] {
        throw host::Error(host::kObjectNotSet, u"handler failed");
    };
    // One entry raises two events, so the recorder throws twice: two reports, and `second` still
    // receives both events after each failure.
    user->typeInto(u"A1", u"x");
    EXPECT_EQ(range(u"A1")->Formula(), u"x");
    EXPECT_EQ(second.log.size(), 2u); // change and selection change both reached it
    EXPECT_EQ(reports, (std::vector<std::u16string>{u"handler failed", u"handler failed"}));
    recorder.onEvent = [] {
        // An int carries no message text, so only the number of reports is checked: two from
        // before plus one for the single selection change.
        throw 42;
    };
    user->select(u"C1");
    EXPECT_EQ(reports.size(), 3u);
    happ->unadvise(&second);
}

// The add-in keeps the application in an event-bearing reference.
class Dialog : public host::ApplicationEvents {
public:
    // Holds this dialog as the sink: assigning an application subscribes it, and assigning null or
    // destroying the reference unsubscribes it. As a member it is destroyed before the
    // ApplicationEvents base of the dialog.
    com::EventRef<host::Application, host::ApplicationEvents> xlapp{this};
    int selections = 0;
    void SheetSelectionChange(const ComPtr<host::Sheet>&, const ComPtr<host::Range>&) override {
        ++selections;
    }
};

TEST_F(EventsTest, EventRefSubscribesWhileHoldingTheApplication) {
    auto dialog = std::make_unique<Dialog>();
    dialog->xlapp = happ;
    user->select(u"A5");
    EXPECT_EQ(dialog->selections, 1);
    dialog->xlapp = nullptr;
    user->select(u"A6");
    EXPECT_EQ(dialog->selections, 1);
    dialog->xlapp = happ;
    dialog.reset(); // destruction unsubscribes: no call into a dead object follows
    user->select(u"A7");
    // The recorder heard A5, A6 and A7, so the selections did raise events and only the dialog had
    // stopped listening.
    EXPECT_EQ(recorder.log.size(), 3u);
}

} // namespace
} // namespace quillet::sheet::test

namespace quillet::sheet::test {
namespace {

class Watcher : public ModelObserver {
public:
    std::vector<std::u16string> log;
    void cellsChanged(Worksheet& sheet, const Areas& areas) override {
        // Logs the number of cells, not their address: a write to A1:B2 becomes "cells Sheet1 4".
        log.push_back(u"cells " + sheet.name() + u" " + toU16(int(countCells(areas))));
    }
    void selectionChanged(Worksheet& sheet) override {
        log.push_back(u"selection " + sheet.name());
    }
    void workbooksChanged() override { log.push_back(u"workbooks"); }
    void layoutChanged(Worksheet& sheet) override { log.push_back(u"layout " + sheet.name()); }
    void commandBarsChanged() override { log.push_back(u"commandbars"); }
    void chartChanged(Chart& chart) override { log.push_back(u"chart " + chart.name()); }
    void calculationChanged() override { log.push_back(u"calculation"); }
    void screenUpdatingChanged() override { log.push_back(u"screenupdating"); }
};

using ObserverTest = HostTest;

TEST_F(ObserverTest, TheWindowHearsOfEveryChangeEvenWithEventsOff) {
    Watcher watcher;
    app->addObserver(&watcher);
    happ->setEnableEvents(false);
    range(u"A1:B2")->setFormula(u"x");
    user->select(u"C3");
    user->hideRows(u"2:2");
    user->addWorksheet();
    happ->CommandBars()->Item(u"Format")->Controls()->Add(host::msoControlButton, u"", true);
    // Five actions give six lines, as "workbooks" is expected twice in a row. Switching events off
    // tells the observer nothing by itself.
    EXPECT_EQ(watcher.log,
              (std::vector<std::u16string>{u"cells Sheet1 4", u"selection Sheet1", u"layout Sheet1",
                                           u"workbooks", u"workbooks", u"commandbars"}));
    app->removeObserver(&watcher);
    range(u"A1")->setFormula(u"y");
    EXPECT_EQ(watcher.log.size(), 6u);
}

TEST_F(ObserverTest, ApplicationSettingsAndChartProtectionAreToldWhenTheyChange) {
    Watcher watcher;
    app->addObserver(&watcher);
    happ->setScreenUpdating(false);
    happ->setScreenUpdating(false); // no change, nothing to tell
    happ->setScreenUpdating(true);
    happ->setCalculation(host::xlCalculationManual);
    happ->setCalculation(host::xlCalculationManual);
    happ->setCalculation(host::xlCalculationAutomatic);
    user->addShape(u"Rectangle");
    // Each setting is changed and changed back with one repeated call between, so three calls give
    // two lines. The added shape gives a layout line and then a selection line.
    EXPECT_EQ(watcher.log,
              (std::vector<std::u16string>{u"screenupdating", u"screenupdating", u"calculation",
                                           u"calculation", u"layout Sheet1", u"selection Sheet1"}));
    const auto chart = user->addChartSheet();
    // Drops whatever adding the chart sheet told, so that only the protection change is compared.
    watcher.log.clear();
    chart->setProtected(true);
    chart->setProtected(true);
    EXPECT_EQ(watcher.log, (std::vector<std::u16string>{u"chart " + chart->name()}));
    app->removeObserver(&watcher);
}

} // namespace
} // namespace quillet::sheet::test
