// Throughput of the case fix-ups against ICU's whole-text lower-casing on the
// same data. Ends with one "ratio NAME VALUE" line per comparison.

#include "bench/corpus.h"
#include "bench/rates.h"
#include "cells/proper.h"
#include "engine/case_engine.h"

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kLongUnits = 512 * 1024; // 1 MB of UTF-16
constexpr std::size_t kShortUnits = 40;
constexpr std::size_t kShortCount = 4096;

// Built on first use and then shared, so the long benchmarks all start from the same text.
const std::u16string& longText() {
    static const std::u16string text = quillet::bench::proseCorpus(kLongUnits);
    return text;
}

const std::vector<std::u16string>& shortPool() {
    static const std::vector<std::u16string> texts =
        quillet::bench::shortTexts(kShortCount, kShortUnits);
    return texts;
}

std::u16string icuLower(const std::u16string& text) {
    // The output gets as many units as the input, which is enough for the corpus: none of its
    // letters grows in lower case.
    std::u16string out(text.size(), u'\0');
    UErrorCode status = U_ZERO_ERROR;
    u_strToLower(out.data(), static_cast<int32_t>(out.size()), text.data(),
                 static_cast<int32_t>(text.size()), "", &status);
    return out;
}

// What the fix-up really receives: the host's word-capitalised text.
const std::u16string& longProperText() {
    static const std::u16string text = quillet::cells::properCase(longText());
    return text;
}

void setLongBytes(benchmark::State& state) {
    // Each iteration counts as 512 * 1024 units of two bytes, 1048576 bytes. The proper-case
    // benchmark is counted by this original length too, which puts all the long rates on one
    // scale.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(longText().size() * sizeof(char16_t)));
}

void BM_baseline_long(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(icuLower(longText()));
    }
    setLongBytes(state);
}

void BM_sentencecase_long(benchmark::State& state) {
    // Created outside the loop, so its construction is not timed and one engine serves all
    // iterations.
    quillet::engine::CaseEngine engine;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.sentencecase(longText()));
    }
    setLongBytes(state);
}

void BM_propercasefix_long(benchmark::State& state) {
    quillet::engine::CaseEngine engine;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.propercasefix(longProperText()));
    }
    setLongBytes(state);
}

// Converts one text per iteration and walks round the pool, going from index 4095 back to 0, so
// the rate is in texts per second and does not rest on a single input.
template <typename Convert> void runShort(benchmark::State& state, Convert convert) {
    const auto& texts = shortPool();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(convert(texts[i]));
        i = (i + 1) % texts.size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_baseline_short(benchmark::State& state) {
    runShort(state, icuLower);
}

void BM_sentencecase_short(benchmark::State& state) {
    quillet::engine::CaseEngine engine;
    // The lambda borrows the engine, which outlives the call to runShort.
    runShort(state, [&](const std::u16string& text) { return engine.sentencecase(text); });
}

// Registration happens before main starts, under the function's name; the strings given to ratio
// in main must match these names.
BENCHMARK(BM_baseline_long)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sentencecase_long)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_propercasefix_long)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_baseline_short);
BENCHMARK(BM_sentencecase_short);

} // namespace

int main(int argc, char** argv) {
    // Takes the library's own flags out of argc and argv.
    benchmark::Initialize(&argc, argv);
    quillet::bench::RateReporter reporter({"bytes_per_second", "items_per_second"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Divides work per second, not time, so a value above 1 means faster than ICU. It can only be
    // called after the benchmarks have run, as the reporter has no rates before that.
    const auto ratio = [&](const char* name, const char* measured, const char* baseline) {
        quillet::bench::printRatio(name, reporter.rate(measured), reporter.rate(baseline));
    };
    ratio("sentencecase_long", "BM_sentencecase_long", "BM_baseline_long");
    ratio("propercasefix_long", "BM_propercasefix_long", "BM_baseline_long");
    ratio("sentencecase_short", "BM_sentencecase_short", "BM_baseline_short");
    return 0;
}
