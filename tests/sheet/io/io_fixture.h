#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sheet/io/workbook_file.h"
#include "tests/sheet/host_fixture.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace quillet::sheet::io::test {

using sheet::test::HostTest;

using quillet::test::readFile;
using quillet::test::writeFile;

// A host with a workbook open and a fresh folder for files.
class FileTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        dir = config.path() / "files";
        std::filesystem::create_directories(dir);
    }

    // Runs a Python script with the arguments; the test fails with its
    // error output when it does not succeed. Returns its standard output.
    std::string python(const std::string& script, const std::vector<std::string>& args = {}) {
        std::vector<std::string> all{"-"};
        all.insert(all.end(), args.begin(), args.end());
        const auto result = quillet::test::runProcess(quillet::test::kPython, all, script);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    }

    // Names of the zip entries whose content differs between the two files,
    // or that only one has ("+name" added, "-name" gone).
    std::vector<std::string> changedEntries(const std::filesystem::path& before,
                                            const std::filesystem::path& after) {
        const std::string out = python(R"(
import sys, zipfile
a = zipfile.ZipFile(sys.argv[1]); b = zipfile.ZipFile(sys.argv[2])
an = set(a.namelist()); bn = set(b.namelist())
for n in sorted(an | bn):
    if n not in bn: print('-' + n)
    elif n not in an: print('+' + n)
    elif a.read(n) != b.read(n): print(n)
)",
                                       {before.string(), after.string()});
        std::vector<std::string> names;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            names.push_back(line);
        return names;
    }

    ComPtr<Workbook> open(const std::filesystem::path& path) {
        return openWorkbookFile(*app, path);
    }

    std::filesystem::path dir;
};

// The message a FileError carries, or "" when f does not throw one.
template <typename F> std::string fileError(F&& f) {
    try {
        f();
    } catch (const FileError& e) {
        return e.what();
    }
    return "";
}

} // namespace quillet::sheet::io::test
