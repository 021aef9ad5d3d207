#include <gtest/gtest.h>

#include "sheet/io/read_limits.h"
#include "tests/sheet/io/io_fixture.h"

namespace quillet::sheet::io::test {
namespace {

// The 64-bit type matters: 2048 * kMiB is 2^31, which would overflow a 32-bit int.
constexpr std::uint64_t kMiB = 1 << 20;

// What a budget for 12 GiB of memory (1 GiB of input) says, or "" when it admits the sizes.
std::string refusal(const std::function<void(ReadBudget&)>& f) {
    // Each call gets its own budget, so bytes counted by one case can't push a later one over the
    // total.
    ReadBudget budget(ReadLimits::forMemory(std::uint64_t(12) << 30));
    try {
        // Only LimitError becomes text; another exception type leaves this function and fails the
        // test.
        f(budget);
    } catch (const LimitError& e) {
        return e.what();
    }
    return "";
}

TEST(ReadLimits, BoundsFollowTheMemoryAndNeverPassWhatAPartCanHold) {
    // One twelfth of the memory goes to input: 1200 MiB / 12 = 100 MiB. The cell and merge bounds
    // are whole divisions of that, 104857600 / 22 = 4766254 and 104857600 / 24 = 4369066.
    const ReadLimits small = ReadLimits::forMemory(1200 * kMiB);
    EXPECT_EQ(small.partBytes, 100 * kMiB);
    EXPECT_EQ(small.totalBytes, 100 * kMiB);
    // Repetition may expand to what the same bytes spelled out would hold.
    EXPECT_EQ(small.cells, 100 * kMiB / 22);
    EXPECT_EQ(small.merges, 100 * kMiB / 24);
    // A twelfth of 2^50 bytes is about 85 TiB, so the fixed ceiling of 4 GiB decides here.
    const ReadLimits huge = ReadLimits::forMemory(std::uint64_t(1) << 50);
    EXPECT_EQ(huge.partBytes, std::uint64_t(4) << 30);
}

TEST(ReadLimits, EachBoundRefusesNamingThePartAndTheLimit) {
    struct Case {
        const char* what;
        std::function<void(ReadBudget&)> f;
        const char* expected; // empty: admitted
    };
    const std::vector<Case> cases = {
        {"declared over the part bound",
         [](ReadBudget& b) { b.admitPart("xl/worksheets/sheet1.xml", 10 * kMiB, 2048 * kMiB); },
         "the part xl/worksheets/sheet1.xml would inflate to 2.0 GiB, more than the 1.0 GiB"},
        {"a bomb's ratio, before inflating",
         [](ReadBudget& b) { b.admitPart("xl/worksheets/sheet1.xml", kMiB, 1000 * kMiB); },
         "inflates 1000 times over (1.0 MiB to 1000 MiB), more than the 250 times"},
        {"a tiny part may compress any amount",
         [](ReadBudget& b) { b.admitPart("xl/styles.xml", 10, 100000); }, ""},
        {"inflating past what was declared",
         [](ReadBudget& b) { b.admitInflated("xl/sharedStrings.xml", 50, 100, 101); },
         "inflates past the 100 bytes the package declares for it"},
        {"the ratio while inflating (the declared size lied)",
         [](ReadBudget& b) {
             b.admitInflated("xl/worksheets/sheet2.xml", 4096, 900 * kMiB, 2 * kMiB);
         },
         "inflates 512 times over"},
        {"the file's total over several parts",
         [](ReadBudget& b) {
             b.admitPart("a.xml", 100 * kMiB, 600 * kMiB);
             b.partDone(600 * kMiB);
             b.admitPart("b.xml", 100 * kMiB, 600 * kMiB);
         },
         "which brings the file past the 1.0 GiB a file may take"},
        {"cells a repetition expands to",
         [](ReadBudget& b) { b.admitExpanded(std::uint64_t(900000) * 16384, 0); },
         "it expands to more than 48806446 cells, more than a file may hold on this machine"},
        {"merged ranges a repetition expands to",
         [](ReadBudget& b) { b.admitExpanded(10, 50'000'000); },
         "it expands to more than 44739242 merged ranges"},
        {"as many as the bytes spelled out would hold",
         [](ReadBudget& b) { b.admitExpanded(48806446, 44739242); }, ""},
        {"plain input", [](ReadBudget& b) { b.admitPlain("the file", 3000 * kMiB); },
         "the file is 2.9 GiB, more than the 1.0 GiB"},
        // 300 MiB of "a," is 150 Mi cells, each as costly as 8 bytes of input.
        {"plain input's cells",
         [](ReadBudget& b) { b.admitPlain("the file", 300 * kMiB, 150 * kMiB); },
         "the file is 300 MiB and holds at least 157286400 cells, which together take more "
         "than the 1.0 GiB"},
        {"cells and bytes within the bound",
         [](ReadBudget& b) { b.admitPlain("the file", 512 * kMiB, 64 * kMiB); }, ""},
    };
    for (const Case& c : cases) {
        const std::string message = refusal(c.f);
        if (*c.expected == 0)
            EXPECT_EQ(message, "") << c.what;
        else
            EXPECT_NE(message.find(c.expected), std::string::npos) << c.what << ": " << message;
    }
}

class LimitFileTest : public FileTest {};

// A package whose one sheet inflates a thousandfold: tiny on disk, refused
// before it is inflated, with the file and the part named, nothing opened.
TEST_F(LimitFileTest, AZipBombIsRefusedBeforeItIsInflated) {
    const auto bomb = dir / "bomb.xlsx";
    // The script receives the output path as sys.argv[1]. The 64 MiB of spaces deflate to about 64
    // KiB, and the relationships lead from the package to the workbook to this sheet.
    python(R"(
import sys, zipfile
ws = ('<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
      '<sheetData>' + ' ' * (64 << 20) + '</sheetData></worksheet>')
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr('xl/workbook.xml', '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
    z.writestr('xl/worksheets/sheet1.xml', ws)
)",
           {bomb.string()});
    // Stops the test if the package did not compress, as the ratio checked below would then mean
    // nothing.
    ASSERT_LT(std::filesystem::file_size(bomb), 1 << 20);
    const std::size_t before = app->workbooks().size();
    const std::string message = fileError([&] { open(bomb); });
    EXPECT_NE(message.find("bomb.xlsx"), std::string::npos) << message;
    EXPECT_NE(message.find(
                  "the part xl/worksheets/sheet1.xml inflates 1027 times over (64 KiB to 64 MiB)"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("more than the 250 times"), std::string::npos) << message;
    // A refused open must not leave a half-read workbook behind in the application.
    EXPECT_EQ(app->workbooks().size(), before);
}

} // namespace
} // namespace quillet::sheet::io::test
