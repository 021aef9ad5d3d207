/*
 * Makes repeatable mixed-case text by drawing words and sentence marks from fixed lists with a
 * seeded generator. The short texts are neighbouring slices of one long text, so they may begin or
 * end inside a word.
 */
#include "bench/corpus.h"

#include <array>
#include <random>
#include <string_view>

namespace quillet::bench {

std::u16string proseCorpus(std::size_t units, std::uint32_t seed) {
    static constexpr std::array<std::u16string_view, 28> words = {
        u"the",      u"quick",     u"Brown",  u"FOX",  u"jumps", u"over",        u"a",
        u"lazy",     u"dog's",     u"i",      u"i'm",  u"mr",    u"mrs",         u"mcdonald",
        u"McIntosh", u"mcrae",     u"London", u"said", u"\"yes", u"it's",        u"HELLO",
        u"world",    u"caf\u00E9", u"number", u"42",   u"time",  u"Spreadsheet", u"cells"};
    static constexpr std::array<std::u16string_view, 8> marks = {u". ", u"? ", u"! ", u": ",
                                                                 u", ", u". ", u"; ", u".  "};
    // The generator's sequence is fixed by the standard but the distributions are not, so a seed
    // repeats its text only with the same standard library.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> pickWord(0, words.size() - 1);
    std::uniform_int_distribution<std::size_t> pickMark(0, marks.size() - 1);
    std::uniform_int_distribution<int> sentenceLength(3, 14);
    std::u16string text;
    text.reserve(units + 32);
    while (text.size() < units) {
        const int length = sentenceLength(rng);
        for (int w = 0; w < length; ++w) {
            text += words[pickWord(rng)];
            text += w + 1 < length ? u" " : marks[pickMark(rng)];
        }
    }
    // Whole sentences are added, so the text usually overshoots and is cut back.
    text.resize(units);
    return text;
}

std::vector<std::u16string> shortTexts(std::size_t count, std::size_t units) {
    // With count 3 and units 40 this makes 160 units, sliced at 0, 40 and 80.
    const std::u16string corpus = proseCorpus(count * units + units, 40);
    std::vector<std::u16string> texts;
    texts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        texts.push_back(corpus.substr(i * units, units));
    }
    return texts;
}

} // namespace quillet::bench
