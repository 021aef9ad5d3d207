#include "cells/number_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "cells/typed.h"

namespace quillet::formula {

namespace {

// ---- the code, taken apart ---------------------------------------------------

enum class Tok : std::uint8_t {
    Literal,
    Digit, // 0 # ?, sorted into parts after the section is read
    Point,
    Comma,
    Percent,
    Slash,
    Exponent, // E+ or E-
    Text,     // @
    General,
    Year,
    Month,
    Day,
    Hour,
    Minute,
    Second,
    SubSecond, // .0 .00 .000 after seconds
    ElapsedHour,
    ElapsedMinute,
    ElapsedSecond,
    AmPm,
    DateLetter, // m or mm, month or minute by its neighbours
};

// Where a digit placeholder stands.
enum class Part : std::uint8_t { None, Integer, Fraction, Exponent, Numerator, Denominator };

struct Piece {
    Tok kind;
    std::u16string text; // a literal's text; the placeholder character
    int count = 0;       // letters of a date token; E+ (1) or E- (0)
    Part part = Part::None;
};

struct Condition {
    enum class Op : std::uint8_t { Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };
    Op op;
    double bound;

    bool holds(double v) const {
        switch (op) {
        case Op::Less:
            return v < bound;
        case Op::LessEqual:
            return v <= bound;
        case Op::Greater:
            return v > bound;
        case Op::GreaterEqual:
            return v >= bound;
        case Op::Equal:
            return v == bound;
        case Op::NotEqual:
            return v != bound;
        }
        return false;
    }
};

struct Section {
    std::vector<Piece> tokens;
    std::optional<Condition> condition;
    std::optional<std::uint32_t> colour;
    bool date = false;
    bool text = false; // holds @
    bool general = false;
    bool grouping = false;
    bool fraction = false;
    int percent = 0;
    int thousands = 0; // trailing commas: each divides by 1000
    int fixedDenominator = 0;
    bool twelveHour = false;
    int subSecondDigits = 0;
};

constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return r | (g << 8) | (b << 16);
}

char16_t lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

bool startsNoCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

std::optional<double> parseBound(std::u16string_view text) {
    std::string ascii;
    for (char16_t c : text) {
        if (c > 0x7f)
            return std::nullopt;
        ascii += char(c);
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    if (ec != std::errc() || end != ascii.data() + ascii.size() || ascii.empty())
        return std::nullopt;
    return v;
}

// Thrown inside the parser for anything it cannot show: the whole code is
// then General.
struct Unsupported {};

class SectionParser {
public:
    explicit SectionParser(std::u16string_view code) : m_code(code) {}

    Section parse() {
        while (m_at < m_code.size())
            step();
        classify();
        return std::move(m_section);
    }

private:
    void literal(std::u16string text) {
        if (!tokens().empty() && tokens().back().kind == Tok::Literal)
            tokens().back().text += text;
        else
            tokens().push_back({Tok::Literal, std::move(text)});
    }
    std::vector<Piece>& tokens() { return m_section.tokens; }
    void push(Tok kind, std::u16string text = {}, int count = 0) {
        tokens().push_back({kind, std::move(text), count});
    }

    void step() {
        const char16_t c = m_code[m_at];
        const std::u16string_view rest = m_code.substr(m_at);
        switch (c) {
        case u'"': {
            const auto end = m_code.find(u'"', m_at + 1);
            if (end == std::u16string_view::npos)
                throw Unsupported();
            literal(std::u16string(m_code.substr(m_at + 1, end - m_at - 1)));
            m_at = end + 1;
            return;
        }
        case u'\\':
        case u'_':
        case u'*':
            if (m_at + 1 >= m_code.size())
                throw Unsupported();
            // `_x` leaves the room of an x, shown here as a space; a `*x`
            // fill has no width to fill in a text.
            if (c == u'\\')
                literal(std::u16string(1, m_code[m_at + 1]));
            else if (c == u'_')
                literal(u" ");
            m_at += 2;
            return;
        case u'[':
            bracket();
            return;
        case u'0':
        case u'#':
        case u'?':
            push(Tok::Digit, std::u16string(1, c));
            ++m_at;
            return;
        case u'.':
            push(Tok::Point);
            ++m_at;
            return;
        case u',':
            push(Tok::Comma);
            ++m_at;
            return;
        case u'%':
            push(Tok::Percent);
            ++m_at;
            return;
        case u'/':
            push(Tok::Slash);
            ++m_at;
            return;
        case u'@':
            push(Tok::Text);
            ++m_at;
            return;
        default:
            break;
        }
        if ((c == u'E' || c == u'e') && rest.size() >= 2 && (rest[1] == u'+' || rest[1] == u'-')) {
            push(Tok::Exponent, {}, rest[1] == u'+' ? 1 : 0);
            m_at += 2;
            return;
        }
        if (startsNoCase(rest, u"General")) {
            push(Tok::General);
            m_at += 7;
            return;
        }
        if (startsNoCase(rest, u"AM/PM")) {
            push(Tok::AmPm, std::u16string(rest.substr(0, 5)), 5);
            m_at += 5;
            return;
        }
        if (startsNoCase(rest, u"A/P")) {
            push(Tok::AmPm, std::u16string(rest.substr(0, 3)), 3);
            m_at += 3;
            return;
        }
        const char16_t l = lower(c);
        if (l == u'y' || l == u'm' || l == u'd' || l == u'h' || l == u's') {
            std::size_t n = 0;
            while (m_at + n < m_code.size() && lower(m_code[m_at + n]) == l)
                ++n;
            const Tok kind = l == u'y'   ? Tok::Year
                             : l == u'm' ? Tok::DateLetter
                             : l == u'd' ? Tok::Day
                             : l == u'h' ? Tok::Hour
                                         : Tok::Second;
            push(kind, {}, int(n));
            m_at += n;
            return;
        }
        if (c >= u'1' && c <= u'9') {
            // Only a fraction's fixed denominator ("?/8") is written in digits.
            std::size_t n = 0;
            while (m_at + n < m_code.size() && m_code[m_at + n] >= u'0' && m_code[m_at + n] <= u'9')
                ++n;
            if (tokens().empty() || tokens().back().kind != Tok::Slash)
                throw Unsupported();
            const auto digits = m_code.substr(m_at, n);
            m_section.fixedDenominator = int(*parseBound(digits));
            m_at += n;
            return;
        }
        static constexpr std::u16string_view kPlain = u"$-+()/:!^&'~{}<>= ";
        if (c > 0x7f || kPlain.find(c) != std::u16string_view::npos) {
            literal(std::u16string(1, c));
            ++m_at;
            return;
        }
        throw Unsupported();
    }

    void bracket() {
        const auto end = m_code.find(u']', m_at);
        if (end == std::u16string_view::npos)
            throw Unsupported();
        const std::u16string_view inside = m_code.substr(m_at + 1, end - m_at - 1);
        m_at = end + 1;
        if (inside.empty())
            throw Unsupported();
        static constexpr std::array<std::pair<std::u16string_view, std::uint32_t>, 8> kColours{{
            {u"black", rgb(0, 0, 0)},
            {u"white", rgb(255, 255, 255)},
            {u"red", rgb(255, 0, 0)},
            {u"green", rgb(0, 255, 0)},
            {u"blue", rgb(0, 0, 255)},
            {u"yellow", rgb(255, 255, 0)},
            {u"magenta", rgb(255, 0, 255)},
            {u"cyan", rgb(0, 255, 255)},
        }};
        for (const auto& [name, colour] : kColours)
            if (equalsNoCase(inside, name)) {
                m_section.colour = colour;
                return;
            }
        if (startsNoCase(inside, u"color")) {
            // The first eight of the palette are the named ones, in this
            // order; the others need the workbook's palette, which only
            // changes the colour, never the text.
            const auto n = parseBound(inside.substr(5));
            if (!n || *n < 1 || *n > 56 || *n != std::floor(*n))
                throw Unsupported();
            if (*n <= 8)
                m_section.colour = kColours[std::size_t(*n - 1)].second;
            return;
        }
        if (inside[0] == u'<' || inside[0] == u'>' || inside[0] == u'=') {
            condition(inside);
            return;
        }
        if (inside[0] == u'$') {
            // [$€-407]: a currency text, then a locale, which does not change
            // how the digits are laid out.
            const std::u16string_view body = inside.substr(1);
            const auto dash = body.find(u'-');
            // An F-series locale asks for the system's own long date or
            // time, and the code that follows is that format written out.
            literal(std::u16string(body.substr(0, dash)));
            return;
        }
        const char16_t l = lower(inside[0]);
        if ((l == u'h' || l == u'm' || l == u's') &&
            std::all_of(inside.begin(), inside.end(), [&](char16_t c) { return lower(c) == l; })) {
            push(l == u'h'   ? Tok::ElapsedHour
                 : l == u'm' ? Tok::ElapsedMinute
                             : Tok::ElapsedSecond,
                 {}, int(inside.size()));
            return;
        }
        throw Unsupported();
    }

    void condition(std::u16string_view inside) {
        using Op = Condition::Op;
        Op op;
        std::size_t n = 1;
        if (startsNoCase(inside, u"<=")) {
            op = Op::LessEqual, n = 2;
        } else if (startsNoCase(inside, u">=")) {
            op = Op::GreaterEqual, n = 2;
        } else if (startsNoCase(inside, u"<>")) {
            op = Op::NotEqual, n = 2;
        } else if (inside[0] == u'<') {
            op = Op::Less;
        } else if (inside[0] == u'>') {
            op = Op::Greater;
        } else {
            op = Op::Equal;
        }
        const auto bound = parseBound(inside.substr(n));
        if (!bound || m_section.condition)
            throw Unsupported();
        m_section.condition = Condition{op, *bound};
    }

    // What each token means depends on the whole section: a date's "m" on
    // its neighbours, a comma on where it stands among the digits.
    void classify() {
        auto& t = tokens();
        auto is = [&](Tok k) {
            return std::any_of(t.begin(), t.end(), [k](const Piece& x) { return x.kind == k; });
        };
        for (const Piece& x : t)
            if (x.kind >= Tok::Year)
                m_section.date = true;
        m_section.text = is(Tok::Text);
        m_section.general = is(Tok::General);
        if (m_section.date)
            classifyDate();
        else
            classifyNumber();
    }

    void classifyDate() {
        auto& t = tokens();
        // The time tokens before and after each token, literals skipped.
        auto neighbour = [&](std::size_t i, int direction) -> const Piece* {
            for (std::ptrdiff_t k = std::ptrdiff_t(i) + direction;
                 k >= 0 && k < std::ptrdiff_t(t.size()); k += direction)
                if (t[std::size_t(k)].kind != Tok::Literal &&
                    t[std::size_t(k)].kind != Tok::Comma && t[std::size_t(k)].kind != Tok::Point &&
                    t[std::size_t(k)].kind != Tok::Slash)
                    return &t[std::size_t(k)];
            return nullptr;
        };
        std::vector<Piece> out;
        for (std::size_t i = 0; i < t.size(); ++i) {
            Piece x = t[i];
            switch (x.kind) {
            case Tok::DateLetter: {
                const Piece* before = neighbour(i, -1);
                const Piece* after = neighbour(i, +1);
                const bool minute =
                    x.count <= 2 &&
                    ((before && (before->kind == Tok::Hour || before->kind == Tok::ElapsedHour)) ||
                     (after && (after->kind == Tok::Second || after->kind == Tok::ElapsedSecond)));
                x.kind = minute ? Tok::Minute : Tok::Month;
                break;
            }
            case Tok::Point:
                // ".00" after the seconds is their fraction; any other point
                // is a date's separator.
                if (i + 1 < t.size() && t[i + 1].kind == Tok::Digit && t[i + 1].text == u"0" &&
                    !out.empty() &&
                    (out.back().kind == Tok::Second || out.back().kind == Tok::ElapsedSecond)) {
                    int n = 0;
                    while (i + 1 < t.size() && t[i + 1].kind == Tok::Digit &&
                           t[i + 1].text == u"0") {
                        ++n;
                        ++i;
                    }
                    if (n > 3)
                        throw Unsupported();
                    x = {Tok::SubSecond, {}, n};
                    m_section.subSecondDigits = std::max(m_section.subSecondDigits, n);
                } else {
                    x = {Tok::Literal, u"."};
                }
                break;
            case Tok::Comma:
                x = {Tok::Literal, u","};
                break;
            case Tok::Slash:
                x = {Tok::Literal, u"/"};
                break;
            case Tok::AmPm:
                m_section.twelveHour = true;
                break;
            case Tok::Literal:
            case Tok::Year:
            case Tok::Day:
            case Tok::Hour:
            case Tok::Second:
            case Tok::ElapsedHour:
            case Tok::ElapsedMinute:
            case Tok::ElapsedSecond:
                break;
            default:
                throw Unsupported(); // digits, percent, text or General among dates
            }
            if (x.kind == Tok::Literal && !out.empty() && out.back().kind == Tok::Literal)
                out.back().text += x.text;
            else
                out.push_back(std::move(x));
        }
        t = std::move(out);
    }

    void classifyNumber() {
        auto& t = tokens();
        if (m_section.general && std::any_of(t.begin(), t.end(), [](const Piece& x) {
                return x.kind == Tok::Digit || x.kind == Tok::Point || x.kind == Tok::Exponent;
            }))
            throw Unsupported();
        const auto slash =
            std::find_if(t.begin(), t.end(), [](const Piece& x) { return x.kind == Tok::Slash; });
        const bool digitBefore =
            slash != t.begin() && slash != t.end() && std::prev(slash)->kind == Tok::Digit;
        const bool digitAfter =
            slash != t.end() &&
            ((std::next(slash) != t.end() && std::next(slash)->kind == Tok::Digit) ||
             m_section.fixedDenominator > 0);
        m_section.fraction = digitBefore && digitAfter;
        if (m_section.fixedDenominator > 0 && !m_section.fraction)
            throw Unsupported();
        if (m_section.fraction)
            classifyFraction(std::size_t(slash - t.begin()));
        else
            classifyDecimal();
        // Commas: between integer digits they group by thousands; after the
        // last digit they scale; anywhere else they are text.
        std::vector<Piece> out;
        for (std::size_t i = 0; i < t.size(); ++i) {
            Piece x = t[i];
            if (x.kind == Tok::Comma) {
                const bool after = !out.empty() &&
                                   (out.back().kind == Tok::Digit || out.back().kind == Tok::Point);
                std::size_t k = i;
                while (k < t.size() && t[k].kind == Tok::Comma)
                    ++k;
                const bool beforeDigit = k < t.size() && t[k].kind == Tok::Digit;
                if (after && beforeDigit && out.back().part == Part::Integer &&
                    t[k].part == Part::Integer) {
                    m_section.grouping = true;
                    i = k - 1;
                    continue;
                }
                if (after && !beforeDigit) {
                    m_section.thousands += int(k - i);
                    i = k - 1;
                    continue;
                }
                x = {Tok::Literal, u","};
            } else if (x.kind == Tok::Percent) {
                ++m_section.percent;
                x = {Tok::Literal, u"%"};
            } else if (x.kind == Tok::Slash && !m_section.fraction) {
                x = {Tok::Literal, u"/"};
            }
            if (x.kind == Tok::Literal && !out.empty() && out.back().kind == Tok::Literal)
                out.back().text += x.text;
            else
                out.push_back(std::move(x));
        }
        t = std::move(out);
    }

    void classifyDecimal() {
        Part part = Part::Integer;
        for (Piece& x : tokens()) {
            if (x.kind == Tok::Point) {
                if (part != Part::Integer)
                    throw Unsupported();
                part = Part::Fraction;
            } else if (x.kind == Tok::Exponent) {
                if (part == Part::Exponent)
                    throw Unsupported();
                part = Part::Exponent;
            } else if (x.kind == Tok::Digit) {
                x.part = part;
            }
        }
        const auto& t = tokens();
        const auto exponent = std::find_if(t.begin(), t.end(),
                                           [](const Piece& x) { return x.kind == Tok::Exponent; });
        if (exponent != t.end() &&
            std::none_of(exponent, t.end(), [](const Piece& x) { return x.kind == Tok::Digit; }))
            throw Unsupported();
    }

    // "# ??/??": the digits right before the slash are the numerator, any
    // earlier ones the whole part, those after it the denominator.
    void classifyFraction(std::size_t slash) {
        auto& t = tokens();
        if (std::any_of(t.begin(), t.end(), [](const Piece& x) {
                return x.kind == Tok::Point || x.kind == Tok::Exponent;
            }))
            throw Unsupported();
        std::size_t i = slash;
        while (i > 0 && t[i - 1].kind == Tok::Digit)
            t[--i].part = Part::Numerator;
        for (std::size_t k = 0; k < i; ++k)
            if (t[k].kind == Tok::Digit)
                t[k].part = Part::Integer;
        int denominatorDigits = 0;
        for (std::size_t k = slash + 1; k < t.size(); ++k) {
            if (t[k].kind != Tok::Digit)
                continue;
            const bool adjoining = k == slash + 1 || t[k - 1].part == Part::Denominator;
            if (m_section.fixedDenominator > 0 || !adjoining)
                throw Unsupported();
            t[k].part = Part::Denominator;
            ++denominatorDigits;
        }
        if (denominatorDigits > 4)
            throw Unsupported();
    }

    std::u16string_view m_code;
    std::size_t m_at = 0;
    Section m_section;
};

std::vector<std::u16string_view> splitSections(std::u16string_view code) {
    std::vector<std::u16string_view> out;
    std::size_t start = 0;
    bool quoted = false;
    bool bracketed = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char16_t c = code[i];
        if (quoted) {
            quoted = c != u'"';
        } else if (bracketed) {
            bracketed = c != u']';
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'[') {
            bracketed = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u';') {
            out.push_back(code.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(code.substr(start));
    return out;
}

// ---- decimal digits ----------------------------------------------------------

// A non-negative number as decimal digits: 0.d1d2d3… × 10^point, without
// leading or trailing zeros; no digits for zero.
struct Decimal {
    std::string digits;
    int point = 0;

    bool isZero() const { return digits.empty(); }
};

void trim(Decimal& d) {
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty())
        d.point = 0;
}

// A spreadsheet shows at most 15 significant digits: 0.1 + 0.2 shows 0.3.
Decimal decimalOf(double v) {
    Decimal d;
    if (v == 0)
        return d;
    char buffer[32];
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, 14);
    const std::string_view s(buffer, std::size_t(r.ptr - buffer));
    const auto e = s.find('e');
    for (char c : s.substr(0, e))
        if (c != '.')
            d.digits += c;
    int exponent = 0;
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exponent);
    d.point = exponent + 1;
    trim(d);
    return d;
}

// Display rounding as spreadsheets show it: half away from zero at the last
// digit shown, on the decimal digits, so 2.675 with two decimals shows 2.68.
Decimal rounded(Decimal d, int decimals) {
    const int keep = d.point + decimals;
    if (d.isZero() || keep >= int(d.digits.size()))
        return d;
    if (keep < 0)
        return {};
    const bool up = d.digits[std::size_t(keep)] >= '5';
    d.digits.resize(std::size_t(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[std::size_t(i)] == '9')
            d.digits[std::size_t(i--)] = '0';
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.point;
        } else {
            ++d.digits[std::size_t(i)];
        }
    }
    trim(d);
    return d;
}

std::string integerDigits(const Decimal& d) {
    if (d.point <= 0)
        return {};
    std::string out = d.digits.substr(0, std::size_t(std::min<int>(d.point, int(d.digits.size()))));
    out.append(std::size_t(d.point) - out.size(), '0');
    return out;
}

std::string fractionDigits(const Decimal& d, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        const int at = d.point + i;
        out += at >= 0 && at < int(d.digits.size()) ? d.digits[std::size_t(at)] : '0';
    }
    return out;
}

std::u16string widen(std::string_view s) {
    return std::u16string(s.begin(), s.end());
}

// Integer digits laid out on their placeholders, one text a placeholder:
// right-aligned, digits beyond the placeholders on the first one; where a
// digit is missing "0" shows a zero, "?" a space and "#" nothing.
std::vector<std::u16string> layInteger(std::string_view digits,
                                       const std::vector<char16_t>& placeholders, bool grouping) {
    const std::size_t n = placeholders.size(), len = digits.size();
    std::vector<std::u16string> out(n);
    auto emit = [&](std::u16string& to, char16_t digit, std::size_t fromRight) {
        to += digit;
        if (grouping && fromRight > 0 && fromRight % 3 == 0)
            to += u',';
    };
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t fromRight = n - 1 - j;
        if (j == 0)
            for (std::size_t k = 0; k + n < len; ++k)
                emit(out[0], char16_t(digits[k]), len - 1 - k);
        if (fromRight < len)
            emit(out[j], char16_t(digits[len - 1 - fromRight]), fromRight);
        else if (placeholders[j] == u'0')
            emit(out[j], u'0', fromRight);
        else if (placeholders[j] == u'?')
            out[j].assign(1, u' ');
    }
    return out;
}

// Decimals on their placeholders: trailing zeros go for "#", become spaces
// for "?".
std::vector<std::u16string> layFraction(std::string digits,
                                        const std::vector<char16_t>& placeholders) {
    std::vector<std::u16string> out(placeholders.size());
    bool trailing = true;
    for (std::size_t j = placeholders.size(); j-- > 0;) {
        const char d = digits[j];
        if (trailing && d == '0' && placeholders[j] != u'0') {
            out[j].assign(placeholders[j] == u'?' ? 1 : 0, u' ');
            continue;
        }
        trailing = false;
        out[j] = char16_t(d);
    }
    return out;
}

// ---- numbers -----------------------------------------------------------------

std::vector<char16_t> placeholdersOf(const Section& s, Part part) {
    std::vector<char16_t> out;
    for (const Piece& t : s.tokens)
        if (t.kind == Tok::Digit && t.part == part)
            out.push_back(t.text[0]);
    return out;
}

// The best fraction for f in [0, 1) (or beyond, without a whole part) with a
// denominator of at most `largest`.
std::pair<long long, long long> nearestFraction(double f, long long largest) {
    long long bestN = 0, bestD = 1;
    double bestError = std::abs(f);
    for (long long d = 1; d <= largest; ++d) {
        const long long n = static_cast<long long>(std::floor(f * double(d) + 0.5));
        const double error = std::abs(f - double(n) / double(d));
        if (error < bestError) {
            bestN = n, bestD = d, bestError = error;
        }
    }
    return {bestN, bestD};
}

std::u16string showNumber(const Section& s, double v, bool sign) {
    const bool negative = sign && v < 0;
    double a = std::abs(v);
    for (int i = 0; i < s.percent; ++i)
        a *= 100;
    for (int i = 0; i < s.thousands; ++i)
        a /= 1000;

    const auto integerPlaces = placeholdersOf(s, Part::Integer);
    const auto fractionPlaces = placeholdersOf(s, Part::Fraction);
    const auto exponentPlaces = placeholdersOf(s, Part::Exponent);
    std::vector<std::u16string> integerOut, fractionOut, exponentOut, numeratorOut, denominatorOut;
    std::u16string exponentSign;
    std::u16string leadingDigits; // whole digits a format without integer places still shows
    bool hasExponent = false;
    for (const Piece& t : s.tokens)
        if (t.kind == Tok::Exponent)
            hasExponent = true;

    if (s.fraction) {
        const auto numeratorPlaces = placeholdersOf(s, Part::Numerator);
        const auto denominatorPlaces = placeholdersOf(s, Part::Denominator);
        const bool whole = !integerPlaces.empty();
        double ip = whole ? std::floor(a) : 0;
        const double f = a - ip;
        long long n = 0, d = 1;
        if (s.fixedDenominator > 0) {
            d = s.fixedDenominator;
            n = static_cast<long long>(std::floor(f * double(d) + 0.5));
        } else {
            long long largest = 1;
            for (std::size_t i = 0; i < denominatorPlaces.size(); ++i)
                largest *= 10;
            std::tie(n, d) = nearestFraction(f, largest - 1);
        }
        if (whole && n == d) {
            ip += 1;
            n = 0;
        }
        const std::string wholeDigits = integerDigits(decimalOf(ip));
        integerOut = layInteger(wholeDigits.empty() && n == 0 ? "0" : wholeDigits, integerPlaces,
                                s.grouping);
        if (whole && n == 0) {
            // A whole number: the fraction's room stays, empty.
            for (char16_t p : numeratorPlaces)
                numeratorOut.push_back(p == u'?' ? u" " : u"");
            for (char16_t p : denominatorPlaces)
                denominatorOut.push_back(p == u'?' ? u" " : u"");
        } else {
            numeratorOut = layInteger(std::to_string(n), numeratorPlaces, false);
            const std::string dd = std::to_string(d);
            for (std::size_t j = 0; j < denominatorPlaces.size(); ++j)
                denominatorOut.push_back(j < dd.size()                  ? std::u16string(1, dd[j])
                                         : denominatorPlaces[j] == u'?' ? u" "
                                                                        : u"");
            if (dd.size() > denominatorPlaces.size() && !denominatorOut.empty())
                denominatorOut.back() += widen(dd.substr(denominatorPlaces.size()));
        }
        std::u16string out = negative ? u"-" : u"";
        bool slashDone = false;
        std::size_t ni = 0, di = 0, ii = 0;
        for (const Piece& t : s.tokens) {
            if (t.kind == Tok::Literal)
                out += t.text;
            else if (t.kind == Tok::Digit && t.part == Part::Integer)
                out += integerOut[ii++];
            else if (t.kind == Tok::Digit && t.part == Part::Numerator)
                out += numeratorOut[ni++];
            else if (t.kind == Tok::Digit && t.part == Part::Denominator)
                out += denominatorOut[di++];
            else if (t.kind == Tok::Slash && !slashDone) {
                out += whole && n == 0 ? u" " : u"/";
                if (s.fixedDenominator > 0)
                    out += whole && n == 0
                               ? std::u16string(std::to_string(s.fixedDenominator).size(), u' ')
                               : widen(std::to_string(s.fixedDenominator));
                slashDone = true;
            }
        }
        return out;
    }

    const int decimals = int(fractionPlaces.size());
    Decimal d = decimalOf(a);
    int exponent = 0;
    if (hasExponent && !d.isZero()) {
        const int n = int(integerPlaces.size());
        const bool engineering = n > 1 && std::find(integerPlaces.begin(), integerPlaces.end(),
                                                    u'#') != integerPlaces.end();
        const int magnitude = d.point - 1; // a = d.ddd × 10^magnitude
        auto floorDiv = [](int x, int y) {
            return x >= 0 ? x / y : -((-x + y - 1) / y);
        };
        exponent = n == 0        ? d.point
                   : engineering ? floorDiv(magnitude, n) * n
                                 : magnitude - (n - 1);
        // Rounding may carry into one more whole digit: the exponent then moves on.
        for (;;) {
            Decimal m = d;
            m.point -= exponent;
            m = rounded(m, decimals);
            if (n > 0 && int(integerDigits(m).size()) > n) {
                exponent += engineering ? n : 1;
                continue;
            }
            if (n == 0 && m.point > 0) {
                ++exponent;
                continue;
            }
            d = m;
            break;
        }
    } else {
        d = rounded(d, decimals);
    }
    const std::string whole = integerDigits(d);
    integerOut = layInteger(whole, integerPlaces, s.grouping);
    if (integerPlaces.empty())
        leadingDigits = widen(whole);
    fractionOut = layFraction(fractionDigits(d, decimals), fractionPlaces);
    if (hasExponent) {
        std::string digits = std::to_string(std::abs(exponent));
        if (digits == "0")
            digits.clear();
        exponentOut = layInteger(digits, exponentPlaces, false);
        if (!exponentOut.empty() && digits.empty() && exponentPlaces.back() == u'#')
            exponentOut.back().assign(1, u'0');
        for (const Piece& t : s.tokens)
            if (t.kind == Tok::Exponent)
                exponentSign = exponent < 0 ? u"-" : t.count == 1 ? u"+" : u"";
    }

    std::u16string out = negative ? u"-" : u"";
    std::size_t ii = 0, fi = 0, ei = 0;
    bool leadingDone = integerPlaces.size() > 0 || leadingDigits.empty();
    for (const Piece& t : s.tokens) {
        switch (t.kind) {
        case Tok::Literal:
            out += t.text;
            break;
        case Tok::General:
            out += numberText(std::abs(v));
            break;
        case Tok::Point:
            if (!leadingDone) {
                out += leadingDigits;
                leadingDone = true;
            }
            out += u'.';
            break;
        case Tok::Exponent:
            if (!leadingDone) {
                out += leadingDigits;
                leadingDone = true;
            }
            out += u'E';
            out += exponentSign;
            break;
        case Tok::Digit:
            if (t.part == Part::Integer)
                out += integerOut[ii++];
            else if (t.part == Part::Fraction)
                out += fractionOut[fi++];
            else if (t.part == Part::Exponent)
                out += exponentOut[ei++];
            break;
        default:
            break;
        }
    }
    return out;
}

// ---- dates and times ---------------------------------------------------------

struct Civil {
    int year, month, day;
};

Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    return {int(yoe + era * 400 + (m <= 2)), m, d};
}

constexpr std::array<std::u16string_view, 12> kMonths{
    u"January", u"February", u"March",     u"April",   u"May",      u"June",
    u"July",    u"August",   u"September", u"October", u"November", u"December"};
constexpr std::array<std::u16string_view, 7> kWeekdays{
    u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};

std::u16string padded(long long n, int width) {
    std::string s = std::to_string(n);
    if (int(s.size()) < width)
        s.insert(0, std::size_t(width) - s.size(), '0');
    return widen(s);
}

// The last day a date can show: 31 December 9999.
constexpr double kLastSerial = 2958465;

std::optional<std::u16string> showDate(const Section& s, double v, const DateSystem& dates) {
    if (v < 0 || v >= kLastSerial + 1)
        return std::nullopt;
    long long unit = 1;
    for (int i = 0; i < s.subSecondDigits; ++i)
        unit *= 10;
    // Rounded to the finest unit shown (a second, or its fraction), then
    // cut: 10:30:59.6 shows as 10:31 under "h:mm:ss" and 10:31 under "h:mm".
    const long long perDay = 86400 * unit;
    const long long units = static_cast<long long>(std::floor(v * double(perDay) + 0.5));
    const long long serialDay = units / perDay;
    const long long inDay = units % perDay;
    const long long sub = inDay % unit;
    const long long seconds = inDay / unit;
    const long long hour = seconds / 3600, minute = seconds / 60 % 60, second = seconds % 60;

    Civil date{};
    int weekday = 0;
    if (dates.fictitiousLeapDay && serialDay < 61) {
        // Serials 1 to 59 count from 31 December 1899, 60 is the 29 February
        // that 1900 did not have, and 0 is the day before the first.
        if (serialDay == 0)
            date = {1900, 1, 0};
        else if (serialDay == 60)
            date = {1900, 2, 29};
        else
            date = civilFromDays(dates.epoch + serialDay + 1);
        weekday = int((serialDay + 6) % 7);
    } else {
        const std::int64_t days = dates.epoch + serialDay;
        date = civilFromDays(days);
        weekday = int(((days % 7) + 7 + 4) % 7); // 1970-01-01 was a Thursday
    }
    if (date.year > 9999)
        return std::nullopt;

    std::u16string out;
    for (const Piece& t : s.tokens) {
        switch (t.kind) {
        case Tok::Literal:
            out += t.text;
            break;
        case Tok::Year:
            out += t.count <= 2 ? padded(date.year % 100, 2) : padded(date.year, 4);
            break;
        case Tok::Month: {
            const auto name = kMonths[std::size_t(date.month - 1)];
            out += t.count == 1   ? padded(date.month, 1)
                   : t.count == 2 ? padded(date.month, 2)
                   : t.count == 3 ? std::u16string(name.substr(0, 3))
                   : t.count == 5 ? std::u16string(name.substr(0, 1))
                                  : std::u16string(name);
            break;
        }
        case Tok::Day: {
            const auto name = kWeekdays[std::size_t(weekday)];
            out += t.count <= 2   ? padded(date.day, t.count)
                   : t.count == 3 ? std::u16string(name.substr(0, 3))
                                  : std::u16string(name);
            break;
        }
        case Tok::Hour: {
            long long h = hour;
            if (s.twelveHour)
                h = h % 12 == 0 ? 12 : h % 12;
            out += padded(h, std::min(t.count, 2));
            break;
        }
        case Tok::Minute:
            out += padded(minute, std::min(t.count, 2));
            break;
        case Tok::Second:
            out += padded(second, std::min(t.count, 2));
            break;
        case Tok::SubSecond: {
            std::u16string digits = padded(sub, s.subSecondDigits);
            out += u'.';
            out += digits.substr(0, std::size_t(t.count));
            break;
        }
        case Tok::ElapsedHour:
            out += padded(serialDay * 24 + hour, t.count);
            break;
        case Tok::ElapsedMinute:
            out += padded((serialDay * 24 + hour) * 60 + minute, t.count);
            break;
        case Tok::ElapsedSecond:
            out += padded(((serialDay * 24 + hour) * 60 + minute) * 60 + second, t.count);
            break;
        case Tok::AmPm: {
            const bool pm = hour >= 12;
            if (t.count == 5)
                out += std::u16string(1, pm ? t.text[3] : t.text[0]) + t.text[1];
            else
                out += pm ? t.text[2] : t.text[0];
            break;
        }
        default:
            break;
        }
    }
    return out;
}

// Whether any positive number can come to section i after the ones before
// it turned it away: if none can, the section shows the number without its
// sign, as "0;(0)" shows -5 as (5).
bool onlyNonPositive(const std::vector<std::optional<Condition>>& conditions, std::size_t i) {
    std::vector<double> probes{std::numeric_limits<double>::min(), 1e300};
    for (const auto& c : conditions)
        if (c && c->bound > 0) {
            probes.push_back(c->bound);
            probes.push_back(std::nextafter(c->bound, 0.0));
            probes.push_back(std::nextafter(c->bound, 1e308));
        }
    for (double p : probes) {
        bool reaches = true;
        for (std::size_t k = 0; k < i && reaches; ++k)
            reaches = !conditions[k]->holds(p);
        if (reaches && conditions[i] && !conditions[i]->holds(p))
            reaches = false;
        if (reaches)
            return false;
    }
    return true;
}

} // namespace

struct NumberFormat::Sections {
    std::vector<Section> numbers; // one to three
    std::optional<Section> text;
    // Each number section's condition, defaults filled in; the last has
    // none when it takes whatever the others did not.
    std::vector<std::optional<Condition>> conditions;
};

DateSystem DateSystem::fromNullDate(int year, int month, int day) {
    return {daysFromCivil(year, month, day), false};
}

std::int64_t daysFromCivil(int year, int month, int day) {
    const std::int64_t y = year - (month <= 2);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

NumberFormat::NumberFormat() = default;
NumberFormat::~NumberFormat() = default;
NumberFormat::NumberFormat(const NumberFormat&) = default;
NumberFormat& NumberFormat::operator=(const NumberFormat&) = default;
NumberFormat::NumberFormat(NumberFormat&&) noexcept = default;
NumberFormat& NumberFormat::operator=(NumberFormat&&) noexcept = default;

NumberFormat::NumberFormat(std::u16string_view code) {
    if (code.empty() || equalsNoCase(code, u"General"))
        return;
    const auto parts = splitSections(code);
    if (parts.size() > 4)
        return;
    try {
        auto sections = std::make_shared<Sections>();
        for (std::size_t i = 0; i < parts.size(); ++i) {
            Section s = SectionParser(parts[i]).parse();
            // The fourth section is for texts, and so is a last one with "@"
            // in it ("m/d/yy;@").
            const bool textSection = i == 3 || (i + 1 == parts.size() && s.text);
            if (textSection) {
                if (s.date || s.condition ||
                    std::any_of(s.tokens.begin(), s.tokens.end(), [](const Piece& t) {
                        return t.kind != Tok::Literal && t.kind != Tok::Text;
                    }))
                    throw Unsupported();
                sections->text = std::move(s);
            } else {
                if (s.text)
                    throw Unsupported();
                sections->numbers.push_back(std::move(s));
            }
        }
        using Op = Condition::Op;
        const std::size_t n = sections->numbers.size();
        for (std::size_t i = 0; i < n; ++i) {
            std::optional<Condition> c = sections->numbers[i].condition;
            if (!c && i == 0 && n == 2)
                c = Condition{Op::GreaterEqual, 0};
            if (!c && i == 0 && n == 3)
                c = Condition{Op::Greater, 0};
            if (!c && i == 1 && n == 3)
                c = Condition{Op::Less, 0};
            sections->conditions.push_back(c);
        }
        m_sections = std::move(sections);
    } catch (const Unsupported&) {
        m_sections = nullptr;
    }
}

ShownValue NumberFormat::show(const CellContent& shown, const DateSystem& dates) const {
    const ShownValue general{displayText(shown), std::nullopt};
    if (!m_sections)
        return general;
    if (shown.kind() == CellContent::Kind::Text) {
        if (!m_sections->text)
            return general;
        ShownValue out{{}, m_sections->text->colour};
        for (const Piece& t : m_sections->text->tokens)
            out.text += t.kind == Tok::Text ? std::u16string(shown.textValue()) : t.text;
        return out;
    }
    if (shown.kind() != CellContent::Kind::Number || m_sections->numbers.empty())
        return general;
    const double v = shown.numberValue();
    const auto& conditions = m_sections->conditions;
    for (std::size_t i = 0; i < m_sections->numbers.size(); ++i) {
        if (conditions[i] && !conditions[i]->holds(v))
            continue;
        const Section& s = m_sections->numbers[i];
        const bool sign = i == 0 || !onlyNonPositive(conditions, i);
        if (s.date) {
            const auto text = showDate(s, v, dates);
            if (!text)
                return general;
            return {*text, s.colour};
        }
        return {showNumber(s, v, sign && v < 0), s.colour};
    }
    return general;
}

std::optional<std::u16string_view> builtinFormatCode(int id) {
    switch (id) {
    case 0:
        return u"General";
    case 1:
        return u"0";
    case 2:
        return u"0.00";
    case 3:
        return u"#,##0";
    case 4:
        return u"#,##0.00";
    case 5:
        return u"\"$\"#,##0_);\\(\"$\"#,##0\\)";
    case 6:
        return u"\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)";
    case 7:
        return u"\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)";
    case 8:
        return u"\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)";
    case 9:
        return u"0%";
    case 10:
        return u"0.00%";
    case 11:
        return u"0.00E+00";
    case 12:
        return u"# ?/?";
    case 13:
        return u"# ?\?/??";
    case 14:
        return u"m/d/yyyy";
    case 15:
        return u"d-mmm-yy";
    case 16:
        return u"d-mmm";
    case 17:
        return u"mmm-yy";
    case 18:
        return u"h:mm AM/PM";
    case 19:
        return u"h:mm:ss AM/PM";
    case 20:
        return u"h:mm";
    case 21:
        return u"h:mm:ss";
    case 22:
        return u"m/d/yyyy h:mm";
    case 37:
        return u"#,##0_);(#,##0)";
    case 38:
        return u"#,##0_);[Red](#,##0)";
    case 39:
        return u"#,##0.00_);(#,##0.00)";
    case 40:
        return u"#,##0.00_);[Red](#,##0.00)";
    case 41:
        return u"_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)";
    case 42:
        return u"_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)";
    case 43:
        return u"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"?\?_);_(@_)";
    case 44:
        return u"_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"?\?_);_(@_)";
    case 45:
        return u"mm:ss";
    case 46:
        return u"[h]:mm:ss";
    case 47:
        return u"mm:ss.0";
    case 48:
        return u"##0.0E+0";
    case 49:
        return u"@";
    default:
        return std::nullopt;
    }
}

} // namespace quillet::formula
