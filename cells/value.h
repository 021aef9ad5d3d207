#pragma once

// What evaluating a formula gives, and what a cell hands to a formula that
// reads it.

#include "cells/a1.h"
#include "cells/cell_content.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillet::formula {

class Value;

// A rectangle of values, row by row.
struct ValueArray {
    int rows = 0;
    int columns = 0;
    std::vector<Value> values; // rows * columns, row-major

    const Value& at(int row, int column) const; // 0-based
};

// The cells a reference names: one sheet (nullopt: the formula's own sheet)
// and one or more areas on it, in the order written.
struct RangeReference {
    std::optional<std::u16string> sheet;
    std::vector<AreaRef> areas;

    bool isSingleCell() const { return areas.size() == 1 && areas.front().isSingleCell(); }
};

class Value {
public:
    enum class Kind { Empty, Number, Text, Boolean, Error, Array, Reference };

    Value() = default; // Empty: an empty cell or an omitted argument

    // A number that no cell can hold (infinity, NaN) becomes #NUM!, -0 becomes 0.
    static Value number(double value);
    static Value text(std::u16string value);
    static Value boolean(bool value);
    static Value error(ErrorValue value);
    static Value array(ValueArray array);
    static Value reference(RangeReference reference);

    Kind kind() const { return static_cast<Kind>(m_data.index()); }
    bool isEmpty() const { return kind() == Kind::Empty; }
    bool isError() const { return kind() == Kind::Error; }

    // Each accessor is for its own kind only; another kind gives 0, false,
    // #N/A, an empty text or an empty array or reference.
    double numberValue() const;
    const std::u16string& textValue() const;
    bool booleanValue() const;
    ErrorValue errorValue() const;
    const ValueArray& arrayValue() const;
    const RangeReference& referenceValue() const;

    friend bool operator==(const Value& a, const Value& b);

private:
    using Data =
        std::variant<std::monostate, double, std::u16string, bool, ErrorValue,
                     std::shared_ptr<const ValueArray>, std::shared_ptr<const RangeReference>>;
    Data m_data;
};

// A constant cell's value. A Formula cell has no value of its own here (the
// model passes the formula's last result instead): it gives #N/A.
Value valueOf(const CellContent& content);

// The cell content that shows a formula's result the way a constant shows:
// an Empty result shows as 0, as a formula that reads an empty cell does.
// Arrays and references are not results; they give #VALUE!.
CellContent resultContent(const Value& value);

} // namespace quillet::formula
