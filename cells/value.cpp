#include "cells/value.h"

#include <cmath>

namespace quillet::formula {

namespace {

const ValueArray& emptyArray() {
    static const ValueArray array;
    return array;
}

const RangeReference& emptyReference() {
    static const RangeReference reference;
    return reference;
}

} // namespace

const Value& ValueArray::at(int row, int column) const {
    return values[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                  static_cast<std::size_t>(column)];
}

Value Value::number(double value) {
    if (!std::isfinite(value))
        return error(ErrorValue::Num);
    Value v;
    v.m_data.emplace<1>(value == 0.0 ? 0.0 : value);
    return v;
}

Value Value::text(std::u16string value) {
    Value v;
    v.m_data.emplace<2>(std::move(value));
    return v;
}

Value Value::boolean(bool value) {
    Value v;
    v.m_data.emplace<3>(value);
    return v;
}

Value Value::error(ErrorValue value) {
    Value v;
    v.m_data.emplace<4>(value);
    return v;
}

Value Value::array(ValueArray array) {
    Value v;
    v.m_data.emplace<5>(std::make_shared<const ValueArray>(std::move(array)));
    return v;
}

Value Value::reference(RangeReference reference) {
    Value v;
    v.m_data.emplace<6>(std::make_shared<const RangeReference>(std::move(reference)));
    return v;
}

double Value::numberValue() const {
    auto p = std::get_if<1>(&m_data);
    return p ? *p : 0.0;
}

const std::u16string& Value::textValue() const {
    static const std::u16string empty;
    auto p = std::get_if<2>(&m_data);
    return p ? *p : empty;
}

bool Value::booleanValue() const {
    auto p = std::get_if<3>(&m_data);
    return p && *p;
}

ErrorValue Value::errorValue() const {
    auto p = std::get_if<4>(&m_data);
    return p ? *p : ErrorValue::NA;
}

const ValueArray& Value::arrayValue() const {
    auto p = std::get_if<5>(&m_data);
    return p ? **p : emptyArray();
}

const RangeReference& Value::referenceValue() const {
    auto p = std::get_if<6>(&m_data);
    return p ? **p : emptyReference();
}

bool operator==(const Value& a, const Value& b) {
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case Value::Kind::Empty:
        return true;
    case Value::Kind::Number:
        return a.numberValue() == b.numberValue();
    case Value::Kind::Text:
        return a.textValue() == b.textValue();
    case Value::Kind::Boolean:
        return a.booleanValue() == b.booleanValue();
    case Value::Kind::Error:
        return a.errorValue() == b.errorValue();
    case Value::Kind::Array: {
        const auto& x = a.arrayValue();
        const auto& y = b.arrayValue();
        return x.rows == y.rows && x.columns == y.columns && x.values == y.values;
    }
    case Value::Kind::Reference: {
        const auto& x = a.referenceValue();
        const auto& y = b.referenceValue();
        return x.sheet == y.sheet && x.areas == y.areas;
    }
    }
    return false;
}

Value valueOf(const CellContent& content) {
    switch (content.kind()) {
    case CellContent::Kind::Empty:
        return Value();
    case CellContent::Kind::Number:
        return Value::number(content.numberValue());
    case CellContent::Kind::Boolean:
        return Value::boolean(content.booleanValue());
    case CellContent::Kind::Error:
        return Value::error(content.errorValue());
    case CellContent::Kind::Text:
        return Value::text(std::u16string(content.textValue()));
    case CellContent::Kind::Formula:
        return Value::error(ErrorValue::NA);
    }
    return Value();
}

CellContent resultContent(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::Empty:
        return CellContent::number(0.0);
    case Value::Kind::Number:
        return CellContent::number(value.numberValue());
    case Value::Kind::Text:
        return CellContent::text(value.textValue());
    case Value::Kind::Boolean:
        return CellContent::boolean(value.booleanValue());
    case Value::Kind::Error:
        return CellContent::error(value.errorValue());
    case Value::Kind::Array:
    case Value::Kind::Reference:
        break;
    }
    return CellContent::error(ErrorValue::Value);
}

} // namespace quillet::formula
