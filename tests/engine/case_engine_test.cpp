#include "engine/case_engine.h"
#include "engine/text.h"
#include "tests/support/utf.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using quillet::engine::CaseEngine;
using quillet::engine::RegExp;
using quillet::engine::RegExpError;
using quillet::test::u16;
using quillet::test::u8;

struct Sample {
    const char* input;
    const char* expected;
};

// GoogleTest finds this overload by argument lookup and names a sample by its input; without it
// the parameter would be printed as the raw bytes of two pointers.
void PrintTo(const Sample& s, std::ostream* os) {
    *os << "\"" << s.input << "\"";
}

class ProperCaseFixTest : public ::testing::TestWithParam<Sample> {};

TEST_P(ProperCaseFixTest, RepairsMcNamesAndPossessives) {
    CaseEngine engine;
    EXPECT_EQ(u8(engine.propercasefix(u16(GetParam().input))), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ProperCaseFixTest,
    ::testing::Values(Sample{"Mcdonald", "McDonald"},
                      Sample{"Mcintosh and Mcmillan", "McIntosh and McMillan"},
                      Sample{"Mcrae", "Mcrae"}, // needs four letters after Mc
                      Sample{"Mcdonald'S", "McDonald's"}, Sample{"John'S Car", "John's Car"},
                      Sample{"It'S", "It's"}, Sample{"O'Sullivan", "O'Sullivan"},
                      Sample{"Mcdonald2", "Mcdonald2"}, Sample{"Mcdonald-Smith", "McDonald-Smith"},
                      Sample{"MCDONALD", "MCDONALD"}, Sample{"mcdonald", "mcdonald"},
                      Sample{"AMcdonald", "AMcdonald"}, Sample{"Mc\xC3\xA9ric", "Mc\xC3\xA9ric"},
                      Sample{"", ""}, Sample{"Mcdonald'S Mcdonald'S", "McDonald's McDonald's"}));

// U+2019, the typographic apostrophe, in UTF-8.
#define RSQUO "\xE2\x80\x99"

// What the host's word capitaliser makes of contractions, and what the repair
// leaves of names that only look like them.
INSTANTIATE_TEST_SUITE_P(
    Contractions, ProperCaseFixTest,
    ::testing::Values(
        Sample{"Isn'T It", "Isn't It"}, Sample{"I'M Here", "I'm Here"},
        Sample{"We'Re Done", "We're Done"}, Sample{"You'Ll See", "You'll See"},
        Sample{"They'Ve Gone", "They've Gone"}, Sample{"I'D Say", "I'd Say"},
        // Every ending with either apostrophe; only the typographic one takes S.
        Sample{"Can'T Didn'T", "Can't Didn't"}, Sample{"He'D", "He'd"},
        Sample{"Can" RSQUO "T I" RSQUO "M He" RSQUO "D", "Can" RSQUO "t I" RSQUO "m He" RSQUO "d"},
        Sample{"We" RSQUO "Re You" RSQUO "Ll They" RSQUO "Ve",
               "We" RSQUO "re You" RSQUO "ll They" RSQUO "ve"},
        Sample{"John" RSQUO "S Car", "John" RSQUO "s Car"},
        Sample{"Mcdonald" RSQUO "S", "McDonald" RSQUO "s"},
        // At the end of the text, before punctuation, inside a quote.
        Sample{"Don'T", "Don't"}, Sample{"Isn'T It?", "Isn't It?"},
        Sample{"We'Ll See, You'Ve Seen; I'D.", "We'll See, You've Seen; I'd."},
        Sample{"\"Won'T\" (Shan'T)", "\"Won't\" (Shan't)"},
        Sample{"It'S, They'Re And I'M", "It's, They're And I'm"},
        // "ISN'T I'M MR. SMITH" as the capitaliser leaves it.
        Sample{"Isn'T I'M Mr. Smith", "Isn't I'm Mr. Smith"},
        // Names and words that go on after the apostrophe keep their capitals.
        Sample{"O'Neil", "O'Neil"}, Sample{"O'Sullivan", "O'Sullivan"}, Sample{"D'Arcy", "D'Arcy"},
        Sample{"O'Donnell", "O'Donnell"}, Sample{"Rock'N'Roll", "Rock'N'Roll"},
        Sample{"O" RSQUO "Neil", "O" RSQUO "Neil"}, Sample{"O'Toole", "O'Toole"},
        Sample{"Ma'Ma", "Ma'Ma"}, Sample{"Y'All", "Y'All"},
        // The ending must follow a letter: a digit, a space or nothing is not enough.
        Sample{"'T", "'T"}, Sample{"4'M", "4'M"}, Sample{"It 'D", "It 'D"},
        Sample{"'" RSQUO "T", "'" RSQUO "T"},
        // The capitaliser's own "Re" and "Ll" only: "RE" after an apostrophe stays.
        Sample{"We'RE", "We'RE"}, Sample{"I'Mm", "I'Mm"},
        // A digit or underscore goes on with the word; an accented letter ends it.
        Sample{"Isn'T2", "Isn'T2"}, Sample{"I'M_X", "I'M_X"},
        Sample{"Isn'T\xC3\xA9", "Isn't\xC3\xA9"}, Sample{"\xC3\xA9'T", "\xC3\xA9'T"}));

#undef RSQUO

class SentenceCaseTest : public ::testing::TestWithParam<Sample> {};

TEST_P(SentenceCaseTest, CapitalisesByRule) {
    CaseEngine engine;
    EXPECT_EQ(u8(engine.sentencecase(u16(GetParam().input))), GetParam().expected);
}

// Existing capitals are lost unless a rule restores them, so "JOHN" becomes "john". Every mark
// counts, even inside an abbreviation: "e.g. this" gives "E.G. This". A quote opens a capital only
// when the space before it follows a word character, so "ok, \"no\" x" keeps its small n while "a
// \"b\" c" gets a capital B. A line break alone starts no sentence.
INSTANTIATE_TEST_SUITE_P(
    Samples, SentenceCaseTest,
    ::testing::Values(
        Sample{"hello world. this is mr. mcdonald speaking! i'm sure i am.",
               "Hello world. This is Mr. McDonald speaking! I'm sure I am."},
        Sample{"I MET JOHN IN LONDON. IT WAS FUN", "I met john in london. It was fun"},
        Sample{"he said \"yes\" and left", "He said \"Yes\" and left"},
        Sample{"  leading spaces. ok  ", "  Leading spaces. Ok"},
        Sample{"mcrae and mcdonald", "Mcrae and McDonald"}, Sample{"e.g. this", "E.G. This"},
        Sample{"time: 10:30 now", "Time: 10:30 now"},
        Sample{"mrs smith and mr jones", "Mrs Smith and Mr Jones"},
        Sample{"ok (i'm fine)", "Ok (I'm fine)"}, Sample{"x i'm y", "X I'm y"},
        Sample{"what?! yes", "What?! Yes"}, Sample{"stop.", "Stop."},
        Sample{"he said \"", "He said \""}, Sample{"\"quoted start", "\"quoted start"},
        Sample{"line one\nnext line", "Line one\nnext line"},
        Sample{"dear mr, hello", "Dear mr, hello"}, Sample{"i", "I"}, Sample{"", ""},
        Sample{"    ", ""},
        // Only spaces are trimmed, and only at the end.
        Sample{"\tindented. text\t", "\tindented. Text\t"},
        // A mark two from the end still reaches past the run of spaces.
        Sample{"ok.  x", "Ok.  X"}, Sample{"a. ", "A."},
        Sample{"\xC3\xA9t\xC3\xA9. \xC3\xA0 bient\xC3\xB4t",
               "\xC3\x89t\xC3\xA9. \xC3\x80 bient\xC3\xB4t"},
        Sample{"i'd say i.", "I'd say I."},
        // Each \\b of the rules pinned by a text where it decides.
        Sample{"(ok) \"no\" x", "(ok) \"no\" x"}, Sample{"ok, \"no\" x", "Ok, \"no\" x"},
        Sample{"a \"b\" c", "A \"B\" c"}, Sample{"hi'm here", "Hi'm here"},
        Sample{"ask mrs. smith", "Ask Mrs. Smith"}, Sample{"hmrs. x", "Hmrs. X"}));

TEST(CaseEngineTest, EachCallReplacesTheFields) {
    CaseEngine engine;
    engine.propercasefix(u"John'S");
    // Holding the first component keeps it alive, so its address can't be reused and the later
    // inequality really proves that a new one was made.
    const std::shared_ptr<RegExp> first = engine.myregex;
    ASSERT_TRUE(first);
    ASSERT_TRUE(engine.mymatches);
    EXPECT_EQ(engine.mymatches->size(), 1u); // the list of the last step
    ASSERT_TRUE(engine.mymatch);
    EXPECT_EQ(engine.mymatch->Value, u"'S");

    engine.sentencecase(u"mr. x");
    EXPECT_NE(engine.myregex, first);
    EXPECT_EQ(engine.myregex->Pattern(), u"\\bmr\\.|\\bmrs\\.|\\bmr |\\bmrs ");
    EXPECT_TRUE(engine.myregex->Global());
}

TEST(CaseEngineTest, TheFieldsHoldThePossessiveStepsMatches) {
    CaseEngine engine;
    // Two contraction endings, then one possessive: the possessive step runs last.
    EXPECT_EQ(engine.propercasefix(u"I'M Sure It Isn'T John'S"), u"I'm Sure It Isn't John's");
    ASSERT_TRUE(engine.mymatches);
    ASSERT_EQ(engine.mymatches->size(), 1u);
    EXPECT_EQ((*engine.mymatches)[0].firstindex, 22);
    ASSERT_TRUE(engine.mymatch);
    EXPECT_EQ(engine.mymatch->Value, u"'S");
    EXPECT_EQ(engine.myregex->Pattern(), u"'S\\b");
}

// A text of spaces trims to nothing, and the engine must return before it replaces a field. The
// earlier propercasefix call gives the fields values to compare with.
TEST(CaseEngineTest, AnEmptySentenceLeavesTheFieldsAlone) {
    CaseEngine engine;
    engine.propercasefix(u"x");
    const auto regex = engine.myregex;
    const auto matches = engine.mymatches;
    EXPECT_EQ(engine.sentencecase(u"   "), u"");
    EXPECT_EQ(engine.myregex, regex);
    EXPECT_EQ(engine.mymatches, matches);
}

TEST(CaseEngineTest, AMissingComponentReachesTheCaller) {
    // The constructor must not run the factory, or this line would throw outside EXPECT_THROW. The
    // factory's own exception has to pass through the engine to the caller.
    CaseEngine missing([]() -> std::shared_ptr<RegExp> { throw RegExpError("no component"); });
    EXPECT_THROW(missing.propercasefix(u"Mcdonald"), RegExpError);
    EXPECT_THROW(missing.sentencecase(u"hello"), RegExpError);
    // With nothing to work on no component is needed.
    EXPECT_EQ(missing.sentencecase(u"  "), u"");

    // A factory that returns null must end in the same exception type as one that throws.
    CaseEngine empty([] { return std::shared_ptr<RegExp>(); });
    EXPECT_THROW(empty.propercasefix(u"x"), RegExpError);
}

// Texts built from the characters the rules react to, plus the awkward ones.
std::u16string randomText(std::mt19937& rng, std::size_t length) {
    static const std::u16string alphabet =
        u"abcmrsiMCITDRVLel '\u2019\".?!:\t\n\r_0\u00E9\u00C9\xD800\xDC00";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::u16string text(length, u' ');
    for (char16_t& unit : text) {
        unit = alphabet[pick(rng)];
    }
    return text;
}

std::size_t withoutTrailingSpaces(const std::u16string& text) {
    // Only spaces count, not tabs or line breaks: "a  " gives 1, and a text of nothing but spaces
    // gives 0 through the npos case.
    const std::size_t last = text.find_last_not_of(u' ');
    return last == std::u16string::npos ? 0 : last + 1;
}

TEST(CaseEngineTest, LengthInvariantsHoldOnGeneratedTexts) {
    std::mt19937 rng(20261222);
    CaseEngine engine;
    std::uniform_int_distribution<std::size_t> length(0, 60);
    for (int i = 0; i < 3000; ++i) {
        const std::u16string text = randomText(rng, length(rng));
        const std::u16string proper = engine.propercasefix(text);
        ASSERT_EQ(proper.size(), text.size()) << u8(text);
        ASSERT_EQ(quillet::engine::lower(proper), quillet::engine::lower(text)) << u8(text);
        const std::u16string sentence = engine.sentencecase(text);
        ASSERT_EQ(sentence.size(), withoutTrailingSpaces(text)) << u8(text);
        // Sentence case only ever changes letter case.
        ASSERT_EQ(quillet::engine::lower(sentence),
                  quillet::engine::lower(text).substr(0, sentence.size()))
            << u8(text);
    }
}

TEST(CaseEngineTest, LongTextsAreHandledWhole) {
    std::mt19937 rng(7);
    CaseEngine engine;
    std::u16string text = randomText(rng, 100000);
    text += u"x end. mcdonald"; // the x keeps the random tail from starting a sentence
    const std::u16string sentence = engine.sentencecase(text);
    ASSERT_EQ(sentence.size(), withoutTrailingSpaces(text));
    // The last 14 units are the space, "end.", another space and the eight letters of "McDonald".
    // The x before them is left out because its case depends on how the random part ends.
    EXPECT_EQ(sentence.substr(sentence.size() - 14), u" end. McDonald");
    EXPECT_EQ(engine.propercasefix(text).size(), text.size());
}

} // namespace
