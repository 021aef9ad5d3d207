// Range runs from the dialog against a direct loop over the same cells.
//
// Each mode converts 100 000 visible constant cells of short prose in the
// reference host: once through OK (dialog, progress display, a yield after
// every cell) and once by a plain loop that makes the same reads,
// conversions and writes through the host interface and nothing else. Ends
// with one "ratio run_MODE VALUE" line per mode: the run's cells per second
// over the direct loop's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include "addin/connect.h"
#include "bench/corpus.h"
#include "bench/rates.h"
#include "dialog/form1.h"
#include "engine/case_engine.h"
#include "engine/text.h"
#include "host/extensibility.h"
#include "host/range.h"
#include "host/worksheet_function.h"
#include "platform/toolkit/toolkit.h"
#include "sheet/model.h"
#include "sheet/user_actions.h"
#include "tests/support/config_dir.h"

namespace {

using quillet::com::ComPtr;
using quillet::dialog::CaseMode;
namespace host = quillet::host;
namespace sheet = quillet::sheet;
namespace toolkit = quillet::toolkit;

constexpr int kCells = 100000;
constexpr std::size_t kUnits = 24;
constexpr char16_t kColumn[] = u"A1:A100000";

const std::vector<std::u16string>& prose() {
    static const std::vector<std::u16string> texts = quillet::bench::shortTexts(kCells, kUnits);
    return texts;
}

// One host with one workbook and the dialog shown over it, for the whole run.
struct Session {
    Session() {
        app = sheet::Application::create([](std::u16string_view) {});
        user.emplace(app);
        user->newWorkbook();
        connect = quillet::addin::Connect::create();
        connect->setOfficeApp(app);
        connect->Show();
    }
    ~Session() {
        host::CustomArray custom;
        connect->OnDisconnection(host::ext_dm_UserClosed, custom);
        connect = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        user.reset();
        app->closeAll();
    }
    void fill() {
        const ComPtr<host::Worksheet> sheet = user->activeWorksheet();
        // Quietly: the dialog would mirror every one of these writes.
        app->setEnableEvents(false);
        for (int row = 1; row <= kCells; ++row) {
            const std::string ref = std::string("A").append(std::to_string(row));
            sheet->Range(std::u16string(ref.begin(), ref.end()))->setFormula(prose()[row - 1]);
        }
        app->setEnableEvents(true);
        user->select(kColumn);
    }
    void chooseMode(CaseMode mode) {
        static constexpr const char16_t* names[] = {u"Option1", u"Option2", u"Option3", u"Option4"};
        connect->dialog()
            ->form()
            .find<toolkit::OptionButton>(names[static_cast<int>(mode)])
            ->setValue(true);
    }

    ComPtr<sheet::Application> app;
    std::optional<sheet::UserActions> user;
    ComPtr<quillet::addin::Connect> connect;
};

// Made on first use, ended in main() while the QApplication still exists.
std::unique_ptr<Session> g_session;

Session& session() {
    if (!g_session)
        g_session = std::make_unique<Session>();
    return *g_session;
}

void reportCells(benchmark::State& state, double seconds) {
    state.SetIterationTime(seconds);
    state.counters["cells_per_second"] =
        benchmark::Counter(kCells / seconds, benchmark::Counter::kDefaults);
}

void runThroughDialog(benchmark::State& state, CaseMode mode) {
    Session& s = session();
    for (auto _ : state) {
        s.fill();
        s.chooseMode(mode);
        const auto start = std::chrono::steady_clock::now();
        s.connect->dialog()->OKButton_Click();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!s.connect->dialog()->form().visible())
            state.SkipWithError("the run ended through the failure path");
        reportCells(state, took.count());
    }
}

std::u16string convertDirect(quillet::engine::CaseEngine& engine, host::Application& app,
                             CaseMode mode, const std::u16string& f) {
    switch (mode) {
    case CaseMode::Uppercase:
        return quillet::engine::upper(f);
    case CaseMode::ProperCase:
        return engine.propercasefix(app.Proper(f));
    case CaseMode::Lowercase:
        return quillet::engine::lower(f);
    case CaseMode::SentenceCase:
        break;
    }
    return engine.sentencecase(quillet::engine::lower(f));
}

void runDirect(benchmark::State& state, CaseMode mode) {
    Session& s = session();
    quillet::engine::CaseEngine engine;
    for (auto _ : state) {
        s.fill();
        const ComPtr<host::Application> app = s.app;
        const auto start = std::chrono::steady_clock::now();
        app->setEnableEvents(false);
        app->setCalculation(host::xlCalculationManual);
        const ComPtr<host::Range> cells = app->Selection()
                                              .as<host::Range>()
                                              ->SpecialCells(host::xlCellTypeConstants)
                                              ->SpecialCells(host::xlCellTypeVisible);
        for (const ComPtr<host::Range>& cell : host::cells(cells)) {
            cell->setFormula(convertDirect(engine, *app, mode, cell->Formula()));
            if (mode == CaseMode::SentenceCase && cell->HasFormula())
                state.SkipWithError("a constant cell reads as a formula");
        }
        app->setCalculation(host::xlCalculationAutomatic);
        app->setEnableEvents(true);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        reportCells(state, took.count());
    }
}

#define QUILLET_RUN_BENCH(name, mode)                                                              \
    void BM_direct_##name(benchmark::State& state) {                                               \
        runDirect(state, mode);                                                                    \
    }                                                                                              \
    void BM_run_##name(benchmark::State& state) {                                                  \
        runThroughDialog(state, mode);                                                             \
    }                                                                                              \
    BENCHMARK(BM_direct_##name)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);    \
    BENCHMARK(BM_run_##name)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

QUILLET_RUN_BENCH(upper, CaseMode::Uppercase)
QUILLET_RUN_BENCH(proper, CaseMode::ProperCase)
QUILLET_RUN_BENCH(lower, CaseMode::Lowercase)
QUILLET_RUN_BENCH(sentence, CaseMode::SentenceCase)

// Selecting a cell of n units without a break: the dialog mirrors it into
// its text box (new text, a bold toggle), then the display is pushed and
// painted. 1 000 units are the baseline for the million.
void BM_selectUnbrokenCell(benchmark::State& state) {
    Session& s = session();
    const ComPtr<host::Worksheet> sheet = s.user->activeWorksheet();
    s.app->setEnableEvents(false);
    sheet->Range(u"C1")->setFormula(std::u16string(std::size_t(state.range(0)), u'a'));
    sheet->Range(u"C2")->setFormula(u"short");
    s.app->setEnableEvents(true);
    for (auto _ : state) {
        s.user->select(u"C1");
        toolkit::flushDisplay();
        QCoreApplication::processEvents();
        state.PauseTiming();
        s.user->select(u"C2");
        toolkit::flushDisplay();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_selectUnbrokenCell)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Offscreen and with a configuration of its own, so the run neither
    // needs a display nor touches the person's settings.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const quillet::test::ConfigDir config;

    int result = 0;
    {
        QApplication qapp(argc, argv);
        benchmark::Initialize(&argc, argv);
        quillet::bench::RateReporter reporter({"cells_per_second"});
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        for (const std::string mode : {"upper", "proper", "lower", "sentence"})
            if (!quillet::bench::printRatio("run_" + mode, reporter.rate("BM_run_" + mode),
                                            reporter.rate("BM_direct_" + mode)))
                result = 1;
        g_session.reset();
    }
    return result;
}
