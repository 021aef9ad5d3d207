#include "sheet/formula/cell_content.h"

#include "sheet/formula/ascii.h"

#include <cmath>

namespace quillet::formula {

namespace {

struct ErrorName {
    ErrorValue value;
    std::u16string_view text;
};

// The literals have to stay in upper case: parseErrorLiteral raises its input only, so a
// lower-case letter here would not match.
constexpr ErrorName kErrorNames[] = {
    {ErrorValue::Null, u"#NULL!"}, {ErrorValue::Div0, u"#DIV/0!"}, {ErrorValue::Value, u"#VALUE!"},
    {ErrorValue::Ref, u"#REF!"},   {ErrorValue::Name, u"#NAME?"},  {ErrorValue::Num, u"#NUM!"},
    {ErrorValue::NA, u"#N/A"},
};

} // namespace

std::u16string_view errorText(ErrorValue error) {
    for (const auto& name : kErrorNames)
        if (name.value == error)
            return name.text;
    return u"#N/A";
}

std::optional<ErrorValue> parseErrorLiteral(std::u16string_view text) {
    for (const auto& name : kErrorNames) {
        if (name.text.size() != text.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < text.size() && same; ++i)
            same = asciiUpper(text[i]) == name.text[i];
        if (same)
            return name.value;
    }
    return std::nullopt;
}

CellContent CellContent::number(double value) {
    if (!std::isfinite(value))
        return error(ErrorValue::Num);
    CellContent content;
    content.m_kind = Kind::Number;
    content.m_number = value == 0.0 ? 0.0 : value;
    return content;
}

CellContent CellContent::boolean(bool value) {
    CellContent content;
    content.m_kind = Kind::Boolean;
    content.m_boolean = value;
    return content;
}

CellContent CellContent::error(ErrorValue value) {
    CellContent content;
    content.m_kind = Kind::Error;
    content.m_error = value;
    return content;
}

CellContent CellContent::text(std::u16string value) {
    CellContent content;
    content.m_kind = Kind::Text;
    content.m_text = std::move(value);
    return content;
}

CellContent CellContent::formula(std::u16string formulaText) {
    CellContent content;
    content.m_kind = Kind::Formula;
    content.m_text = std::move(formulaText);
    return content;
}

const std::u16string& CellContent::textValue() const {
    static const std::u16string empty;
    return (m_kind == Kind::Text || m_kind == Kind::Formula) ? m_text : empty;
}

bool operator==(const CellContent& a, const CellContent& b) {
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case CellContent::Kind::Empty:
        return true;
    case CellContent::Kind::Number:
        return a.m_number == b.m_number;
    case CellContent::Kind::Boolean:
        return a.m_boolean == b.m_boolean;
    case CellContent::Kind::Error:
        return a.m_error == b.m_error;
    case CellContent::Kind::Text:
    case CellContent::Kind::Formula:
        return a.m_text == b.m_text;
    }
    return false;
}

} // namespace quillet::formula
