#pragma once

// Opening and saving workbooks as files: .xlsx and .ods packages and .csv
// text.
//
// An .xlsx or .ods workbook is saved by editing the package it came from:
// parts that need not change are copied byte for byte, sheets with changed
// cells are edited in place. A workbook that came from elsewhere (new, a CSV) is saved
// as a new, minimal package. A .csv holds the active sheet's shown text.
//
// Every failure throws FileError, whose message names the file and the
// problem; nothing is half done: a failed open opens no workbook, a failed
// save leaves the target file as it was.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "sheet/model.h"

namespace quillet::sheet::io {

class FileError : public std::runtime_error {
public:
    // `message` is UTF-8, shown as is.
    explicit FileError(const std::string& message) : std::runtime_error(message) {}
    std::u16string message() const;
};

enum class FileFormat { Xlsx, Ods, Csv };

// Told how far a long open or save has come, from 0 to 1, now and then.
using FileProgress = std::function<void(double done)>;

// From the file name's extension (any case): ".xlsx", ".ods", ".csv"; throws for
// any other.
FileFormat formatOf(const std::filesystem::path& path);

// Whether files of the format keep a worksheet's shapes (.xlsx does; .ods
// and .csv do not).
bool keepsShapes(FileFormat format);

// Reads the file into a new workbook named after the file, which becomes
// the active one. Throws FileError for a missing or unreadable file, one
// that is not a spreadsheet, a damaged package or malformed content.
ComPtr<Workbook> openWorkbookFile(Application& app, const std::filesystem::path& path,
                                  const FileProgress& progress = {});

// Writes the workbook to `path` atomically (a temporary file in the same
// directory, renamed over the target). On success the workbook remembers
// the file (filePath(), renamed after it) and is no longer modified, except
// for a .csv of a workbook of several sheets, which holds only the active
// one; an .xlsx written becomes the package later saves edit.
void saveWorkbook(Workbook& book, const std::filesystem::path& path,
                  const FileProgress& progress = {});
// Saves to the file it was opened from or last saved to; throws FileError
// when it has none yet (the caller asks for a name: Save As).
void saveWorkbook(Workbook& book);

// Whether closing it would lose changes.
bool isModified(const Workbook& book);

} // namespace quillet::sheet::io
