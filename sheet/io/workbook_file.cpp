#include "sheet/io/workbook_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cells/typed.h"
#include "platform/files/atomic_write.h"
#include "platform/files/read_file.h"
#include "platform/text/ascii.h"
#include "platform/text/utf8.h"
#include "sheet/io/csv.h"
#include "sheet/io/ods.h"
#include "sheet/io/read_limits.h"
#include "sheet/io/xlsx.h"
#include "sheet/io/zip_package.h"

namespace quillet::sheet::io {

namespace fs = std::filesystem;
using formula::CellContent;

namespace {

// How a CSV file was laid out, so saving it again changes only what changed.
struct CsvOrigin final : WorkbookOrigin {
    CsvLayout layout;
};

std::string quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

// The reason may be a host's message, which is a sentence already.
std::string sentence(const std::string& text) {
    return text.ends_with('.') ? text : text + ".";
}

[[noreturn]] void cannotOpen(const fs::path& path, const std::string& why) {
    throw FileError(sentence("Cannot open " + quoted(path) + ": " + why));
}

[[noreturn]] void cannotSave(const fs::path& path, const std::string& why) {
    throw FileError(sentence("Cannot save " + quoted(path) + ": " + why));
}

std::string readFile(const fs::path& path, const ReadBudget& budget) {
    try {
        return files::readRegularFile(path, [&](std::uint64_t size) {
            try {
                budget.admitPlain("the file", size);
            } catch (const LimitError& e) {
                cannotOpen(path, e.what());
            }
        });
    } catch (const files::ReadError& e) {
        cannotOpen(path, e.reason());
    }
}

std::optional<FileFormat> formatFromExtension(const fs::path& path) {
    const std::string ext = text::asciiLowered(path.extension().string());
    if (ext == ".xlsx")
        return FileFormat::Xlsx;
    if (ext == ".ods")
        return FileFormat::Ods;
    if (ext == ".csv")
        return FileFormat::Csv;
    return std::nullopt;
}

// Sheet names cannot hold []:*?/\ and have at most 31 characters.
std::u16string sheetNameFor(const fs::path& path) {
    // A stem that is not valid UTF-8 becomes empty and ends as "Sheet1" below. "Q1[draft].csv"
    // gives "Q1_draft_".
    std::u16string name = quillet::text::fromUtf8(path.stem().string()).value_or(u"");
    for (char16_t& c : name)
        if (std::u16string_view(u"[]:*?/\\").find(c) != std::u16string_view::npos)
            c = u'_';
    if (name.size() > 31)
        name.resize(31);
    return name.empty() || name.front() == u'\'' ? u"Sheet1" : name;
}

// A CSV field is a number only when that number writes back as this very
// text, so "007", "1.50" and "+1" stay text; nothing else is read as
// anything but text.
CellContent csvField(const std::u16string& field) {
    if (const auto number = formula::parseNumber(field))
        if (formula::numberText(*number) == field)
            return CellContent::number(*number);
    return CellContent::text(field);
}

ComPtr<Workbook> openCsv(Application& app, const fs::path& path, const std::string& bytes,
                         const ReadBudget& budget) {
    const std::u16string name =
        quillet::text::fromUtf8(path.filename().string()).value_or(u"Book.csv");
    ComPtr<Workbook> book = app.openWorkbook(name, sheetNameFor(path));
    auto origin = std::make_unique<CsvOrigin>();
    try {
        const auto& sheet = book->sheets().front().worksheet;
        // Each record goes into the sheet as soon as it is split, so the
        // fields are never held twice; the budget hears of every cell.
        std::uint64_t cells = 0;
        int row = 0;
        const CsvBounds bounds{std::size_t(kMaxColumn), std::size_t(kMaxRow)};
        origin->layout = readCsv(bytes, bounds, [&](std::vector<std::u16string>& fields) {
            ++row;
            cells += std::uint64_t(std::count_if(fields.begin(), fields.end(),
                                                 [](const auto& f) { return !f.empty(); }));
            budget.admitPlain("the file", bytes.size(), cells);
            for (std::size_t f = 0; f < fields.size(); ++f)
                if (!fields[f].empty())
                    sheet->loadCell({row, int(f + 1)}, csvField(fields[f]));
        });
    } catch (const CsvTooLarge& e) {
        app.closeWorkbook(book); // a failed open opens nothing
        cannotOpen(path, e.bound() == CsvTooLarge::Bound::Fields
                             ? "line " + std::to_string(e.line()) +
                                   " has more fields than a sheet has columns"
                             : "it has more rows than a sheet holds");
    } catch (const CsvError& e) {
        app.closeWorkbook(book);
        cannotOpen(path,
                   std::string("it is not CSV text as this program reads it (") + e.what() + ")");
    } catch (...) {
        app.closeWorkbook(book);
        throw;
    }
    book->setOrigin(std::move(origin));
    return book;
}

// Rebuilds the table from the cells that exist, then extends it to the lines the layout knows.
// Without a CSV origin the field counts are made up from the used range.
std::string csvBytes(const Workbook& book, const fs::path& path) {
    const auto& slot = book.activeSlot();
    if (!slot.worksheet)
        cannotSave(path, "the active sheet is a chart; only a worksheet can be saved as CSV");
    const Worksheet& sheet = *slot.worksheet;
    CsvLayout layout;
    if (const auto* origin = dynamic_cast<const CsvOrigin*>(book.origin()))
        layout = origin->layout;
    std::vector<std::vector<std::u16string>> records;
    for (const auto& entry : sheet.cells()) {
        const CellPos& p = entry.first;
        if (records.size() < std::size_t(p.row))
            records.resize(std::size_t(p.row));
        auto& record = records[std::size_t(p.row - 1)];
        // Needs a row's cells in rising column order, since resize() would cut off a field further
        // right. With cells in B and D, the record is sized to 1, gets B, is sized to 3 and gets
        // D: four fields, the first and third empty.
        record.resize(std::size_t(p.column) - 1);
        record.push_back(sheet.shownText(p));
    }
    // Blank lines at the end have no cells: with 5 field counts and the last cell in row 3, two
    // empty records are added.
    if (records.size() < layout.fieldCounts.size())
        records.resize(layout.fieldCounts.size());
    if (!dynamic_cast<const CsvOrigin*>(book.origin())) {
        // A table of its own: every line as wide as the used range.
        const Area used = sheet.usedArea();
        layout.fieldCounts.assign(records.size(), std::size_t(used.right));
    }
    return writeCsv(records, layout);
}

// The target is either as it was or complete.
void writeAtomically(const fs::path& path, const std::string& bytes) {
    try {
        files::writeFileAtomically(path, bytes);
    } catch (const files::WriteError& e) {
        cannotSave(path, e.reason());
    }
}

} // namespace

std::u16string FileError::message() const {
    // The message quotes the path, which can hold bytes that are not UTF-8; the fixed sentence
    // then takes its place.
    return quillet::text::fromUtf8(what()).value_or(u"The file cannot be used.");
}

FileFormat formatOf(const fs::path& path) {
    if (const auto format = formatFromExtension(path))
        return *format;
    throw FileError(
        quoted(path) +
        " is not a spreadsheet file: only .xlsx, .ods and .csv files are read and written.");
}

bool keepsShapes(FileFormat format) {
    return format == FileFormat::Xlsx;
}

ComPtr<Workbook> openWorkbookFile(Application& app, const fs::path& path,
                                  const FileProgress& progress) {
    const auto format = formatFromExtension(path);
    const ReadBudget budget;
    if (!format) {
        readFile(path, budget); // a missing file says so first
        cannotOpen(path, "it is not a spreadsheet file (only .xlsx, .ods and .csv are read)");
    }
    ComPtr<Workbook> book;
    const char* kind = *format == FileFormat::Ods ? ".ods" : ".xlsx";
    try {
        std::string bytes = readFile(path, budget);
        if (*format == FileFormat::Csv) {
            book = openCsv(app, path, bytes, budget);
        } else if (*format == FileFormat::Ods) {
            const std::u16string name =
                quillet::text::fromUtf8(path.filename().string()).value_or(u"Book.ods");
            book = readOds(app, std::move(bytes), name, budget);
        } else {
            const std::u16string name =
                quillet::text::fromUtf8(path.filename().string()).value_or(u"Book.xlsx");
            book = readXlsx(app, std::move(bytes), name, budget, progress);
        }
    } catch (const ZipError& e) {
        cannotOpen(path, std::string("it is not an ") + kind +
                             " package, or the package is damaged (" + e.what() + ")");
    } catch (const XlsxError& e) {
        cannotOpen(path, e.what());
    } catch (const OdsError& e) {
        cannotOpen(path, e.what());
    } catch (const LimitError& e) {
        cannotOpen(path, e.what());
    } catch (const std::bad_alloc&) {
        cannotOpen(path, "there is not enough memory to read it");
    }
    book->setFilePath(path.string());
    book->setModified(false);
    app.finishOpening(book);
    return book;
}

void saveWorkbook(Workbook& book, const fs::path& path, const FileProgress& progress) {
    const FileFormat format = formatFromExtension(path).value_or(FileFormat::Xlsx);
    if (!formatFromExtension(path))
        cannotSave(path, "only .xlsx, .ods and .csv files can be written");
    std::string bytes;
    try {
        bytes = format == FileFormat::Csv   ? csvBytes(book, path)
                : format == FileFormat::Ods ? writeOds(book)
                                            : writeXlsx(book, progress);
    } catch (const XlsxError& e) {
        cannotSave(path, e.what());
    } catch (const OdsError& e) {
        cannotSave(path, e.what());
    } catch (const ZipError& e) {
        cannotSave(path, std::string("the package cannot be written (") + e.what() + ")");
    } catch (const LimitError& e) {
        cannotSave(path, e.what());
    } catch (const std::bad_alloc&) {
        cannotSave(path, "there is not enough memory to write it; the file is as it was");
    }
    writeAtomically(path, bytes);

    if (format != FileFormat::Csv) {
        // The file just written is what the next save edits.
        std::unique_ptr<WorkbookOrigin> origin;
        try {
            if (format == FileFormat::Xlsx) {
                auto xlsx = readOrigin(bytes);
                recordLayout(*xlsx, book);
                origin = std::move(xlsx);
            } else {
                auto ods = readOdsOrigin(bytes);
                recordLayout(*ods, book);
                origin = std::move(ods);
            }
        } catch (const std::bad_alloc&) {
            cannotSave(path, "there is not enough memory to keep it open after writing it");
        } catch (const std::exception& e) {
            cannotSave(path,
                       std::string("the written package does not read back (") + e.what() + ")");
        }
        for (const auto& slot : book.sheets())
            if (slot.worksheet)
                slot.worksheet->clearChangedCells();
        book.setOrigin(std::move(origin));
    } else if (!book.origin() || dynamic_cast<const CsvOrigin*>(book.origin())) {
        // A package origin stays: its changed cells still await a save to it.
        auto origin = std::make_unique<CsvOrigin>();
        origin->layout = parseCsv(bytes).layout;
        book.setOrigin(std::move(origin));
    }
    book.setFilePath(path.string());
    if (auto name = quillet::text::fromUtf8(path.filename().string()); name && *name != book.name())
        book.rename(*name);
    // A CSV holds the active sheet alone: the others are in no file yet.
    book.setModified(format == FileFormat::Csv && book.sheets().size() > 1);
}

void saveWorkbook(Workbook& book) {
    if (book.filePath().empty())
        throw FileError("\"" + quillet::text::toUtf8(book.name()) +
                        "\" has not been saved yet: it needs a file name (Save As).");
    saveWorkbook(book, book.filePath());
}

bool isModified(const Workbook& book) {
    return book.isModified();
}

} // namespace quillet::sheet::io
