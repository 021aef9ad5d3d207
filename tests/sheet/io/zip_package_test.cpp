#include <gtest/gtest.h>

#include <random>

#include "sheet/io/zip_package.h"

namespace quillet::sheet::io {
namespace {

// Text deflated in pieces of any size replaces an entry, stored or deflated
// in the original, or adds one; the package reads back (checksums and sizes
// checked) with every other entry as it was.
TEST(DeflatedPartTest, ReplacesAndAddsEntriesThatReadBackAsWritten) {
    std::mt19937 random(5);
    std::string large;
    while (large.size() < (std::size_t(3) << 20))
        large += "<row r=\"" + std::to_string(random() % 100000) + "\"><c><v>1</v></c></row>";
    const std::string original = newZip({{"a.xml", "<a/>"}, {"b.xml", "old b"}, {"c.xml", "c"}},
                                        {"b.xml"}); // b stored uncompressed
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {{"a.xml", large}, {"b.xml", "new b"}, {"d.xml", ""}};
    std::map<std::string, DeflatedPart> deflated;
    for (const Case& c : cases) {
        DeflatedPart part(c.text.size());
        for (std::size_t at = 0; at < c.text.size();) {
            const std::size_t n = std::min<std::size_t>(c.text.size() - at, random() % 300000);
            part.write(std::string_view(c.text).substr(at, n));
            at += n;
        }
        part.finish();
        EXPECT_EQ(part.size(), c.text.size());
        deflated.emplace(c.name, std::move(part));
    }
    ASSERT_LT(deflated.at("a.xml").deflated().size(), large.size() / 2);
    const std::string edited = editZip(original, {}, {}, {}, deflated);

    const ZipReader zip(edited);
    for (const Case& c : cases)
        EXPECT_EQ(zip.read(c.name), c.text) << c.name;
    EXPECT_EQ(zip.read("c.xml"), "c");
    EXPECT_EQ(zip.names().size(), 4u);
}

// A part is finished once; one given up unfinished (the edit failed) lets
// its deflating go.
TEST(DeflatedPartTest, NothingIsWrittenAfterTheEndAndAnUnfinishedPartIsLetGo) {
    const std::string piece(std::size_t(1) << 20, 'x');
    DeflatedPart part(10 * piece.size());
    part.write(piece);
    part.finish();
    EXPECT_THROW(part.write(piece), ZipError);
    EXPECT_EQ(part.size(), piece.size());
    for (int n = 0; n < 3; ++n) {
        DeflatedPart unfinished(10 * piece.size());
        for (int k = 0; k < n * 4; ++k)
            unfinished.write(piece);
        part = std::move(unfinished); // the one it held goes
    }
    part.write(piece); // the last one moved in is still open
}

} // namespace
} // namespace quillet::sheet::io
