#pragma once

#include <cstddef>
#include <string_view>

namespace quillet::hosting {

// Calls `each` with every record of `input` in order, without its separator.
// The last record needs no separator after it; an empty input has none, and
// a separator at the very end ends the last record rather than starting an
// empty one, so writing each record back with a separator after it gives
// the input (plus one separator when it had none at its end).
template <typename Each> void forEachRecord(std::string_view input, char separator, Each each) {
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find(separator, start);
        if (end == std::string_view::npos)
            end = input.size();
        each(input.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace quillet::hosting
