#include <limits>

#include "driver/driver_support.h"
#include "host/error.h"
#include "host/range.h"

namespace quillet::dialog {

ComPtr<host::Range> Form1::chooseCells() {
    const ComPtr<host::Application> app = driver::requireApplication(*this);
    const ComPtr<host::Range> selection = app->Selection().as<host::Range>();
    if (!selection)
        driver::objectNotSet();

    // The host says true only when the whole selection is merged cells.
    if (selection->Cells()->MergeCells())
        return app->ActiveCell();
    if (selection->Cells()->Count() > 1) {
        try {
            return selection->SpecialCells(host::xlCellTypeConstants)
                ->SpecialCells(host::xlCellTypeVisible);
        } catch (const host::Error& error) {
            // Nothing to convert is a run over no cells, not a failure of
            // the host; every other error still is one.
            if (error.number() == host::kNoCellsFound)
                return nullptr;
            throw;
        }
    }
    return app->ActiveCell();
}

} // namespace quillet::dialog
