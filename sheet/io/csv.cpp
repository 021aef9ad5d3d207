#include "sheet/io/csv.h"

#include <algorithm>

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

CsvLineBreak lineBreakOf(std::string_view spelled) {
    if (spelled == "\r\n")
        return CsvLineBreak::CrLf;
    if (spelled == "\r")
        return CsvLineBreak::Cr;
    return spelled.empty() ? CsvLineBreak::None : CsvLineBreak::Lf;
}

std::string_view spelling(CsvLineBreak lineBreak) {
    switch (lineBreak) {
    case CsvLineBreak::Lf:
        return "\n";
    case CsvLineBreak::Cr:
        return "\r";
    case CsvLineBreak::CrLf:
        return "\r\n";
    case CsvLineBreak::None:
        break;
    }
    return {};
}

std::string boundText(CsvTooLarge::Bound bound, std::size_t line) {
    return bound == CsvTooLarge::Bound::Fields
               ? "line " + std::to_string(line) + " has more fields than allowed"
               : "line " + std::to_string(line) + " is one record more than allowed";
}

} // namespace

CsvTooLarge::CsvTooLarge(Bound bound, std::size_t line)
    : CsvError(boundText(bound, line)), m_bound(bound), m_line(line) {
}

bool fieldNeedsQuotes(std::u16string_view field) {
    return field.find_first_of(u",\"\r\n") != std::u16string_view::npos;
}

CsvLayout readCsv(std::string_view bytes, const CsvBounds& bounds,
                  const std::function<void(std::vector<std::u16string>& fields)>& each) {
    CsvLayout layout;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        layout.byteOrderMark = true;
        bytes.remove_prefix(3);
    }
    bool styleKnown = false;
    layout.finalLineBreak = bytes.empty() || bytes.back() == '\n' || bytes.back() == '\r';

    std::size_t line = 1;
    std::size_t i = 0;
    std::vector<std::u16string> fields;
    const auto addField = [&](std::u16string text, bool quoted, std::size_t fieldLine) {
        if (fields.size() == bounds.fieldsPerRecord)
            throw CsvTooLarge(CsvTooLarge::Bound::Fields, fieldLine);
        if (!quoted && text.find(u'"') != std::u16string::npos)
            layout.bareWithQuotes.emplace_back(layout.quoted.size(), text);
        layout.quoted.push_back(quoted);
        fields.push_back(std::move(text));
    };
    const auto endRecord = [&](std::string_view lineBreak) {
        if (layout.lineBreaks.size() == bounds.records)
            throw CsvTooLarge(CsvTooLarge::Bound::Records, line);
        layout.lineBreaks.push_back(lineBreakOf(lineBreak));
        layout.fieldCounts.push_back(fields.size());
        each(fields);
        fields.clear();
    };
    std::string raw;
    while (i < bytes.size()) {
        // One field, starting at i.
        const std::size_t fieldLine = line;
        const bool quoted = bytes[i] == '"';
        std::string_view text;
        if (quoted) {
            raw.clear();
            ++i;
            for (;;) {
                if (i >= bytes.size())
                    malformed(fieldLine, "a quoted field is not closed");
                const char c = bytes[i++];
                if (c == '"') {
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
            text = raw;
        } else {
            const std::size_t end = bytes.find_first_of(",\r\n", i);
            text =
                bytes.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
            i = end == std::string_view::npos ? bytes.size() : end;
        }
        addField(decode(text, fieldLine), quoted, fieldLine);

        if (i >= bytes.size()) {
            endRecord({});
            break;
        }
        if (bytes[i] == ',') {
            ++i;
            if (i == bytes.size()) { // "a," at the very end: one more empty field
                addField({}, false, line);
                endRecord({});
            }
            continue;
        }
        // A line break: CRLF, LF or a lone CR.
        const std::size_t breakLength =
            bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 2 : 1;
        const std::string_view lineBreak = bytes.substr(i, breakLength);
        if (!styleKnown) {
            layout.lineBreak = lineBreak;
            styleKnown = true;
        }
        i += breakLength;
        endRecord(lineBreak);
        ++line;
    }
    return layout;
}

CsvTable parseCsv(std::string_view bytes) {
    CsvTable table;
    table.layout = readCsv(bytes, {}, [&](std::vector<std::u16string>& fields) {
        table.records.push_back(std::move(fields));
    });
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
    const std::u16string empty;
    const auto& bare = layout.bareWithQuotes;
    std::size_t first = 0; // the index of the record's first field in the source
    for (std::size_t r = 0; r < records.size(); ++r) {
        const auto& record = records[r];
        const bool inSource = r < layout.lineBreaks.size();
        const std::size_t sourceFields = inSource ? layout.fieldCounts[r] : 0;
        std::size_t count = record.size();
        if (r < layout.fieldCounts.size())
            count = std::max(count, layout.fieldCounts[r]);
        for (std::size_t f = 0; f < count; ++f) {
            if (f)
                out += ',';
            const std::u16string& field = f < record.size() ? record[f] : empty;
            const bool known = f < sourceFields && first + f < layout.quoted.size();
            if (known) {
                const std::size_t index = first + f;
                const auto kept = std::lower_bound(
                    bare.begin(), bare.end(), index,
                    [](const auto& entry, std::size_t at) { return entry.first < at; });
                // Bare as it was, though written anew it would be quoted.
                if (kept != bare.end() && kept->first == index && kept->second == field) {
                    out += quillet::text::toUtf8(field);
                    continue;
                }
            }
            appendField(out, field, known && layout.quoted[first + f]);
        }
        first += sourceFields;
        const bool last = r + 1 == records.size();
        const std::string_view lineBreak =
            inSource ? spelling(layout.lineBreaks[r]) : std::string_view();
        if (!lineBreak.empty())
            out += lineBreak;
        else if (!last || (!inSource && layout.finalLineBreak))
            out += layout.lineBreak;
    }
    return out;
}

} // namespace quillet::sheet::io
