#pragma once

#include <filesystem>
#include <string>

namespace quillet::test {

// A whole file's bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);
// Replaces the file with the bytes.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace quillet::test
