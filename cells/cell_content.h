#pragma once

// What a cell holds, as the workbook model stores it: sixteen bytes, a
// text shared by every copy (a file's shared string stays one text however
// many cells hold it, and undo keeps a prior text without copying it).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::formula {

enum class ErrorValue : std::uint8_t { Null, Div0, Value, Ref, Name, Num, NA };

// "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A".
std::u16string_view errorText(ErrorValue error);
// The literal in any case ("#n/a"); nullopt for anything else, spaces included.
std::optional<ErrorValue> parseErrorLiteral(std::u16string_view text);

class CellContent {
public:
    enum class Kind : std::uint8_t { Empty, Number, Boolean, Error, Text, Formula };

    CellContent() = default; // Empty
    CellContent(const CellContent& other) noexcept;
    CellContent(CellContent&& other) noexcept;
    CellContent& operator=(const CellContent& other) noexcept;
    CellContent& operator=(CellContent&& other) noexcept;
    ~CellContent();

    // A cell cannot hold an infinity or a NaN: those become #NUM!, as a
    // spreadsheet shows an overflowing result. -0 is stored as 0.
    static CellContent number(double value);
    static CellContent boolean(bool value);
    static CellContent error(ErrorValue value);
    static CellContent text(std::u16string_view value);
    // `formulaText` starts with "=" and is stored as given. Text a person
    // typed goes through parseAsTyped (typed.h), which validates and
    // normalises it first; a formula read from a file may be stored as is.
    static CellContent formula(std::u16string_view formulaText);

    Kind kind() const { return m_kind; }
    bool isEmpty() const { return m_kind == Kind::Empty; }

    // Each accessor answers for its own kind only: 0, false, #N/A or an
    // empty text for any other kind.
    double numberValue() const { return m_kind == Kind::Number ? m_number : 0.0; }
    bool booleanValue() const { return m_kind == Kind::Boolean && m_boolean; }
    ErrorValue errorValue() const { return m_kind == Kind::Error ? m_error : ErrorValue::NA; }
    // The text of a Text cell, or a Formula's text with its "=". Valid as
    // long as this content (or a copy of it) lives.
    std::u16string_view textValue() const;
    // The heap memory its text takes (shared with every copy), for budgets.
    std::size_t textBytes() const;

    friend bool operator==(const CellContent& a, const CellContent& b);

private:
    struct Text;
    bool hasText() const { return m_kind == Kind::Text || m_kind == Kind::Formula; }
    void release() noexcept;
    // Moves other's content here (this holds none) and leaves other empty.
    void takeFrom(CellContent& other) noexcept;

    Kind m_kind = Kind::Empty;
    bool m_boolean = false;
    ErrorValue m_error = ErrorValue::NA;
    union {
        double m_number = 0.0;
        Text* m_text; // when hasText(); null for an empty text
    };
};

} // namespace quillet::formula
