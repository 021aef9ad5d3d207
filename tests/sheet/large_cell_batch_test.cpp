// quillet-sheet --convert on a workbook whose active cell holds a text far
// longer than the dialog's text box shows: the run ends as on a short text,
// and a stretch of the cell converts with the rest of the text kept. The
// input is made here, as one CSV field.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/config_dir.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using quillet::test::ProcessResult;
using quillet::test::readFile;

// Bytes of the one field (less in a sanitized build, where every byte costs
// many times more; still many times what the text box shows).
constexpr std::size_t kFieldBytes = QUILLET_LARGE_CELL_BYTES;

// Lower-case words and spaces, nothing a CSV writer quotes; the end tells
// whether the whole text came through.
std::string longField() {
    const std::string words = "the quick brown fox jumps over a lazy dog ";
    std::string field;
    field.reserve(kFieldBytes + 16);
    while (field.size() < kFieldBytes)
        field += words;
    return field + "and the end";
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

class LargeCellBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = config.path() / "files";
        fs::create_directories(dir);
        const ProcessResult reg =
            quillet::test::runProcess(QUILLET_REGSVR_PATH, {QUILLET_MODULE_PATH}, "");
        ASSERT_EQ(reg.exitCode, 0) << reg.err;
        quillet::test::writeFile(input, field + "\n");
    }

    ProcessResult convert(std::vector<std::string> args) {
        args.insert(args.begin(), "--convert");
        args.insert(args.end(), {"-o", output.string(), input.string()});
        return quillet::test::runWithoutLeakChecks(QUILLET_SHEET_PATH, args);
    }

    quillet::test::ConfigDir config;
    fs::path dir;
    fs::path input = config.path() / "files" / "big.csv";
    fs::path output = config.path() / "files" / "out.csv";
    std::string field = longField();
};

TEST_F(LargeCellBatchTest, TheWholeCellConverts) {
    const ProcessResult r = convert({"upper"});
    ASSERT_EQ(r.signal, 0) << r.err;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(readFile(output) == upper(field) + "\n") << "the converted text differs";
}

TEST_F(LargeCellBatchTest, AStretchInTheShownStartConvertsAndTheRestIsKept) {
    const ProcessResult r = convert({"upper", "--text", "4:5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string expected = field;
    expected.replace(4, 5, "QUICK");
    EXPECT_TRUE(readFile(output) == expected + "\n") << "more than the stretch changed";
}

// A person can select only in what the text box shows; a stretch beyond it
// is refused, not converted somewhere else.
TEST_F(LargeCellBatchTest, AStretchBeyondWhatTheTextBoxShowsIsRefused) {
    const std::string start = std::to_string(field.size() - 7);
    const ProcessResult r = convert({"upper", "--text", start + ":3"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("--text " + start + ":3 lies beyond the first"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(output));
}

} // namespace
