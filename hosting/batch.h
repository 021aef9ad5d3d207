#pragma once

// Batch mode: the case conversion a person runs in a host's window, done
// without one, through the registered add-in and its dialog. One driving for
// every host:
//
//   PROGRAM --convert MODE [--range RANGE]... [--text START:LENGTH]
//           [--keep-partial] [-o OUTPUT] INPUT
//
// The add-in is reached only through the registry and the loader, and its
// dialog only through its widgets, found by name and clicked as a person
// clicks them. What differs between hosts (their documents) is a BatchHost.

#include <QCommandLineParser>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/application.h"
#include "host/error.h"

class QWidget;

namespace quillet::hosting {

// Exit statuses of a batch run.
inline constexpr int kBatchDone = 0;
inline constexpr int kBatchUsage = 2;   // usage, unreadable input, add-in or host missing
inline constexpr int kBatchRefused = 3; // the add-in said no; nothing saved
inline constexpr int kBatchStopped = 4; // the run ended through its failure path
inline constexpr int kBatchSaveFailed = 5;

// How far a long open or save has come, from 0 to 1.
using FileProgress = std::function<void(double done)>;

// One host's documents, for the batch driving. Calls that fail throw: a
// std::exception whose what() is the message for the person (in the local
// encoding), or host::Error where a host call fails.
class BatchHost {
public:
    virtual ~BatchHost() = default;
    // Whether OUTPUT names a format the host can write (for INPUT); throws
    // if not.
    virtual void checkOutput(const std::filesystem::path& output,
                             const std::filesystem::path& input) = 0;
    // Opens INPUT as the active workbook, telling progress when it can.
    virtual void open(const std::filesystem::path& input, const FileProgress& progress) = 0;
    // The host the add-in connects to; set once open() succeeded.
    virtual com::ComPtr<host::Application> application() = 0;
    // Selects the areas ("A1:B3,C1", no sheet prefixes) on the named sheet
    // (empty: the active one) as a person would; host::Error when refused.
    virtual void select(const std::u16string& sheet, const std::u16string& areas) = 0;
    // Saves the workbook to OUTPUT, replacing it in one step; on failure
    // nothing is left at OUTPUT but what was there.
    virtual void save(const std::filesystem::path& output, const FileProgress& progress) = 0;
    // Lets go of everything; must not throw.
    virtual void close() noexcept = 0;
    // After a run stopped: why, when the host knows better than the dialog
    // (its office went away); empty otherwise.
    virtual QString whyStopped() { return {}; }
};

// What select() throws for a sheet the workbook does not have, in every
// host's batch mode the same words.
host::Error noSheetNamed(const std::u16string& sheet);

struct BatchProgram {
    const char* name; // "quillet-sheet", for messages
    // --help: the synopsis and what the program does, then the options every
    // batch mode has (batchOptionsHelp), the program's own, and the rest.
    const char* synopsis;
    const char* ownOptions;
    const char* epilogue;
    // Makes the host; reports go to the person. Throws std::exception when
    // the host cannot be had (its message is said, exit status 2).
    std::function<std::unique_ptr<BatchHost>(std::function<void(const std::u16string&)> report)>
        makeHost;
};

// The options every batch mode takes, as --help lists them.
extern const char kBatchOptionsHelp[];

// A mode of --convert and the dialog's option button for it.
struct BatchMode {
    const char* name;
    const char* option;
};

struct BatchOptions {
    const BatchMode* mode = nullptr;
    std::vector<QString> ranges;
    struct TextStretch {
        int start = 0;
        int length = 0;
    };
    std::optional<TextStretch> text;
    bool keepPartial = false;
    // As the command line spelled them: file names are bytes, and not every
    // byte string survives a trip through text.
    std::filesystem::path output;
    std::filesystem::path input;
};

// Adds the options every batch mode takes (--convert, --range, --text,
// --keep-partial, -o) to a parser.
void addBatchOptions(QCommandLineParser& parser);
// Reads them, and INPUT from the positional arguments, once the parser has
// parsed (hosting/arguments.h). Returns the error for the person, empty when
// the options are good.
QString readBatchOptions(const QCommandLineParser& parser, BatchOptions& options);

// The whole --help text of a program.
std::string batchUsage(const BatchProgram& program);

// True when the command line asks for batch mode (--convert is among the
// arguments before any "--").
bool isBatchCommand(int argc, char** argv);

// The add-in's dialog among the application's windows, and one of its
// controls by name, as the batch driving finds them: looked up afresh each
// time, since the add-in may have replaced or closed its window in between.
// Null when not there.
QWidget* findDialog();
QWidget* findDialogControl(const char* name);

// Runs the whole batch job and returns its exit status: reads the command
// line (answering --help and usage errors before anything starts), then as
// below.
int runBatch(int argc, char** argv, const BatchProgram& program);
// Runs the batch job of options already read. Starts its own QApplication
// on the offscreen platform, so none may exist yet.
int runBatch(int argc, char** argv, const BatchProgram& program, BatchOptions options);

} // namespace quillet::hosting
