#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillet::bench {

// Prose-like text from a fixed seed: mixed-case words, sentence marks,
// quotes, Mc names, "i", "mr", so every fix-up finds work to do.
std::u16string proseCorpus(std::size_t units, std::uint32_t seed = 1108);

// Many texts of exactly `units` code units each, cut from the corpus.
std::vector<std::u16string> shortTexts(std::size_t count, std::size_t units);

} // namespace quillet::bench
