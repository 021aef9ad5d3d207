// The add-in on a real Calc against what Calc and a plain UNO client do
// with the same cells.
//
// One visible office under a private X server (Xvfb and openbox, as a
// person's desktop), holding 100 000 cells of short prose text (10 columns
// by 10 000 rows) in a visible document:
//   - Calc's own Format ▸ Text ▸ UPPERCASE on them against Quillet's
//     UPPERCASE run over them, started by a click on OK (an input event, so
//     the run is one undo entry as a person's is);
//   - Calc's Undo of each;
//   - a direct C++ UNO loop that reads and writes each cell of one column
//     of 10 000 against Quillet's run over that column.
// And, headless, `quillet-calc --convert upper` of a 100 000-cell .xlsx
// against a Python UNO script that loads it, reads every cell at once,
// writes them back in upper case at once and saves it; neither counts the
// office's start.
//
// Each figure is the median of several rounds; prints
// "ratio NAME VALUE", theirs over ours (bigger is better).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QtTest/QTest>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/frame/DispatchHelper.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <osl/file.hxx>

#include "addin/connect.h"
#include "bench/corpus.h"
#include "calc/model.h"
#include "calc/office.h"
#include "calc/uno_text.h"
#include "dialog/form1.h"
#include "engine/text.h"
#include "host/extensibility.h"
#include "hosting/batch.h"
#include "hosting/input_dispatch.h"
#include "platform/toolkit/toolkit.h"
#include "tests/calc/live/live_fixture.h"
#include "tests/support/config_dir.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace calc = quillet::calc;
namespace css = ::com::sun::star;
namespace fs = std::filesystem;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY_THROW;
using quillet::com::ComPtr;

constexpr int kRows = 10000;
constexpr int kColumns = 10;
constexpr int kRounds = 5;
constexpr int kLoopRounds = 3;
constexpr int kBatchRounds = 3;

using Grid = std::vector<std::u16string>; // row by row

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double timed(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return seconds(start);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void require(bool holds, const char* what) {
    if (!holds)
        throw std::runtime_error(what);
}

Reference<css::document::XUndoManager> undoManager(const ComPtr<calc::Workbook>& book) {
    return Reference<css::document::XUndoManagerSupplier>(book->model(), UNO_QUERY_THROW)
        ->getUndoManager();
}

// Texts as they are, past the adapter, and none of it undoable.
void fill(const ComPtr<calc::Workbook>& book, const ComPtr<calc::Worksheet>& sheet,
          const Grid& texts, int columns) {
    Sequence<Sequence<Any>> rows(kRows);
    for (int r = 0; r < kRows; ++r) {
        Sequence<Any> row(columns);
        for (int c = 0; c < columns; ++c)
            row.getArray()[c] <<= calc::ou(texts[std::size_t(r * kColumns + c)]);
        rows.getArray()[r] = std::move(row);
    }
    Reference<css::sheet::XCellRangeData>(
        sheet->sheet()->getCellRangeByPosition(0, 0, columns - 1, kRows - 1), UNO_QUERY_THROW)
        ->setDataArray(rows);
    undoManager(book)->clear();
}

std::u16string cellText(const ComPtr<calc::Worksheet>& sheet, int row, int column) {
    return calc::u16(Reference<css::text::XTextRange>(
                         sheet->sheet()->getCellByPosition(column - 1, row - 1), UNO_QUERY_THROW)
                         ->getString());
}

// Whether the cells hold the texts as `expected` makes them: a few spread
// over the rectangle, the last one among them.
bool holds(const ComPtr<calc::Worksheet>& sheet, const Grid& texts, int columns,
           const std::function<std::u16string(const std::u16string&)>& expected) {
    for (int r : {1, 2, kRows / 2, kRows})
        for (int c : {1, columns})
            if (cellText(sheet, r, c) != expected(texts[std::size_t((r - 1) * kColumns + c - 1)]))
                return false;
    return true;
}

std::u16string upper(const std::u16string& text) {
    return quillet::engine::upper(text);
}

// Whether each cell of `holds` whose upper case differs holds another text.
bool changed(const ComPtr<calc::Worksheet>& sheet, const Grid& texts, int columns) {
    for (int r : {1, 2, kRows / 2, kRows})
        for (int c : {1, columns}) {
            const std::u16string& text = texts[std::size_t((r - 1) * kColumns + c - 1)];
            if (upper(text) != text && cellText(sheet, r, c) == text)
                return false;
        }
    return true;
}

std::u16string asIs(const std::u16string& text) {
    return text;
}

// Calc's own Format ▸ Text ▸ UPPERCASE on the selection, as its menu
// dispatches it.
void nativeUpper(const ComPtr<calc::Workbook>& book,
                 const Reference<css::uno::XComponentContext>& context) {
    const auto helper = css::frame::DispatchHelper::create(context);
    const Reference<css::frame::XDispatchProvider> frame(book->controller()->getFrame(),
                                                         UNO_QUERY_THROW);
    helper->executeDispatch(frame, rtl::OUString(".uno:ChangeCaseToUpper"), rtl::OUString(), 0, {});
}

// The add-in connected to the adapter, its dialog shown, UPPERCASE chosen.
class Dialog {
public:
    explicit Dialog(const ComPtr<calc::Application>& app)
        : m_connect(quillet::addin::Connect::create()) {
        m_connect->setOfficeApp(app);
        m_connect->Show();
        m_connect->dialog()
            ->form()
            .find<quillet::toolkit::OptionButton>(u"Option1")
            ->setValue(true);
    }
    ~Dialog() {
        quillet::host::CustomArray custom;
        m_connect->OnDisconnection(quillet::host::ext_dm_UserClosed, custom);
        m_connect = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A person's click on OK: back when the run has ended.
    void clickOk() {
        QWidget* ok = quillet::hosting::findDialogControl("OKButton");
        require(ok != nullptr, "the dialog has no OK button");
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
        require(m_connect->dialog()->form().visible(), "the run ended through its failure path");
    }

private:
    ComPtr<quillet::addin::Connect> m_connect;
};

double unoLoop(const ComPtr<calc::Worksheet>& sheet) {
    return timed([&] {
        for (int r = 0; r < kRows; ++r) {
            const Reference<css::table::XCell> cell = sheet->sheet()->getCellByPosition(0, r);
            cell->setFormula(calc::ou(quillet::engine::upper(calc::u16(cell->getFormula()))));
        }
    });
}

struct LiveFigures {
    double nativeUpper = 0;
    double nativeUndo = 0;
    double run = 0;
    double runUndo = 0;
    double loop = 0;
    double columnRun = 0;
};

LiveFigures measureLive(const Grid& texts) {
    const quillet::test::TempDir home;
    const calc::test::LiveDisplay display;
    calc::test::PersonsOffice office(home.path());
    const quillet::test::ConfigDir config;
    const auto live = calc::LiveOffice::attach(calc::defaultProgramFolder(), office.pipe(),
                                               std::chrono::seconds(60));
    auto app = quillet::com::make<calc::Application>(live->context(),
                                                     [&live] { return live->connected(); });
    const auto book = app->newWorkbook(true);
    const auto sheet = book->activeWorksheet();
    const calc::Areas all{{1, 1, kRows, kColumns}};
    LiveFigures figures;
    {
        Dialog dialog(app);
        std::vector<double> native, nativeUndo, run, runUndo;
        for (int round = 0; round < kRounds; ++round) {
            fill(book, sheet, texts, kColumns);
            book->select(sheet, all);
            native.push_back(timed([&] { nativeUpper(book, live->context()); }));
            // Calc's case mapping is not ours letter for letter (ß, ligatures).
            require(changed(sheet, texts, kColumns), "Calc's UPPERCASE changed nothing");
            nativeUndo.push_back(timed([&] { undoManager(book)->undo(); }));
            require(holds(sheet, texts, kColumns, asIs), "Calc's Undo left cells changed");

            book->select(sheet, all);
            run.push_back(timed([&] { dialog.clickOk(); }));
            require(holds(sheet, texts, kColumns, upper), "the run did not convert the cells");
            require(undoManager(book)->getAllUndoActionTitles().getLength() == 1,
                    "the run is not one undo entry");
            runUndo.push_back(timed([&] { undoManager(book)->undo(); }));
            require(holds(sheet, texts, kColumns, asIs), "Undo of the run left cells changed");
        }
        figures.nativeUpper = median(native);
        figures.nativeUndo = median(nativeUndo);
        figures.run = median(run);
        figures.runUndo = median(runUndo);

        std::vector<double> loop, columnRun;
        for (int round = 0; round < kLoopRounds; ++round) {
            fill(book, sheet, texts, 1);
            loop.push_back(unoLoop(sheet));
            fill(book, sheet, texts, 1);
            book->select(sheet, {{1, 1, kRows, 1}});
            columnRun.push_back(timed([&] { dialog.clickOk(); }));
            require(holds(sheet, texts, 1, upper), "the run did not convert the column");
        }
        figures.loop = median(loop);
        figures.columnRun = median(columnRun);
    }
    app->closeAll();
    return figures;
}

// The same job as `quillet-calc --convert upper`, in Python through the
// office's own UNO bridge: its time from the office answering to the saved
// file.
constexpr char kUnoScript[] = R"(import os, subprocess, sys, tempfile, time
import uno
from com.sun.star.beans import PropertyValue

def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p

soffice, source, target = sys.argv[1:4]
profile = tempfile.mkdtemp()
pipe = "quillet-bench-%d" % os.getpid()
args = [soffice, "--headless", "--invisible", "--norestore", "-env:UserInstallation=file://" + profile,
        "--accept=pipe,name=%s;urp;" % pipe]
office = subprocess.Popen(args)
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
context = None
for attempt in range(600):
    if office.poll() is not None:  # a new profile asks for a restart
        office = subprocess.Popen(args)
    try:
        context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        break
    except Exception:
        time.sleep(0.1)
desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
start = time.monotonic()
doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0, (prop("Hidden", True),))
sheet = doc.Sheets.getByIndex(0)
cursor = sheet.createCursor()
cursor.gotoStartOfUsedArea(False)
cursor.gotoEndOfUsedArea(True)
rows = cursor.getDataArray()
cursor.setDataArray(tuple(tuple(v.upper() if isinstance(v, str) else v for v in row) for row in rows))
doc.storeToURL(uno.systemPathToFileUrl(target), (prop("FilterName", "Calc MS Excel 2007 XML"),))
took = time.monotonic() - start
doc.close(True)
office.terminate()
office.wait()
print("%.6f" % took)
)";

void saveAsXlsx(const ComPtr<calc::Workbook>& book, const fs::path& path) {
    rtl::OUString url;
    const std::string name = path.string();
    osl::FileBase::getFileURLFromSystemPath(
        rtl::OUString(name.data(), sal_Int32(name.size()), RTL_TEXTENCODING_UTF8), url);
    css::beans::PropertyValue filter;
    filter.Name = "FilterName";
    filter.Value <<= rtl::OUString("Calc MS Excel 2007 XML");
    Reference<css::frame::XStorable>(book->model(), UNO_QUERY_THROW)
        ->storeToURL(url, Sequence<css::beans::PropertyValue>(&filter, 1));
}

double quilletSeconds(const std::string& stderrText) {
    const std::string mark = "quillet-calc: ";
    const auto at = stderrText.find(mark);
    require(at != std::string::npos, "quillet-calc told no timing");
    return std::stod(stderrText.substr(at + mark.size()));
}

struct BatchFigures {
    double script = 0;
    double convert = 0;
};

BatchFigures measureBatch(const Grid& texts) {
    const quillet::test::TempDir dir;
    const quillet::test::ConfigDir config;
    const fs::path input = dir.path() / "cells.xlsx";
    {
        calc::Office office;
        auto app = quillet::com::make<calc::Application>(office.context(),
                                                         [&office] { return office.running(); });
        const auto book = app->newWorkbook();
        fill(book, book->activeWorksheet(), texts, kColumns);
        saveAsXlsx(book, input);
        app->closeAll();
    }
    const auto registered =
        quillet::test::runProcess(QUILLET_REGSVR_PATH, {QUILLET_MODULE_PATH}, {});
    require(registered.exitCode == 0, "the add-in could not be registered");
    const fs::path script = dir.path() / "upper.py";
    std::ofstream(script) << kUnoScript;
    const std::string soffice = (calc::defaultProgramFolder() / "soffice.bin").string();

    std::vector<double> scriptTimes, convertTimes;
    for (int round = 0; round < kBatchRounds; ++round) {
        const fs::path theirs = dir.path() / "theirs.xlsx";
        const auto ran = quillet::test::runProcess(
            quillet::test::kPython, {script.string(), soffice, input.string(), theirs.string()},
            {});
        require(ran.exitCode == 0, "the UNO script failed");
        scriptTimes.push_back(std::stod(ran.out));

        const fs::path ours = dir.path() / "ours.xlsx";
        ::setenv("QUILLET_CALC_TIMING", "1", 1);
        const auto converted = quillet::test::runProcess(
            QUILLET_CALC_PATH, {"--convert", "upper", "-o", ours.string(), input.string()}, {});
        ::unsetenv("QUILLET_CALC_TIMING");
        require(converted.exitCode == 0, "quillet-calc --convert failed");
        convertTimes.push_back(quilletSeconds(converted.err));
    }
    return {median(scriptTimes), median(convertTimes)};
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int result = 0;
    try {
        quillet::hosting::HostApplication qapp(argc, argv);
        const Grid texts = quillet::bench::shortTexts(std::size_t(kRows * kColumns), 24);
        const LiveFigures live = measureLive(texts);
        const BatchFigures batch = measureBatch(texts);
        std::printf("medians: native_upper %.3f s, calc_run %.3f s for %d cells\n",
                    live.nativeUpper, live.run, kRows * kColumns);
        std::printf("medians: native_undo %.3f s, calc_undo %.3f s\n", live.nativeUndo,
                    live.runUndo);
        std::printf("medians: uno_loop %.3f s, calc_run %.3f s for %d cells\n", live.loop,
                    live.columnRun, kRows);
        std::printf("medians: uno_script %.3f s, quillet-calc --convert %.3f s for %d cells\n",
                    batch.script, batch.convert, kRows * kColumns);
        std::printf("ratio calc_run_vs_native_upper %.3f\n", live.nativeUpper / live.run);
        std::printf("ratio calc_undo_vs_native_undo %.3f\n", live.nativeUndo / live.runUndo);
        std::printf("ratio calc_run_vs_uno_loop %.3f\n", live.loop / live.columnRun);
        std::printf("ratio calc_batch_vs_uno_script_100k %.3f\n", batch.script / batch.convert);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "calc_bench: %s\n", e.what());
        result = 1;
    }
    return result;
}
