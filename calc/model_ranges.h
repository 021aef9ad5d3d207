#pragma once

// What the Calc host's objects share about Calc's ranges; each object is
// defined in its own file.

#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <com/sun/star/uno/XInterface.hpp>

#include "calc/areas.h"

namespace quillet::calc::detail {

namespace css = ::com::sun::star;

// One cell range for one area, else a range set of them all.
css::uno::Reference<css::uno::XInterface>
rangesOf(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& doc,
         const css::uno::Reference<css::sheet::XSpreadsheet>& sheet, std::int16_t index,
         const Areas& areas);

// The rectangles a range or range set found covers.
css::uno::Sequence<css::table::CellRangeAddress>
addressesOf(const css::uno::Reference<css::uno::XInterface>& found);

} // namespace quillet::calc::detail
