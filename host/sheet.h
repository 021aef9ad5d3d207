#pragma once

#include "host/object_base.h"

namespace quillet::host {

// What Worksheet and Chart have in common. A sheet, like a workbook, is one
// object for as long as it lives: every call that returns it returns the
// same pointer, so callers tell sheets and workbooks apart by identity (a
// name changes with a rename or a Save As).
class Sheet : public Dispatch {
public:
    using Base = Dispatch;
    static constexpr com::IID iid = com::makeGuid("{89F37D52-CCF1-4D5C-9293-7804967B672C}");

    virtual std::u16string Name() = 0;
    // True while the sheet's contents are protected: cell writes then throw
    // kSheetProtected.
    virtual bool ProtectContents() = 0;
    // Throws kObjectDeleted once the workbook is closed.
    virtual ComPtr<Workbook> Parent() = 0;

protected:
    ~Sheet() = default;
};

// typeName "Worksheet".
class Worksheet : public Sheet {
public:
    using Base = Sheet;
    static constexpr com::IID iid = com::makeGuid("{E0158021-5E49-4CFB-8114-FAC5087EEACC}");

    // Every cell of the sheet, A1:XFD1048576.
    virtual ComPtr<host::Range> Cells() = 0;
    // The cells named by an A1 reference on this sheet ("B2", "A1:C3,E5");
    // throws kFailed for a malformed reference or one naming another sheet.
    virtual ComPtr<host::Range> Range(std::u16string_view reference) = 0;
    // The smallest rectangle holding every non-empty cell; A1 when the sheet
    // is empty.
    virtual ComPtr<host::Range> UsedRange() = 0;

protected:
    ~Worksheet() = default;
};

// A chart sheet; typeName "Chart". It has no cells.
class Chart : public Sheet {
public:
    using Base = Sheet;
    static constexpr com::IID iid = com::makeGuid("{5DDAC45B-CF19-48D7-B3B3-8AC41E8BF866}");

protected:
    ~Chart() = default;
};

// A shape on a worksheet, as the selection reports it when it is selected;
// typeName is its kind ("Rectangle", "Oval" …). Not a Range.
class DrawingObject : public Dispatch {
public:
    using Base = Dispatch;
    static constexpr com::IID iid = com::makeGuid("{9FF05E02-5D26-4A82-BBE2-69C6D97122D9}");

    // "Rectangle 1".
    virtual std::u16string Name() = 0;

protected:
    ~DrawingObject() = default;
};

} // namespace quillet::host
