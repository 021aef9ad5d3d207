#pragma once

#include <QString>

#include <filesystem>
#include <string>
#include <vector>

#include "hosting/batch.h"

namespace quillet::sheet {

// What quillet-sheet's command line asks for, read by one parser for the
// window's options and batch mode's, before Qt starts (help, version and
// usage errors need no display).
struct CommandLine {
    enum class Outcome { Run, Convert, Help, ConvertHelp, Version, UsageError };
    Outcome outcome = Outcome::Run;
    // Start with no workbook open instead of the sample workbook.
    bool empty = false;
    // Start without connecting the registered add-ins.
    bool noAddIns = false;
    // A workbook file to open instead of the sample workbook; empty for none.
    // Its bytes as given: a name that is not UTF-8 must still name the file.
    std::filesystem::path file;
    // For Convert: the batch job.
    hosting::BatchOptions batch;
    // For a usage error: what was wrong, without the program name.
    QString error;
};

// The arguments after the program name. Qt's own options (-platform,
// -style …) are passed over, for Qt to take later.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

QString usageText();
QString versionText();

} // namespace quillet::sheet
