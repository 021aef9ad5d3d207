#pragma once

#include <filesystem>

namespace quillet::test {

// A fresh folder under the system's temporary folder for one test, gone
// with everything in it when this is.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace quillet::test
