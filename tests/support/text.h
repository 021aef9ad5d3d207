#pragma once

#include <string_view>

namespace quillet::test {

// Whether `part` occurs in `text`: a message or a file holds what it should.
inline bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

} // namespace quillet::test
