// Loads that hostile or merely large files make big: one registry key with
// many values, and a sheet with many merged areas. Each runs at n and 4n in
// the same run; the fitted complexity (and the time ratio of the two sizes,
// about 4 when linear, 16 when quadratic) is what to watch.

#include "platform/registry/tree.h"
#include "sheet/model.h"
#include "tests/support/config_dir.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using quillet::sheet::Application;
using quillet::sheet::Area;
using quillet::sheet::Areas;

// n values in one key: 100 000 of them make a file of about 1.3 MB.
void BM_registryValuesInOneKey(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    QByteArray text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Q]\n";
    for (int i = 0; i < n; ++i)
        text += "\"v" + QByteArray::number(i) + "\"=\"x\"\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(quillet::registry::Tree::fromRegText(text, QStringLiteral("b")));
    state.SetComplexityN(n);
    state.counters["MB"] = double(text.size()) / 1e6;
}

// n merged areas of two cells each, down two columns.
void BM_mergedAreas(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    // The host reads and may write its layout file: keep it out of the user's.
    const quillet::test::ConfigDir config;
    auto app = Application::create();
    Areas areas;
    for (int i = 0; i < n; ++i)
        areas.push_back(Area{1 + i / 2, 1 + (i % 2) * 2, 1 + i / 2, 2 + (i % 2) * 2});
    for (auto _ : state) {
        auto book = app->openWorkbook(u"Merged.xlsx");
        book->sheets().front().worksheet->loadMerges(areas);
        state.PauseTiming();
        app->closeWorkbook(book);
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}

} // namespace

BENCHMARK(BM_registryValuesInOneKey)
    ->Arg(25'000)
    ->Arg(100'000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mergedAreas)->Arg(50'000)->Arg(200'000)->Complexity()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
