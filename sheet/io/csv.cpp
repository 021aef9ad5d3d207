/*
 * Reads CSV bytes into records of UTF-16 text and writes records back so that unedited fields keep
 * their original spelling. Beside the decoded records, parseCsv fills a layout with the raw form
 * of the fields, the line breaks and the field counts. writeCsv matches records and fields to that
 * layout by position, copies the raw form where the text is still equal and encodes the field anew
 * where it is not. Malformed input ends parsing with a CsvError that names a line.
 */
#include "sheet/io/csv.h"

#include "platform/text/utf8.h"

namespace quillet::sheet::io {

namespace {

[[noreturn]] void malformed(std::size_t line, const std::string& what) {
    throw CsvError("line " + std::to_string(line) + ": " + what);
}

std::u16string decode(std::string_view field, std::size_t line) {
    auto text = quillet::text::fromUtf8(field);
    if (!text)
        malformed(line, "the text is not UTF-8");
    return std::move(*text);
}

} // namespace

bool fieldNeedsQuotes(std::u16string_view field) {
    return field.find_first_of(u",\"\r\n") != std::u16string_view::npos;
}

CsvTable parseCsv(std::string_view bytes) {
    CsvTable table;
    CsvLayout& layout = table.layout;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        layout.byteOrderMark = true;
        bytes.remove_prefix(3);
    }
    bool styleKnown = false;
    // Runs after the byte order mark is removed, so a file holding just the mark counts as empty.
    // Empty input counts as ending in a line break, so records added to it later end with one.
    layout.finalLineBreak = bytes.empty() || bytes.back() == '\n' || bytes.back() == '\r';

    std::size_t line = 1;
    std::size_t i = 0;
    CsvSourceRecord record;
    // The fields are copied into the table before the record is moved into the layout; the reset
    // then gives the next record a clean start.
    auto endRecord = [&](std::string_view lineBreak) {
        record.lineBreak = lineBreak;
        table.records.push_back(record.fields);
        layout.source.push_back(std::move(record));
        record = {};
    };
    while (i < bytes.size()) {
        // One field, starting at i.
        const std::size_t fieldStart = i;
        std::string raw;
        const std::size_t fieldLine = line;
        // A quote is special just at the start of a field; in a"b it is an ordinary character.
        if (bytes[i] == '"') {
            ++i;
            for (;;) {
                // Reports the line where the field opened, since by now the scan has run to the
                // end of the input.
                if (i >= bytes.size())
                    malformed(fieldLine, "a quoted field is not closed");
                const char c = bytes[i++];
                if (c == '"') {
                    // Two quotes in a row stand for one, so "a""b" decodes to a"b; a single one
                    // closes the field.
                    if (i < bytes.size() && bytes[i] == '"') {
                        raw += '"';
                        ++i;
                        continue;
                    }
                    break;
                }
                if (c == '\n')
                    ++line;
                raw += c;
            }
            if (i < bytes.size() && bytes[i] != ',' && bytes[i] != '\n' && bytes[i] != '\r')
                malformed(line, "a closing quote must be followed by a comma or a line break");
        } else {
            // On an empty line the end equals i, which gives a record with one empty field.
            const std::size_t end = bytes.find_first_of(",\r\n", i);
            raw = bytes.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
            i = end == std::string_view::npos ? bytes.size() : end;
        }
        record.fields.push_back(decode(raw, fieldLine));
        // Keeps the field as spelled, quotes included, and in step with fields so that one index
        // serves both.
        record.rawFields.emplace_back(bytes.substr(fieldStart, i - fieldStart));

        if (i >= bytes.size()) {
            endRecord({});
            break;
        }
        if (bytes[i] == ',') {
            ++i;
            // Without this the loop would end with the record still pending, and "a," would lose
            // its whole record.
            if (i == bytes.size()) { // "a," at the very end: one more empty field
                record.fields.emplace_back();
                record.rawFields.emplace_back();
                endRecord({});
            }
            continue;
        }
        // A line break: CRLF, LF or a lone CR.
        const std::size_t breakLength =
            bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 2 : 1;
        const std::string_view lineBreak = bytes.substr(i, breakLength);
        // The first line break outside quotes becomes the style for records that have no break of
        // their own.
        if (!styleKnown) {
            layout.lineBreak = lineBreak;
            styleKnown = true;
        }
        i += breakLength;
        ++line;
        endRecord(lineBreak);
    }
    for (const auto& r : table.records)
        layout.fieldCounts.push_back(r.size());
    return table;
}

namespace {

void appendField(std::string& out, const std::u16string& field, bool quote) {
    const std::string text = quillet::text::toUtf8(field);
    // Quotes are kept where the source field had them, even if the new text does not need them.
    if (!quote && !fieldNeedsQuotes(field)) {
        out += text;
        return;
    }
    out += '"';
    // Working on bytes is fine here: in UTF-8 the quote's byte never occurs inside a longer
    // character.
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

std::string writeCsv(const std::vector<std::vector<std::u16string>>& records,
                     const CsvLayout& layout) {
    std::string out;
    if (layout.byteOrderMark)
        out += "\xEF\xBB\xBF";
    const CsvSourceRecord none;
    for (std::size_t r = 0; r < records.size(); ++r) {
        const auto& record = records[r];
        const CsvSourceRecord& source = r < layout.source.size() ? layout.source[r] : none;
        std::size_t count = record.size();
        // A record that got shorter is filled up to its old width: "a,b,c" reduced to the one
        // field "a" is written as "a,,".
        if (r < layout.fieldCounts.size())
            count = std::max(count, layout.fieldCounts[r]);
        for (std::size_t f = 0; f < count; ++f) {
            if (f)
                out += ',';
            const std::u16string empty;
            const std::u16string& field = f < record.size() ? record[f] : empty;
            // Equal text is written in its original form, so a field that was quoted without need
            // stays quoted.
            if (f < source.fields.size() && source.fields[f] == field) {
                out += source.rawFields[f];
                continue;
            }
            appendField(out, field,
                        f < source.rawFields.size() && source.rawFields[f].starts_with('"'));
        }
        // A record keeps its own line break if it had one. Without one, a record that others
        // follow gets the common style, and a last record gets it just when it is new and the
        // source ended in a line break. A source whose last line had no break thus keeps that
        // ending while the record stays last.
        const bool last = r + 1 == records.size();
        if (!source.lineBreak.empty())
            out += source.lineBreak;
        else if (!last || (r >= layout.source.size() && layout.finalLineBreak))
            out += layout.lineBreak;
    }
    return out;
}

} // namespace quillet::sheet::io
