#pragma once

// Number formats: the text a cell shows for its value, from the format code
// a file keeps with the cell ("#,##0.00", "yyyy-mm-dd", "0%;[Red]-0%").
// Only what is shown changes; the value and the formula text never do.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cells/cell_content.h"

namespace quillet::formula {

// How a date's serial number counts days. Serial 0 falls on `epoch`
// (days since 1970-01-01); the xlsx 1900 system also counts the
// 29 February 1900 that never was, so its serials below 61 are a day off
// and serial 0 reads as 0 January 1900.
struct DateSystem {
    std::int64_t epoch = -25569; // 1899-12-30
    bool fictitiousLeapDay = true;

    static DateSystem excel1900() { return {}; }
    static DateSystem excel1904() { return {-24107, false}; }
    // An .ods file's null date: serial 0, no leap-day quirk.
    static DateSystem fromNullDate(int year, int month, int day);
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(int year, int month, int day);

struct ShownValue {
    std::u16string text;
    std::optional<std::uint32_t> colour; // 0x00BBGGRR, when the section names one

    friend bool operator==(const ShownValue&, const ShownValue&) = default;
};

// A format code taken apart once, to be applied to any number of values.
// A code this program cannot show in full is General: a cell then shows its
// plain value rather than a wrong one.
class NumberFormat {
public:
    NumberFormat(); // General
    explicit NumberFormat(std::u16string_view code);
    ~NumberFormat();
    NumberFormat(const NumberFormat&);
    NumberFormat& operator=(const NumberFormat&);
    NumberFormat(NumberFormat&&) noexcept;
    NumberFormat& operator=(NumberFormat&&) noexcept;

    bool isGeneral() const { return m_sections == nullptr; }

    // What a cell shows whose value is `shown` (a constant, or a formula's
    // value): a number through its section, a text through the text
    // section, anything else as General shows it.
    ShownValue show(const CellContent& shown, const DateSystem& dates = {}) const;

    struct Sections;

private:
    std::shared_ptr<const Sections> m_sections; // null for General
};

// The code of one of the xlsx format's built-in formats (0-22, 37-49) as a
// US-English host shows them; nullopt for any other number.
std::optional<std::u16string_view> builtinFormatCode(int id);

} // namespace quillet::formula
