#include "calc/calc_batch.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <osl/file.hxx>
#include <osl/thread.h>

#include "calc/document_lock.h"
#include "calc/file_formats.h"
#include "calc/model.h"
#include "calc/office.h"
#include "calc/uno_text.h"
#include "host/error.h"
#include "hosting/batch.h"
#include "hosting/process.h"
#include "platform/files/atomic_write.h"

namespace quillet::calc {

namespace {

namespace css = ::com::sun::star;
using css::uno::Reference;

constexpr char kSynopsis[] =
    "Usage: quillet-calc --convert MODE [--range RANGE]... [--text START:LENGTH]\n"
    "                    [--keep-partial] [-o OUTPUT] [--office PATH] INPUT\n"
    "Changes the letter case of cells of INPUT (any spreadsheet LibreOffice Calc\n"
    "opens: .ods, .xlsx, .xls, .fods, .csv …) with the Quillet add-in registered\n"
    "for the current user, in a private LibreOffice started for the run and\n"
    "ended after it, and saves the result to OUTPUT (default: INPUT, replaced in\n"
    "one step) in the format OUTPUT's extension names.\n";

constexpr char kOwnOptions[] =
    "  --office PATH         the LibreOffice installation (or its program folder)\n"
    "                        to use; also QUILLET_OFFICE (default: the one this\n"
    "                        program was built for)\n";

constexpr char kEpilogue[] =
    "Macros in INPUT are never run and its links never updated. CSV is read and\n"
    "written as UTF-8 with commas and double quotes, whatever the locale.\n"
    "\n"
    "Exit status: 0 done; 2 usage error, unreadable input, no office, or the\n"
    "add-in not registered (register it with quillet-regsvr); 3 the add-in\n"
    "refused, nothing saved; 4 a run failed part way or the office ended during\n"
    "it (saved only with --keep-partial, and only while the office runs); 5 the\n"
    "result could not be saved, the input is untouched.\n";

// The office of the run, for the signal handler: an interrupted run must
// not leave it behind.
std::atomic<pid_t> g_officePid{-1};
volatile sig_atomic_t g_signal = 0;

void onSignal(int signal) {
    g_signal = signal;
    if (const pid_t pid = g_officePid.load(); pid > 0)
        ::kill(pid, SIGKILL);
}

std::runtime_error failure(const std::string& message) {
    return std::runtime_error(message);
}

std::string fileUrl(const std::filesystem::path& path) {
    const std::string absolute = std::filesystem::absolute(path).string();
    rtl::OUString url;
    osl::FileBase::getFileURLFromSystemPath(
        rtl::OUString(absolute.data(), sal_Int32(absolute.size()), osl_getThreadTextEncoding()),
        url);
    return rtl::OUStringToOString(url, RTL_TEXTENCODING_UTF8).getStr();
}

class CalcBatchHost final : public hosting::BatchHost {
public:
    CalcBatchHost() : m_office(std::make_unique<calc::Office>()) {
        g_officePid = m_office->pid();
        calc::Office* office = m_office.get();
        m_app =
            com::make<calc::Application>(office->context(), [office] { return office->running(); });
        m_officeStarted = std::chrono::steady_clock::now();
    }
    ~CalcBatchHost() override { close(); }

    void checkOutput(const std::filesystem::path& output,
                     const std::filesystem::path& input) override {
        m_inPlace = sameFile(output, input);
        m_outputFormat = calc::formatOf(output);
        if (!m_outputFormat && output.extension() != input.extension())
            throw failure("no spreadsheet format is known by the extension '" +
                          output.extension().string() + "'");
    }

    // Calc's loader tells no progress through the API we use.
    void open(const std::filesystem::path& input, const hosting::FileProgress&) override {
        if (::access(input.c_str(), R_OK) != 0)
            throw failure("cannot open '" + input.string() + "': " + std::strerror(errno));
        if (calc::isCsv(calc::formatOf(input)))
            checkCsv(input);
        std::filesystem::path opened = input;
        if (const auto lock = calc::readDocumentLock(input)) {
            if (calc::isStaleLockOfOurs(*lock)) {
                calc::removeDocumentLock(*lock);
            } else if (m_inPlace) {
                throw failure("cannot convert '" + input.string() +
                              "' in place: it is open in LibreOffice by " + lock->holder() +
                              " (lock file " + lock->path.filename().string() +
                              "); close it there, or save the result elsewhere with -o");
            } else {
                // Opened for editing elsewhere: ours is a copy of what is
                // on disk now, so the other office's lock stays its own.
                opened = privateCopyOf(input);
            }
        }
        // Also when the load fails: an office killed while loading left its lock.
        if (opened == input)
            m_opened = input;
        try {
            m_book = m_app->openWorkbook(opened.string());
        } catch (const host::Error& e) {
            if (officeEnded())
                throw failure("cannot open '" + input.string() +
                              "': LibreOffice ended while it was loading the file");
            throw failure("cannot open '" + input.string() +
                          "': " + hosting::forTerminal(e.description()));
        }
    }

    com::ComPtr<host::Application> application() override { return m_app; }

    void select(const std::u16string& sheet, const std::u16string& areas) override {
        com::ComPtr<calc::Worksheet> target =
            sheet.empty() ? m_book->activeWorksheet() : m_book->worksheet(sheet);
        if (!target)
            throw hosting::noSheetNamed(sheet);
        const auto range = target->Range(areas).as<calc::Range>();
        m_book->select(target, range->areas());
    }

    // The office writes the file itself, through a URL; what it wrote
    // replaces OUTPUT only once it is whole, as every save of ours does.
    void save(const std::filesystem::path& output, const hosting::FileProgress&) override {
        try {
            files::FileReplacement replacement(output);
            try {
                store(replacement.temporaryPath().string());
            } catch (const host::Error& e) {
                throw failure("cannot save '" + output.string() +
                              "': " + hosting::forTerminal(e.description()));
            }
            replacement.commit();
            // For measuring the conversion itself against other programs
            // that reach an office already running.
            if (!qEnvironmentVariableIsEmpty("QUILLET_CALC_TIMING"))
                std::fprintf(stderr,
                             "quillet-calc: %.3f s from the office's start to the saved file\n",
                             std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                           m_officeStarted)
                                 .count());
        } catch (const files::WriteError& e) {
            throw failure("cannot save '" + output.string() + "': " + e.reason());
        }
    }

    void close() noexcept override {
        if (!m_office)
            return;
        m_book = nullptr;
        try {
            m_app->closeAll();
        } catch (...) {
            // The office may be gone; it is ended below either way.
        }
        m_app = nullptr;
        g_officePid = -1;
        const std::filesystem::path profile = m_office->profile();
        m_office.reset();
        // An office that was killed (by us when interrupted, or by anyone)
        // left its lock on the input; nobody else may have taken it since.
        if (!m_opened.empty())
            if (const auto lock = calc::readDocumentLock(m_opened);
                lock && calc::isLockOfProfile(*lock, profile))
                calc::removeDocumentLock(*lock);
    }

    QString whyStopped() override {
        if (g_signal)
            return QStringLiteral("interrupted; nothing was saved");
        if (m_office && officeEnded())
            return QStringLiteral("LibreOffice ended during the run; nothing was saved");
        return {};
    }

private:
    // The run hears a killed office's pipe close before the office is a
    // zombie that waitpid reports, so an office that no longer answers has
    // ended too; it is given a moment to be reaped, not to linger.
    bool officeEnded() {
        if (!m_office->running())
            return true;
        try {
            m_app->call([&] { m_office->desktop()->getCurrentComponent(); });
            return false;
        } catch (...) {
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (m_office->running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
    }

    static bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
        std::error_code error;
        if (std::filesystem::equivalent(a, b, error))
            return true;
        return std::filesystem::absolute(a).lexically_normal() ==
               std::filesystem::absolute(b).lexically_normal();
    }

    // What quillet-sheet refuses Calc would change silently; refused alike.
    static void checkCsv(const std::filesystem::path& input) {
        std::ifstream in(input, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof())
            throw failure("cannot open '" + input.string() + "': " + std::strerror(errno));
        if (const std::string problem = calc::csvInputProblem(bytes); !problem.empty())
            throw failure("cannot open '" + input.string() +
                          "': it is not CSV text as this program reads it (" + problem + ")");
    }

    // A copy under the same name in the office's private profile, which
    // goes with the office.
    std::filesystem::path privateCopyOf(const std::filesystem::path& input) {
        const std::filesystem::path folder = m_office->profile() / "input";
        std::error_code error;
        std::filesystem::create_directory(folder, error);
        const std::filesystem::path copy = folder / input.filename();
        if (!error)
            std::filesystem::copy_file(input, copy, error);
        if (error)
            throw failure("cannot open '" + input.string() + "': " + error.message());
        return copy;
    }

    void store(const std::string& path) {
        m_app->flushWrites();
        m_app->call([&] {
            std::vector<css::beans::PropertyValue> args(1);
            args[0].Name = "Overwrite";
            args[0].Value <<= true;
            rtl::OUString filter;
            rtl::OUString options;
            if (m_outputFormat) {
                filter = rtl::OUString::createFromAscii(m_outputFormat->filter);
                options = rtl::OUString::createFromAscii(m_outputFormat->options);
            } else {
                // Another format Calc opens: written back in its own.
                for (const auto& a : m_book->model()->getArgs())
                    if (a.Name == "FilterName")
                        a.Value >>= filter;
            }
            css::beans::PropertyValue p;
            p.Name = "FilterName";
            p.Value <<= filter;
            args.push_back(p);
            if (!options.isEmpty()) {
                p.Name = "FilterOptions";
                p.Value <<= options;
                args.push_back(p);
            }
            const Reference<css::frame::XStorable> storable(m_book->model(),
                                                            css::uno::UNO_QUERY_THROW);
            storable->storeToURL(
                rtl::OUString::createFromAscii(fileUrl(path).c_str()),
                css::uno::Sequence<css::beans::PropertyValue>(args.data(), sal_Int32(args.size())));
        });
    }

    std::unique_ptr<calc::Office> m_office;
    std::chrono::steady_clock::time_point m_officeStarted;
    com::ComPtr<calc::Application> m_app;
    com::ComPtr<calc::Workbook> m_book;
    const calc::FileFormat* m_outputFormat = nullptr;
    bool m_inPlace = false;
    // The input, when the office opened it itself (and locked it).
    std::filesystem::path m_opened;
};

const hosting::BatchProgram kProgram{
    "quillet-calc", kSynopsis, kOwnOptions, kEpilogue,
    [](std::function<void(const std::u16string&)>) -> std::unique_ptr<hosting::BatchHost> {
        try {
            return std::make_unique<CalcBatchHost>();
        } catch (const calc::OfficeError& e) {
            throw failure(std::string("LibreOffice could not be started: ") + e.what());
        }
    }};

} // namespace

std::string calcUsage() {
    return hosting::batchUsage(kProgram);
}

int runCalcBatch(int argc, char** argv) {
    hosting::catchStopSignals(onSignal);

    const int status = hosting::runBatch(argc, argv, kProgram);
    if (const int signal = g_signal) {
        // Ended as the signal would have ended us, now that nothing is left.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
    return status;
}

} // namespace quillet::calc
