// quillet-sheet: the reference spreadsheet host's window.

#include <QApplication>
#include <QMessageBox>

#include <csignal>
#include <cstdio>

#include "hosting/addin_manager.h"
#include "hosting/process.h"
#include "platform/text/qstring.h"
#include "sheet/io/workbook_file.h"
#include "sheet/sheet_batch.h"
#include "sheet/window/command_line.h"
#include "sheet/window/input_steps.h"
#include "sheet/window/main_window.h"
#include "sheet/window/sample_workbook.h"

namespace {

using quillet::sheet::CommandLine;

int usageError(const QString& error) {
    std::fprintf(stderr, "quillet-sheet: %s\nTry 'quillet-sheet --help' for more information.\n",
                 quillet::hosting::forTerminal(error).c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Past a file-size limit a save then fails (EFBIG), says so and removes
    // its temporary file, instead of the signal ending the process and
    // leaving the temporary file behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // Help, version and usage errors need no display, so they are answered
    // before Qt starts.
    CommandLine line =
        quillet::sheet::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.outcome) {
    case CommandLine::Outcome::Convert:
        return quillet::sheet::runSheetBatch(argc, argv, std::move(line.batch));
    case CommandLine::Outcome::ConvertHelp:
        std::fputs(quillet::sheet::sheetBatchUsage().c_str(), stdout);
        return 0;
    case CommandLine::Outcome::Help:
        std::fputs(quillet::hosting::forTerminal(quillet::sheet::usageText()).c_str(), stdout);
        return 0;
    case CommandLine::Outcome::Version:
        std::fputs(quillet::hosting::forTerminal(quillet::sheet::versionText()).c_str(), stdout);
        return 0;
    case CommandLine::Outcome::UsageError:
        return usageError(line.error);
    case CommandLine::Outcome::Run:
        break;
    }
    const auto qapp = quillet::sheet::makeHostApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillet-sheet"));

    auto app = quillet::sheet::Application::create();
    if (!line.file.empty()) {
        // Before any window: a file that cannot be read ends the run here.
        try {
            quillet::sheet::io::openWorkbookFile(*app, line.file);
        } catch (const quillet::sheet::io::FileError& e) {
            std::fprintf(stderr, "quillet-sheet: %s\n",
                         quillet::hosting::forTerminal(e.message()).c_str());
            app->closeAll();
            return 2;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quillet-sheet: %s\n", e.what());
            app->closeAll();
            return 2;
        }
    }
    int status = 0;
    {
        quillet::sheet::MainWindow window(app);
        if (!line.empty && line.file.empty()) {
            try {
                quillet::sheet::openSampleWorkbook(window.user());
            } catch (const std::exception& e) {
                window.showMessage(QStringLiteral("The sample workbook could not be opened: %1")
                                       .arg(quillet::hosting::fromTerminal(e.what())));
            }
        }
        // An add-in that will not load is worth a box of its own, but not one
        // that stops the host: the person reads it and carries on.
        quillet::hosting::AddInManager addIns(app.get(), [&window](const std::u16string& m) {
            const QString message = quillet::text::toQString(m);
            window.showMessage(message);
            std::fprintf(stderr, "quillet-sheet: %s\n",
                         quillet::hosting::forTerminal(message).c_str());
            auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillet Sheet"),
                                        message, QMessageBox::Ok, &window);
            box->setObjectName(QStringLiteral("AddInReport"));
            box->setTextFormat(Qt::PlainText);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setModal(false);
            box->show();
        });
        window.setAddIns(&addIns);
        window.show();
        if (!line.noAddIns)
            addIns.startUp();
        status = QApplication::exec();
        // Add-ins go while the window they may live in still stands.
        addIns.shutDown();
        window.setAddIns(nullptr);
    }
    app->closeAll();
    return status;
}
