#pragma once

// Evaluating a parsed formula against the workbook that holds it.
//
// Two outcomes: a value, or "cannot evaluate". The second is for formulas that
// use something this evaluator does not do; the model then shows the value
// cached in the file, else #NAME?, and never a guess:
//   - a function that is not one of ours (functionNamed() gives nullopt),
//     whether or not some spreadsheet knows it: a spreadsheet would give
//     #NAME? for a misspelt one, and the model shows #NAME? for any formula
//     without a cached value, so nothing is lost;
//   - a defined name (CellResolver::isDefinedName); a name that is not
//     defined is the error value #NAME?, as in a spreadsheet;
//   - array constants, references into other workbooks or across sheets,
//     a range of several cells where one value is wanted (a spreadsheet
//     would spill or intersect it), a range, union or intersection of a
//     named sheet with the unnamed own one (only the workbook knows whether
//     they are one sheet) or of several areas, a wrong number of arguments,
//     an omitted argument to COUNT, COUNTA, AND or OR;
//   - text that a spreadsheet might read as a number, date or time with rules
//     of its locale ("1,000", "1/2", "$5"): plain numbers and "50%" convert,
//     text without a digit is #VALUE!;
//   - a number whose shortest text has more than 15 significant digits, where
//     it is turned into text (a spreadsheet shows 15), and two numbers that
//     differ only past the 15th significant digit in a comparison;
//   - text comparisons and case mappings of non-ASCII text when no case
//     mapping was given, and ordering of texts that first differ at a
//     character other than an ASCII letter, digit or space (collation
//     orders punctuation its own way).
// It is decided as the formula runs: IF evaluates only the branch it takes, so
// "=IF(TRUE,1,NEWFUNC())" is 1.

// How the workbook model uses it:
//   - when a cell gets a formula: parse it once (Formula::parse, or
//     fromTokens with the tokens it already has) and keep the Formula with
//     the cell; tell its DependencyGraph (dependencies.h) what it reads;
//   - after cells change: for each step of recalculationAfter(changed),
//     a circular cell gets #REF!, any other gets evaluate(); the cell keeps
//     the Evaluation and shows displayText(shownResult(evaluation, cached));
//   - its CellResolver gives a formula cell's value as
//     valueOf(shownResult(evaluation, cached)), and the case mapping is the
//     host's own (u_toupper, u_tolower, cells::properCase).

#include "cells/cell_content.h"
#include "cells/expression.h"
#include "cells/value.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::formula {

// Told each non-empty cell's value; returns false to stop the visit.
using CellVisitor = std::function<bool(const Value&)>;

// What a formula reads. The workbook model implements it; `sheet` is a sheet
// name as the formula writes it (compare without regard to case), nullopt
// for the sheet that holds the formula.
class CellResolver {
public:
    virtual ~CellResolver() = default;

    // The value of one cell: Empty, Number, Text, Boolean or Error (anything
    // else reads as #VALUE!). A formula cell gives its last result, or what
    // the grid shows for it when it cannot be evaluated.
    virtual Value cellValue(const std::optional<std::u16string>& sheet, int row, int column) = 0;
    // Whether the sheet exists; nullopt, the formula's own sheet, always does.
    // A reference to a sheet that does not is #REF!.
    virtual bool sheetExists(const std::optional<std::u16string>& sheet) = 0;
    // Calls `visit` for every non-empty cell of `area`, row by row and left to
    // right within a row, until it returns false. The default asks cellValue
    // for every cell of the area; a model that knows which cells it holds
    // should visit only those.
    virtual void visitCells(const std::optional<std::u16string>& sheet, const AreaRef& area,
                            const CellVisitor& visit);
    // Whether `name` is a defined name (of `sheet` when given). Defined names
    // are not evaluated here; the default knows none.
    virtual bool isDefinedName(const std::optional<std::u16string>& sheet,
                               std::u16string_view name);
};

// Simple per-code-unit case mapping, as the host does it (ICU in the model),
// and the host's PROPER. Any left empty makes the evaluator map ASCII itself
// and report "cannot evaluate" for other text that needs it.
struct CaseMapping {
    std::function<char16_t(char16_t)> upper;
    std::function<char16_t(char16_t)> lower;
    std::function<std::u16string(std::u16string_view)> proper;
};

struct Evaluation {
    bool evaluated = false;
    // When evaluated: Number, Text, Boolean or Error. A formula that reads an
    // empty cell ("=A1") gives 0, as the grid shows it.
    Value value;
    // When not evaluated: why, for a developer ("unknown function NEWFUNC").
    std::u16string reason;
};

Evaluation evaluate(const Formula& formula, CellResolver& resolver,
                    const CaseMapping& caseMapping = {});

// What the grid shows for a formula cell: its value, or when it cannot be
// evaluated the value cached in the file, else #NAME?.
CellContent shownResult(const Evaluation& evaluation, const std::optional<CellContent>& cached);

// A reference's cells as an array (empty cells Empty), for a caller that wants
// them all at once. Several areas, a missing sheet, or more than
// kMaxMaterialisedCells cells give nullopt.
inline constexpr long long kMaxMaterialisedCells = 1 << 20;
std::optional<ValueArray> materialise(const RangeReference& reference, CellResolver& resolver);

} // namespace quillet::formula
