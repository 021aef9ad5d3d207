#include "cells/host_case.h"

#include <unicode/uchar.h>

#include "cells/proper.h"

namespace quillet::cells {

formula::CaseMapping hostCaseMapping() {
    formula::CaseMapping mapping;
    mapping.upper = [](char16_t c) {
        return static_cast<char16_t>(u_toupper(c));
    };
    mapping.lower = [](char16_t c) {
        return static_cast<char16_t>(u_tolower(c));
    };
    mapping.proper = [](std::u16string_view text) {
        return properCase(text);
    };
    return mapping;
}

} // namespace quillet::cells
