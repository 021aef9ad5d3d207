#pragma once

// What a cell holds, as the workbook model stores it.

#include <optional>
#include <string>
#include <string_view>

namespace quillet::formula {

enum class ErrorValue { Null, Div0, Value, Ref, Name, Num, NA };

// "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A".
std::u16string_view errorText(ErrorValue error);
// The literal in any case ("#n/a"); nullopt for anything else, spaces included.
std::optional<ErrorValue> parseErrorLiteral(std::u16string_view text);

class CellContent {
public:
    enum class Kind { Empty, Number, Boolean, Error, Text, Formula };

    CellContent() = default; // Empty

    // A cell cannot hold an infinity or a NaN: those become #NUM!, as a
    // spreadsheet shows an overflowing result. -0 is stored as 0.
    static CellContent number(double value);
    static CellContent boolean(bool value);
    static CellContent error(ErrorValue value);
    static CellContent text(std::u16string value);
    // `formulaText` starts with "=" and is stored as given. Text a person
    // typed goes through parseAsTyped (typed.h), which validates and
    // normalises it first; a formula read from a file may be stored as is.
    static CellContent formula(std::u16string formulaText);

    Kind kind() const { return m_kind; }
    bool isEmpty() const { return m_kind == Kind::Empty; }

    // Each accessor answers for its own kind only: 0, false, #N/A or an
    // empty text for any other kind.
    double numberValue() const { return m_kind == Kind::Number ? m_number : 0.0; }
    bool booleanValue() const { return m_kind == Kind::Boolean && m_boolean; }
    ErrorValue errorValue() const { return m_kind == Kind::Error ? m_error : ErrorValue::NA; }
    // The text of a Text cell, or a Formula's text with its "=".
    const std::u16string& textValue() const;

    friend bool operator==(const CellContent& a, const CellContent& b);

private:
    Kind m_kind = Kind::Empty;
    double m_number = 0.0;
    bool m_boolean = false;
    ErrorValue m_error = ErrorValue::NA;
    std::u16string m_text;
};

} // namespace quillet::formula
