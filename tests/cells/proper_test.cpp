#include "cells/proper.h"
#include "tests/support/utf.h"

#include <gtest/gtest.h>

namespace {

using quillet::cells::properCase;
using quillet::test::u16;

struct ProperCase {
    const char* input;
    const char* expected;
};

class ProperTest : public ::testing::TestWithParam<ProperCase> {};

TEST_P(ProperTest, CapitalisesLettersThatFollowNonLetters) {
    EXPECT_EQ(properCase(u16(GetParam().input)), u16(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ProperTest,
    ::testing::Values(ProperCase{"", ""}, ProperCase{"hello WORLD", "Hello World"},
                      ProperCase{"mcdonald's dog", "Mcdonald'S Dog"},
                      ProperCase{"o'sullivan", "O'Sullivan"},
                      // Digits are not letters, so the letter after one starts a word.
                      ProperCase{"2nd floor", "2Nd Floor"}, ProperCase{"a1b2", "A1B2"},
                      ProperCase{"jean-luc", "Jean-Luc"},
                      ProperCase{"\xC3\xA9"
                                 "COLE \xC3\xA9"
                                 "T\xC3\xA9",
                                 "\xC3\x89"
                                 "cole \xC3\x89t\xC3\xA9"},
                      ProperCase{"STRASSE \xC3\x9F", "Strasse \xC3\x9F"},
                      ProperCase{"tab\tsep\nline", "Tab\tSep\nLine"}));

TEST(ProperTest, LeavesSurrogatesAloneAndKeepsLength) {
    // A Deseret capital (outside the BMP) and a lone low surrogate.
    const std::u16string text = u"\xD801\xDC00x \xDC00y";
    const std::u16string result = properCase(text);
    ASSERT_EQ(result.size(), text.size());
    EXPECT_EQ(result, std::u16string(u"\xD801\xDC00X \xDC00Y"));
}

} // namespace
