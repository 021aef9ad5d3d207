/*
 * Checks GUID text parsing and formatting in both directions, then the ordering, equality and hash
 * of the resulting values. Text goes through parseGuid, whose result is tested before it is
 * dereferenced, and comes back through formatGuid or formatGuidU16. One table pairs accepted
 * spellings with their upper-case form, and another lists malformed ones, which are tried as
 * narrow and as UTF-16 text. The tests share no state and can run in any order.
 */
#include "platform/com/guid.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace quillet::com {
namespace {

TEST(Guid, ParsesFieldsInRegistryByteOrder) {
    const auto g = parseGuid("{B65AD801-ABAF-11D0-BB8B-00A0C90F2744}");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Data1, 0xB65AD801u);
    EXPECT_EQ(g->Data2, 0xABAFu);
    EXPECT_EQ(g->Data3, 0x11D0u);
    // The last two text groups are kept as single bytes in reading order, so BB8B gives 0xBB and
    // then 0x8B, while the first three groups are read as whole numbers.
    const std::array<std::uint8_t, 8> tail{0xBB, 0x8B, 0x00, 0xA0, 0xC9, 0x0F, 0x27, 0x44};
    EXPECT_EQ(g->Data4, tail);
}

struct RoundTrip {
    const char* input;
    const char* formatted;
};

class GuidRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(GuidRoundTrip, FormatsUpperCase) {
    const auto g = parseGuid(GetParam().input);
    ASSERT_TRUE(g) << GetParam().input;
    EXPECT_EQ(formatGuid(*g), GetParam().formatted);
    const std::string f = GetParam().formatted;
    EXPECT_EQ(formatGuidU16(*g), std::u16string(f.begin(), f.end()));
    // Compares the parse results whole, so formatted text that no longer parses fails here as
    // well.
    EXPECT_EQ(parseGuid(formatGuid(*g)), g);
}

INSTANTIATE_TEST_SUITE_P(Table, GuidRoundTrip,
                         testing::Values(RoundTrip{"{4eeaa8eb-43cb-4021-a657-f707a303725d}",
                                                   "{4EEAA8EB-43CB-4021-A657-F707A303725D}"},
                                         RoundTrip{"{4EEAA8EB-43cb-4021-A657-f707A303725D}",
                                                   "{4EEAA8EB-43CB-4021-A657-F707A303725D}"},
                                         RoundTrip{"{00000000-0000-0000-0000-000000000000}",
                                                   "{00000000-0000-0000-0000-000000000000}"},
                                         RoundTrip{"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}",
                                                   "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
                                         RoundTrip{"{00000001-0000-0000-C000-000000000046}",
                                                   "{00000001-0000-0000-C000-000000000046}"}));

class GuidMalformed : public testing::TestWithParam<const char*> {};

TEST_P(GuidMalformed, IsRefused) {
    EXPECT_FALSE(parseGuid(GetParam())) << GetParam();
    const std::string s = GetParam();
    EXPECT_FALSE(parseGuid(std::u16string(s.begin(), s.end()))) << GetParam();
}

// Two of the rows keep the full length of 38 characters while a hyphen is missing or one place
// early, so a length check alone would let them through.
INSTANTIATE_TEST_SUITE_P(
    Table, GuidMalformed,
    testing::Values(
        "", "{}", "4EEAA8EB-43CB-4021-A657-F707A303725D", "{4EEAA8EB-43CB-4021-A657-F707A303725D",
        "4EEAA8EB-43CB-4021-A657-F707A303725D}", " {4EEAA8EB-43CB-4021-A657-F707A303725D}",
        "{4EEAA8EB-43CB-4021-A657-F707A303725D} ", "{4EEAA8EB-43CB-4021-A657-F707A303725}",
        "{4EEAA8EB-43CB-4021-A657-F707A303725DD}", "{4EEAA8EB43CB-4021-A657-F707A303725DD}",
        "{4EEAA8EB-43CB-4021-A657_F707A303725D}", "{4EEAA8EG-43CB-4021-A657-F707A303725D}",
        "{4EEAA8EB-43CB-4021-A65-7F707A303725D}", "(4EEAA8EB-43CB-4021-A657-F707A303725D)",
        "{+EEAA8EB-43CB-4021-A657-F707A303725D}", "{4EEAA8EB-43CB-4021-A657-F707A303725\xC3\xA9}"));

TEST(Guid, NonAsciiCodeUnitIsNotAHexDigit) {
    // U+FF21 (fullwidth A) must not alias 'A' through truncation.
    std::u16string s = u"{4EEAA8EB-43CB-4021-A657-F707A303725D}";
    s[1] = u'\uFF14';
    EXPECT_FALSE(parseGuid(s));
    // Cut to eight bits, 0x0134 becomes 0x34, the code of '4', so a parser that narrowed before
    // testing would accept this text.
    s[1] = char16_t(0x0134); // low byte '4'
    EXPECT_FALSE(parseGuid(s));
}

TEST(Guid, ComparesAndHashesByValue) {
    const GUID a = makeGuid("{4EEAA8EB-43CB-4021-A657-F707A303725D}");
    const GUID b = makeGuid("{4eeaa8eb-43cb-4021-a657-f707a303725d}");
    const GUID c = makeGuid("{4EEAA8EB-43CB-4021-A657-F707A303725E}");
    const GUID d = makeGuid("{4EEAA8EC-43CB-4021-A657-F707A303725D}");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // The two differ in the last Data4 byte alone, 0x5D against 0x5E.
    EXPECT_LT(a, c);
    EXPECT_LT(c, d); // Data1 decides before Data4
    EXPECT_EQ(std::hash<GUID>{}(a), std::hash<GUID>{}(b));
    // a and b are equal, so four insertions leave three elements.
    std::unordered_set<GUID> set{a, b, c, d};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.contains(b));
}

} // namespace
} // namespace quillet::com
