// The reference host's formula bookkeeping where it costs: loading a
// workbook (formulas evaluated once the load is over), and cell writes under
// automatic calculation as a run writes them, one cell at a time over a
// column of 100 000 short texts, in three workbooks: no formulas at all,
// formulas that read other cells, and one formula reading each written cell
// (every write recalculates one).

#include "sheet/calculation.h"
#include "sheet/model.h"
#include "tests/support/config_dir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using quillet::formula::CellContent;
using quillet::sheet::Application;
using quillet::sheet::Area;
using quillet::sheet::toU16;

constexpr int kCells = 100'000;

enum class Formulas { None, Elsewhere, OnePerCell };

void BM_textWrites(benchmark::State& state) {
    const auto formulas = static_cast<Formulas>(state.range(0));
    // The host reads and may write its layout file: keep it out of the user's.
    const quillet::test::ConfigDir config;
    auto app = Application::create();
    auto book = app->newWorkbook();
    auto& sheet = *book->sheets().front().worksheet;

    std::vector<std::u16string> texts[2];
    for (int r = 1; r <= kCells; ++r) {
        texts[0].push_back(u"short text " + toU16(r));
        texts[1].push_back(u"SHORT TEXT " + toU16(r));
    }
    for (int r = 1; r <= kCells; ++r)
        sheet.writeCells({Area::cell({r, 1})}, texts[0][std::size_t(r - 1)]);
    if (formulas == Formulas::Elsewhere) {
        for (int r = 1; r <= 1000; ++r)
            sheet.writeCells({Area::cell({r, 3})}, u"=D" + toU16(r) + u"*2");
        sheet.writeCells({Area::cell({1, 5})}, u"=SUM(D:D)");
    } else if (formulas == Formulas::OnePerCell) {
        for (int r = 1; r <= kCells; ++r)
            sheet.writeCells({Area::cell({r, 2})}, u"=LEN(A" + toU16(r) + u")");
    }
    app->history().clear();

    const std::uint64_t before = app->calculator().recalculatedCells();
    std::size_t round = 1;
    for (auto _ : state) {
        const auto& next = texts[round % 2];
        for (int r = 1; r <= kCells; ++r)
            sheet.writeCells({Area::cell({r, 1})}, next[std::size_t(r - 1)]);
        ++round;
        state.PauseTiming();
        app->history().clear();
        state.ResumeTiming();
    }
    state.counters["writes/s"] =
        benchmark::Counter(double(kCells), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["recalculated/write"] = double(app->calculator().recalculatedCells() - before) /
                                           (double(kCells) * double(state.iterations()));
    app->closeAll();
}

// A workbook as a file reader fills it: 100 000 texts, and (with the
// argument) a formula beside every tenth, all evaluated on the first look.
void BM_load(benchmark::State& state) {
    const bool withFormulas = state.range(0) != 0;
    // The host reads and may write its layout file: keep it out of the user's.
    const quillet::test::ConfigDir config;
    auto app = Application::create();
    for (auto _ : state) {
        auto book = app->openWorkbook(u"Loaded.xlsx");
        auto& sheet = *book->sheets().front().worksheet;
        for (int r = 1; r <= kCells; ++r) {
            sheet.loadCell({r, 1}, CellContent::text(u"short text " + toU16(r)));
            if (withFormulas && r % 10 == 0)
                sheet.loadCell({r, 2}, CellContent::formula(u"=LEN(A" + toU16(r) + u")"),
                               CellContent::number(0));
        }
        benchmark::DoNotOptimize(sheet.shownText({kCells, 2}));
        state.PauseTiming();
        app->closeWorkbook(book);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_load)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_textWrites)
    ->Arg(int(Formulas::None))
    ->Arg(int(Formulas::Elsewhere))
    ->Arg(int(Formulas::OnePerCell))
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
