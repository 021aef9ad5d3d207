#pragma once

// A workbook for formula tests: a map of cells on a few named sheets.

#include "cells/ascii.h"
#include "cells/evaluator.h"
#include "cells/typed.h"

#include "tests/support/utf.h"

#include <map>
#include <set>
#include <string>
#include <tuple>

namespace quillet::formula::test {

class CellMap : public CellResolver {
public:
    // Sheet names compare in ASCII upper case; "" is the formula's own sheet.
    explicit CellMap(std::set<std::string> otherSheets = {"Sheet2", "My Sheet"}) {
        for (const auto& sheet : otherSheets)
            m_sheets.insert(key(quillet::test::u16(sheet)));
    }

    // `typed` as a person types it: "1", "abc", "TRUE", "#N/A", "'007".
    void set(const std::string& sheet, const std::string& cell, const std::string& typed) {
        auto ref = parseCell(quillet::test::u16(cell));
        auto content = parseAsTyped(quillet::test::u16(typed));
        m_cells[{key(quillet::test::u16(sheet)), ref->row, ref->column}] = valueOf(*content);
    }
    void set(const std::string& cell, const std::string& typed) { set("", cell, typed); }
    void setValue(const std::string& sheet, int row, int column, Value value) {
        m_cells[{key(quillet::test::u16(sheet)), row, column}] = std::move(value);
    }

    Value cellValue(const std::optional<std::u16string>& sheet, int row, int column) override {
        ++cellReads;
        auto found = m_cells.find({sheet ? key(*sheet) : u"", row, column});
        return found == m_cells.end() ? Value() : found->second;
    }
    bool sheetExists(const std::optional<std::u16string>& sheet) override {
        return !sheet || m_sheets.count(key(*sheet)) != 0;
    }
    bool isDefinedName(const std::optional<std::u16string>&, std::u16string_view name) override {
        return definedNames.count(key(std::u16string(name))) != 0;
    }

    std::set<std::u16string> definedNames; // upper case
    long long cellReads = 0;

private:
    static std::u16string key(std::u16string name) {
        for (auto& c : name)
            c = asciiUpper(c);
        return name;
    }

    std::set<std::u16string> m_sheets;
    std::map<std::tuple<std::u16string, int, int>, Value> m_cells;
};

// A value as a test table writes it: 3, "abc" (quoted), TRUE, #N/A, and
// "cannot" for a formula that is not evaluated.
inline std::string shown(const Evaluation& evaluation) {
    if (!evaluation.evaluated)
        return "cannot";
    const Value& v = evaluation.value;
    switch (v.kind()) {
    case Value::Kind::Number:
        return quillet::test::u8(numberText(v.numberValue()));
    case Value::Kind::Text:
        return std::string("\"").append(quillet::test::u8(v.textValue())).append("\"");
    case Value::Kind::Boolean:
        return v.booleanValue() ? "TRUE" : "FALSE";
    case Value::Kind::Error:
        return quillet::test::u8(errorText(v.errorValue()));
    default:
        return "<kind " + std::to_string(static_cast<int>(v.kind())) + ">";
    }
}

} // namespace quillet::formula::test
