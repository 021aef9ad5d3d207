#include "cells/typed.h"

#include "cells/ascii.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quillet::formula {

std::optional<double> parseNumber(std::u16string_view text) {
    while (!text.empty() && text.front() == u' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ')
        text.remove_suffix(1);

    // Check the shape here, so that from_chars only ever sees plain ASCII of
    // the one form we accept (it would also take "inf", "nan" or hex).
    std::string ascii;
    size_t i = 0;
    auto at = [&](size_t k) {
        return k < text.size() ? text[k] : u'\0';
    };
    if (at(i) == u'+' || at(i) == u'-') {
        if (at(i) == u'-')
            ascii += '-';
        ++i;
    }
    size_t digits = 0;
    while (isDigit(at(i))) {
        ascii += char(at(i++));
        ++digits;
    }
    if (at(i) == u'.') {
        ascii += '.';
        ++i;
        while (isDigit(at(i))) {
            ascii += char(at(i++));
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (at(i) == u'e' || at(i) == u'E') {
        ascii += 'e';
        ++i;
        if (at(i) == u'+' || at(i) == u'-')
            ascii += char(at(i++));
        if (!isDigit(at(i)))
            return std::nullopt;
        while (isDigit(at(i)))
            ascii += char(at(i++));
    }
    if (i != text.size())
        return std::nullopt;

    double value = 0;
    auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (ec != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value))
        return std::nullopt;
    return value == 0.0 ? 0.0 : value;
}

std::u16string numberText(double value) {
    if (!std::isfinite(value))
        return std::u16string(errorText(ErrorValue::Num));
    if (value == 0.0)
        return u"0";

    // Shortest round-trip digits, then laid out in the host's style.
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, size_t(result.ptr - buffer));
    bool negative = sci.front() == '-';
    if (negative)
        sci.remove_prefix(1);
    auto ePos = sci.find('e');
    std::string mantissa(sci.substr(0, ePos));
    int exponent = std::atoi(std::string(sci.substr(ePos + 1)).c_str());
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;

    std::string out = negative ? "-" : "";
    if (exponent >= 15 || exponent <= -7) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += exponent < 0 ? "E-" : "E+";
        int magnitude = std::abs(exponent);
        if (magnitude < 10)
            out += '0';
        out += std::to_string(magnitude);
    } else if (exponent < 0) {
        out += "0.";
        out += std::string(size_t(-exponent - 1), '0');
        out += digits;
    } else {
        size_t whole = size_t(exponent) + 1;
        if (digits.size() <= whole) {
            out += digits;
            out += std::string(whole - digits.size(), '0');
        } else {
            out += digits.substr(0, whole);
            out += '.';
            out += digits.substr(whole);
        }
    }
    return std::u16string(out.begin(), out.end());
}

namespace {

// A number, TRUE or FALSE, or an error literal, as typed; nullopt for text.
std::optional<CellContent> typedValue(std::u16string_view typed) {
    // Every number, TRUE, FALSE and error literal starts with one of these:
    // most texts are told apart at their first letter.
    static constexpr std::u16string_view kFirst = u" +-.0123456789tTfF#";
    if (typed.empty() || kFirst.find(typed.front()) == std::u16string_view::npos)
        return std::nullopt;
    if (auto number = parseNumber(typed))
        return CellContent::number(*number);
    if (equalsIgnoringAsciiCase(typed, u"TRUE"))
        return CellContent::boolean(true);
    if (equalsIgnoringAsciiCase(typed, u"FALSE"))
        return CellContent::boolean(false);
    if (auto value = parseErrorLiteral(typed))
        return CellContent::error(*value);
    return std::nullopt;
}

} // namespace

std::optional<CellContent> parseAsTyped(std::u16string_view typed, FormulaError* error) {
    if (typed.empty())
        return CellContent();
    if (typed[0] == u'\'')
        return CellContent::text(typed.substr(1));
    if (typed[0] == u'=' && typed.size() > 1) {
        auto normalised = normaliseFormula(typed, error);
        if (!normalised)
            return std::nullopt;
        return CellContent::formula(std::move(*normalised));
    }
    if (auto value = typedValue(typed))
        return value;
    return CellContent::text(typed);
}

std::u16string formulaText(const CellContent& content) {
    switch (content.kind()) {
    case CellContent::Kind::Empty:
        return u"";
    case CellContent::Kind::Number:
        return numberText(content.numberValue());
    case CellContent::Kind::Boolean:
        return content.booleanValue() ? u"TRUE" : u"FALSE";
    case CellContent::Kind::Error:
        return std::u16string(errorText(content.errorValue()));
    case CellContent::Kind::Formula:
        return std::u16string(content.textValue());
    case CellContent::Kind::Text: {
        const std::u16string_view text = content.textValue();
        // "=" alone would read back as text too, but every text starting
        // with "=" gets the apostrophe, so that one glance tells it from a formula.
        const bool plain =
            !text.empty() && text[0] != u'\'' && text[0] != u'=' && !typedValue(text);
        std::u16string out;
        out.reserve(text.size() + 1);
        if (!plain)
            out += u'\'';
        out += text;
        return out;
    }
    }
    return u"";
}

std::u16string displayText(const CellContent& content) {
    if (content.kind() == CellContent::Kind::Text)
        return std::u16string(content.textValue());
    return formulaText(content);
}

} // namespace quillet::formula
