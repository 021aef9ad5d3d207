// What the host does for each cell of a run costs no allocation of its own:
// the enumeration's ranges, Address, Formula, the write, its undo record and
// its change notice. What remains is what the interface hands over or keeps
// (the address and formula strings returned, the text stored), plus the
// rows' arrays growing now and then. This program counts every allocation,
// so it is a test executable of its own.

#include <gtest/gtest.h>

#include "host/range.h"
#include "sheet/model.h"
#include "sheet/user_actions.h"
#include "tests/support/allocation_count.h"
#include "tests/support/config_dir.h"

namespace quillet::sheet {
namespace {

TEST(RangeRunCost, AHostStepPerCellAllocatesOnlyWhatItHandsOverOrKeeps) {
    test::ConfigDir config;
    auto app = Application::create();
    UserActions user(app);
    auto book = user.newWorkbook();
    auto sheet = book->activeSlot().worksheet;
    constexpr int kRows = 2000, kColumns = 10;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kColumns; ++c)
            sheet->loadCell({r, c}, formula::CellContent::text(u"a text of some length"));
    // As a run has it: events off, one observer (the window's) told of each write.
    struct Quiet final : ModelObserver {
    } observer;
    app->addObserver(&observer);
    app->setEnableEvents(false);
    const ComPtr<host::Range> cells = sheet->UsedRange();
    // Warm-up: the spares, the undo step and the changed cells' first rows.
    auto e = cells->NewEnum();
    for (int i = 0; i < 100; ++i)
        e->Next()->setFormula(u"A TEXT OF SOME LENGTH");

    const long long before = test::allocationCount();
    long long steps = 0;
    while (const ComPtr<host::Range> cell = e->Next()) {
        const std::u16string address = cell->Address(true); // handed over: 1
        const std::u16string f = cell->Formula();           // handed over: 1
        cell->setFormula(u"A TEXT OF SOME LENGTH");         // the text kept: 1
        ++steps;
    }
    const double perCell = double(test::allocationCount() - before) / double(steps);
    EXPECT_EQ(steps, kRows * kColumns - 100);
    // Three a cell, and the arrays of the undo step's and the changed cells'
    // rows growing as a row of ten fills (five times and once): 3.6.
    EXPECT_LT(perCell, 3.7) << perCell << " allocations a cell";
    EXPECT_GT(perCell, 1.0) << "the text each cell keeps is an allocation: is the counter linked?";
    app->removeObserver(&observer);
    app->closeAll();
}

} // namespace
} // namespace quillet::sheet
