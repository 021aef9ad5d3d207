// What Undo keeps of one run over a million cells: the heap a run's step
// holds once it is over (measured as what letting go of the history gives
// back), for short and longer texts, and a row of ten cells as the run
// writes them, one cell at a time.

#include "sheet/model.h"
#include "tests/support/config_dir.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>

namespace {

using quillet::formula::CellContent;
using quillet::sheet::Application;
using quillet::sheet::Area;
using quillet::sheet::toU16;

constexpr int kRows = 100'000;
constexpr int kColumns = 10;

std::size_t heapInUse() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

void BM_undoStepOfAMillionCells(benchmark::State& state) {
    const std::u16string word = std::u16string(std::size_t(state.range(0)), u'a');
    const quillet::test::ConfigDir config;
    auto app = Application::create();
    std::size_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto book = app->newWorkbook();
        auto& sheet = *book->sheets().front().worksheet;
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kColumns; ++c)
                sheet.loadCell({r, c}, CellContent::text(word + toU16(r)));
        app->history().clear();
        state.ResumeTiming();
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kColumns; ++c)
                sheet.writeCells({Area::cell({r, c})}, u"CONVERTED " + toU16(r));
        state.PauseTiming();
        const bool undoable = app->history().canUndo();
        const std::size_t withStep = heapInUse();
        app->history().clear();
        kept = withStep - heapInUse();
        if (!undoable)
            state.SkipWithError("the run's step was not kept");
        app->closeWorkbook(book);
        state.ResumeTiming();
    }
    state.counters["undo_MB"] = double(kept) / 1e6;
    state.counters["bytes_per_cell"] = double(kept) / (double(kRows) * kColumns);
}
// Texts of 8 and 40 characters before the row number.
BENCHMARK(BM_undoStepOfAMillionCells)
    ->Arg(8)
    ->Arg(40)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
