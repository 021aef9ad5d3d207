// A dialog run on a real Calc against a direct UNO loop over the same cells.
//
// 10 000 visible constant cells of short prose in a hidden Calc document of
// a private office: once converted to upper case through OK (dialog,
// progress display, a yield after every cell, every host call through the
// adapter), once by a plain C++ UNO loop that reads and writes each cell
// through the same pipe. Prints "ratio calc_run_vs_uno_loop VALUE": the
// loop's time over the run's (bigger is better).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/table/XCell.hpp>

#include "addin/connect.h"
#include "bench/corpus.h"
#include "calc/model.h"
#include "calc/office.h"
#include "calc/uno_text.h"
#include "dialog/form1.h"
#include "engine/text.h"
#include "host/extensibility.h"
#include "platform/toolkit/toolkit.h"
#include "tests/support/config_dir.h"

namespace {

namespace calc = quillet::calc;
namespace css = ::com::sun::star;
using quillet::com::ComPtr;

constexpr int kCells = 10000;

void fill(const ComPtr<calc::Worksheet>& sheet, const std::vector<std::u16string>& texts) {
    css::uno::Sequence<css::uno::Sequence<rtl::OUString>> rows(kCells);
    for (int r = 0; r < kCells; ++r) {
        // Text as typed: the apostrophe keeps Calc from reading numbers.
        const rtl::OUString one = "'" + calc::ou(texts[std::size_t(r)]);
        rows.getArray()[r] = css::uno::Sequence<rtl::OUString>(&one, 1);
    }
    const css::uno::Reference<css::sheet::XCellRangeFormula> column(
        sheet->sheet()->getCellRangeByPosition(0, 0, 0, kCells - 1), css::uno::UNO_QUERY_THROW);
    column->setFormulaArray(rows);
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double unoLoop(const ComPtr<calc::Worksheet>& sheet) {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < kCells; ++r) {
        const css::uno::Reference<css::table::XCell> cell = sheet->sheet()->getCellByPosition(0, r);
        cell->setFormula(calc::ou(quillet::engine::upper(calc::u16(cell->getFormula()))));
    }
    return seconds(start);
}

double dialogRun(const ComPtr<calc::Application>& app, const ComPtr<calc::Workbook>& book,
                 const ComPtr<calc::Worksheet>& sheet) {
    book->select(sheet, {{1, 1, kCells, 1}});
    auto connect = quillet::addin::Connect::create();
    connect->setOfficeApp(app);
    connect->Show();
    connect->dialog()->form().find<quillet::toolkit::OptionButton>(u"Option1")->setValue(true);
    const auto start = std::chrono::steady_clock::now();
    connect->dialog()->OKButton_Click();
    const double took = seconds(start);
    const bool finished = connect->dialog()->form().visible();
    quillet::host::CustomArray custom;
    connect->OnDisconnection(quillet::host::ext_dm_UserClosed, custom);
    connect = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!finished)
        throw std::runtime_error("the run ended through its failure path");
    return took;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const quillet::test::ConfigDir config;
    int result = 0;
    try {
        QApplication qapp(argc, argv);
        calc::Office office;
        auto app = quillet::com::make<calc::Application>(office.context(),
                                                         [&office] { return office.running(); });
        auto book = app->newWorkbook();
        auto sheet = book->activeWorksheet();
        const auto texts = quillet::bench::shortTexts(kCells, 24);

        fill(sheet, texts);
        const double loop = unoLoop(sheet);
        fill(sheet, texts);
        const double run = dialogRun(app, book, sheet);
        if (sheet->Range(u"A2")->Formula() != quillet::engine::upper(texts[1]))
            throw std::runtime_error("the run did not convert the cells");
        std::printf("uno_loop %.3f s, calc_run %.3f s for %d cells\n", loop, run, kCells);
        std::printf("ratio calc_run_vs_uno_loop %.3f\n", loop / run);
        app->closeAll();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "calc_bench: %s\n", e.what());
        result = 1;
    }
    return result;
}
