/*
 * Reads and writes whole files in binary mode, so line ends and zero bytes pass unchanged; a file
 * that cannot be opened raises no exception.
 */
#include "tests/support/files.h"

#include <fstream>
#include <sstream>

namespace quillet::test {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

} // namespace quillet::test
