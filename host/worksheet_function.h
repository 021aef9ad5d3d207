#pragma once

#include "host/object_base.h"

namespace quillet::host {

// Worksheet functions callable from code; typeName "WorksheetFunction".
// Numbers are doubles, as the host passes them; fractions are truncated.
class WorksheetFunction : public Dispatch {
public:
    using Base = Dispatch;
    static constexpr com::IID iid = com::makeGuid("{D8B95BA0-1744-48CF-A116-5BA2451A723D}");

    // 1-based position of the first occurrence of findText in withinText at
    // or after position start (case-sensitive). Throws kFailed when absent
    // or when start is below 1 or beyond the length of withinText.
    virtual double Find(std::u16string_view findText, std::u16string_view withinText,
                        double start = 1) = 0;
    // oldText with numChars code units from position start replaced by
    // newText; a start past the end appends. Throws kFailed for start below
    // 1 or numChars below 0.
    virtual std::u16string Replace(std::u16string_view oldText, double start, double numChars,
                                   std::u16string_view newText) = 0;

protected:
    ~WorksheetFunction() = default;
};

} // namespace quillet::host
