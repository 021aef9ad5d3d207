// quillet-case: converts the letter case of text records the way a
// conversion run converts one cell.

#include "cells/proper.h"
#include "engine/case_engine.h"
#include "engine/text.h"
#include "hosting/records.h"
#include "hosting/version.h"
#include "platform/text/utf8.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using quillet::engine::CaseEngine;

constexpr int kInternalError = 1;
constexpr int kUsageError = 2;
constexpr int kWriteError = 3;
constexpr std::string_view kUsageLine = "usage: quillet-case [-0|--null] MODE\n";
constexpr std::string_view kHelp =
    "Converts the letter case of each record read from standard input and writes\n"
    "the records to standard output in the same order.\n"
    "\n"
    "MODE is one of:\n"
    "  upper     UPPERCASE\n"
    "  lower     lowercase\n"
    "  proper    Proper Case, with Mc names, contractions and 's endings repaired\n"
    "  sentence  Sentence case, with capitals for sentence starts, quotes, I, I'm,\n"
    "            Mr, Mrs and Mc names\n"
    "\n"
    "Options (before MODE):\n"
    "  -0, --null  records end with NUL instead of a line feed\n"
    "  --help      show this help\n"
    "  --version   show the version\n"
    "\n"
    "Input must be UTF-8. Each record is written once converted; at a record that\n"
    "is not UTF-8 the records before it have been written, and the message names\n"
    "the record and the byte offset.\n"
    "\n"
    "Exit status:\n"
    "  0  done (also when whoever reads the output stops reading early)\n"
    "  1  an internal error; the message says which\n"
    "  2  bad usage, or input that cannot be read or is not UTF-8\n"
    "  3  the output could not be written (a full disk, a file-size limit...)\n";

enum class Mode { Upper, Lower, Proper, Sentence };

struct Options {
    Mode mode = Mode::Upper;
    char separator = '\n';
};

// Returns 0, or the errno of the write that failed.
int tryWriteAll(int fd, std::string_view bytes) {
    // A write may take only part of the bytes: if a pipe takes 65536 of 70000, the remaining 4464
    // go round again.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            // The signal came before anything was written, so the same bytes are tried again.
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Messages are worth one try: when standard error itself fails there is
// nobody left to tell.
void say(const std::string& message) {
    tryWriteAll(STDERR_FILENO, "quillet-case: " + message + "\n");
}

// Returns only when every byte is written; otherwise the process ends here, so callers have no
// error to check. _Exit skips destructors and exit handlers, and loses no output because
// tryWriteAll bypasses the stdio buffers.
void writeOutput(std::string_view bytes) {
    const int error = tryWriteAll(STDOUT_FILENO, bytes);
    if (error == 0) {
        return;
    }
    // Whoever reads our output has gone, as `| head` does: not a failure.
    if (error == EPIPE) {
        std::_Exit(0);
    }
    say(std::string("cannot write the output: ") + std::strerror(error));
    std::_Exit(kWriteError);
}

// parseArguments relies on this not returning: after the missing MODE check it reads argv[i]
// without a further test.
[[noreturn]] void usageError(const std::string& message) {
    say(message);
    tryWriteAll(STDERR_FILENO, kUsageLine);
    std::exit(kUsageError);
}

Options parseArguments(int argc, char** argv) {
    Options options;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            writeOutput(kUsageLine);
            writeOutput(kHelp);
            std::exit(0);
        }
        if (arg == "--version") {
            writeOutput(std::string("quillet-case ") + quillet::hosting::kVersion + "\n");
            std::exit(0);
        }
        if (arg == "-0" || arg == "--null") {
            options.separator = '\0';
        } else if (arg.size() > 1 && arg.front() == '-') {
            usageError("unknown option '" + std::string(arg) + "'");
        } else {
            break;
        }
    }
    if (i == argc) {
        usageError("missing MODE (upper, lower, proper or sentence)");
    }
    const std::string_view mode = argv[i];
    if (mode == "upper") {
        options.mode = Mode::Upper;
    } else if (mode == "lower") {
        options.mode = Mode::Lower;
    } else if (mode == "proper") {
        options.mode = Mode::Proper;
    } else if (mode == "sentence") {
        options.mode = Mode::Sentence;
    } else {
        usageError("unknown mode '" + std::string(mode) +
                   "' (use upper, lower, proper or sentence)");
    }
    if (i + 1 < argc) {
        usageError("unexpected argument '" + std::string(argv[i + 1]) +
                   "' (options come before MODE)");
    }
    return options;
}

std::u16string convert(Mode mode, CaseEngine& engine, std::u16string_view text) {
    switch (mode) {
    case Mode::Upper:
        return quillet::engine::upper(text);
    case Mode::Lower:
        return quillet::engine::lower(text);
    case Mode::Proper:
        return engine.propercasefix(quillet::cells::properCase(text));
    case Mode::Sentence:
        return engine.sentencecase(quillet::engine::lower(text));
    }
    return std::u16string(text);
}

// Reads one piece of input into `records`; false at the end of the input.
bool readPiece(int fd, quillet::hosting::RecordStream& records) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            records.append(std::string_view(buffer, static_cast<std::size_t>(got)));
            return true;
        }
        if (got == 0) {
            records.finish();
            return false;
        }
        if (errno != EINTR) {
            say(std::string("cannot read input: ") + std::strerror(errno));
            std::exit(kUsageError);
        }
    }
}

// A stream filter's answer to bad input: what came before it has been
// written, and the message says where the bad bytes are.
[[noreturn]] void invalidInput(std::size_t record, std::uint64_t offset) {
    say("input is not valid UTF-8 (record " + std::to_string(record) + ", byte offset " +
        std::to_string(offset) + ")");
    std::exit(kUsageError);
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // Past a file-size limit the write fails with EFBIG and is reported,
    // instead of the signal ending the process without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    const Options options = parseArguments(argc, argv);

    try {
        CaseEngine engine;
        quillet::hosting::RecordStream records(options.separator);
        std::string output;
        std::size_t record = 0;
        bool more = true;
        while (more) {
            more = readPiece(STDIN_FILENO, records);
            while (const auto bytes = records.next()) {
                ++record;
                if (const auto bad = quillet::text::findInvalidUtf8(*bytes)) {
                    writeOutput(output);
                    invalidInput(record, records.recordOffset() + *bad);
                }
                const std::u16string text = quillet::text::decodeValidUtf8(*bytes);
                quillet::text::appendUtf8(output, convert(options.mode, engine, text));
                output.push_back(options.separator);
                if (output.size() >= (1 << 16)) {
                    writeOutput(output);
                    output.clear();
                }
            }
            // Out before waiting for more input, so a record never waits on
            // the ones after it.
            writeOutput(output);
            output.clear();
        }
    } catch (const std::exception& error) {
        say(error.what());
        return kInternalError;
    }
    return 0;
}
