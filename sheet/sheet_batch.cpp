#include "sheet/sheet_batch.h"

#include <optional>
#include <stdexcept>

#include "host/error.h"
#include "hosting/batch.h"
#include "sheet/io/workbook_file.h"
#include "sheet/model.h"
#include "sheet/undo.h"
#include "sheet/user_actions.h"

namespace quillet::sheet {

namespace {

constexpr char kSynopsis[] =
    "Usage: quillet-sheet --convert MODE [--range RANGE]... [--text START:LENGTH]\n"
    "                     [--keep-partial] [-o OUTPUT] INPUT\n"
    "Changes the letter case of cells of INPUT (.xlsx, .ods or .csv) with the Quillet\n"
    "add-in registered for the current user, without a window, and saves the\n"
    "result to OUTPUT (default: INPUT, replaced in one step).\n";

constexpr char kEpilogue[] =
    "Exit status: 0 done; 2 usage error, unreadable input or the add-in not\n"
    "registered (register it with quillet-regsvr); 3 the add-in refused, nothing\n"
    "saved; 4 a run failed part way (saved only with --keep-partial); 5 the\n"
    "result could not be saved, the input is untouched.\n";

// What the window would show in its status line, among the job's messages;
// a batch run has no Undo, so what the window says about Undo is no news here.
class StatusLine final : public sheet::ModelObserver {
public:
    explicit StatusLine(std::function<void(const std::u16string&)> report)
        : m_report(std::move(report)) {}
    void statusMessage(std::u16string_view message) override {
        if (message != UndoHistory::kStepTooLarge)
            m_report(std::u16string(message));
    }

private:
    std::function<void(const std::u16string&)> m_report;
};

class SheetBatchHost final : public hosting::BatchHost {
public:
    explicit SheetBatchHost(std::function<void(const std::u16string&)> report)
        : m_app(sheet::Application::create(
              [report](std::u16string_view m) { report(std::u16string(m)); })),
          m_user(m_app), m_report(report), m_statusLine(report) {
        m_app->addObserver(&m_statusLine);
    }
    ~SheetBatchHost() override { m_app->removeObserver(&m_statusLine); }

    void checkOutput(const std::filesystem::path& output, const std::filesystem::path&) override {
        sheet::io::formatOf(output);
    }
    void open(const std::filesystem::path& input, const hosting::FileProgress& progress) override {
        m_book = sheet::io::openWorkbookFile(*m_app, input, progress);
    }
    com::ComPtr<host::Application> application() override { return m_app; }
    // The sheet's tab first, then the cells.
    void select(const std::u16string& sheet, const std::u16string& areas) override {
        if (!sheet.empty()) {
            const auto index = m_book->findSheet(sheet);
            if (!index)
                throw hosting::noSheetNamed(sheet);
            m_book->activateSheet(*index);
        }
        m_user.select(areas);
    }
    void save(const std::filesystem::path& output, const hosting::FileProgress& progress) override {
        if (m_book->sheets().size() > 1 &&
            sheet::io::formatOf(output) == sheet::io::FileFormat::Csv)
            m_report(std::u16string(u"The CSV format holds one sheet: only the active sheet, \"")
                         .append(m_book->activeSlot().name())
                         .append(u"\", is written; the other sheets are not."));
        sheet::io::saveWorkbook(*m_book, output, progress);
    }
    void close() noexcept override {
        m_book = nullptr;
        m_app->closeAll();
    }

private:
    com::ComPtr<sheet::Application> m_app;
    sheet::UserActions m_user;
    std::function<void(const std::u16string&)> m_report;
    com::ComPtr<sheet::Workbook> m_book;
    StatusLine m_statusLine;
};

const hosting::BatchProgram& sheetProgram() {
    static const hosting::BatchProgram program{"quillet-sheet", kSynopsis, "", kEpilogue,
                                               [](std::function<void(const std::u16string&)> report)
                                                   -> std::unique_ptr<hosting::BatchHost> {
                                                   return std::make_unique<SheetBatchHost>(
                                                       std::move(report));
                                               }};
    return program;
}

} // namespace

int runSheetBatch(int argc, char** argv, hosting::BatchOptions options) {
    return hosting::runBatch(argc, argv, sheetProgram(), std::move(options));
}

std::string sheetBatchUsage() {
    return hosting::batchUsage(sheetProgram());
}

} // namespace quillet::sheet
