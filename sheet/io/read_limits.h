#pragma once

// How much one file may make us hold, for every reader of workbook files
// (.xlsx, .ods, CSV). A reader asks before it inflates or allocates, so a
// small file that would expand past what the model or this machine can
// hold is refused at once, naming the part and the limit, instead of
// costing gigabytes first or being cut short by the kernel.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillet::sheet::io {

// What a refusal throws; the message names the part and the limit. Readers
// wrap it in their FileError, which adds the file.
class LimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ReadLimits {
    // Largest one part (a sheet's XML, a whole CSV file) may be, inflated.
    std::uint64_t partBytes = 0;
    // All the parts of one file together.
    std::uint64_t totalBytes = 0;
    // Inflated over compressed size a part may have once it is bigger than
    // `ratioFrom`: spreadsheet XML compresses well, but not a thousandfold.
    std::uint64_t ratio = 0;
    std::uint64_t ratioFrom = 0;
    // Cells and merged ranges one file may expand to. What a file spells
    // out the byte bounds hold; these hold what repetition expands to (an
    // .ods row of values repeated a million times), each counted as the
    // fewest bytes it takes spelled out (<c r="A1"><v>1</v></c>,
    // <mergeCell ref="A1:B2"/>), so the byte bounds decide here too.
    std::uint64_t cells = 0;
    std::uint64_t merges = 0;
    static constexpr std::uint64_t kSpelledCellBytes = 22;
    static constexpr std::uint64_t kSpelledMergeBytes = 24;
    static constexpr std::uint64_t kPlainCellBytes = 8;

    // Memory a byte of input is taken to cost once it is in the model, the
    // text it came from included; the machine's limits divide by it.
    static constexpr std::uint64_t kModelBytesPerInputByte = 12;
    // Bounds from what this process may use now (available memory, its own
    // address-space limit), never above what a part can hold in memory.
    static ReadLimits forThisMachine();
    // The same from a given memory size: what forThisMachine() derives.
    static ReadLimits forMemory(std::uint64_t bytes);
};

// "1.5 GiB", "700 KiB", "12 bytes": sizes as messages show them.
std::string sizeText(std::uint64_t bytes);

// One file's reading: every part is admitted before it is inflated, and
// its inflated bytes as they come.
class ReadBudget {
public:
    explicit ReadBudget(ReadLimits limits = ReadLimits::forThisMachine()) : m_limits(limits) {}

    const ReadLimits& limits() const { return m_limits; }
    // Before inflating: the sizes the package declares for the part.
    void admitPart(std::string_view part, std::uint64_t compressed, std::uint64_t declared) const;
    // While inflating: `soFar` bytes of the part so far (the declared size
    // can lie). Adds to the file's total once the part is done.
    void admitInflated(std::string_view part, std::uint64_t compressed, std::uint64_t declared,
                       std::uint64_t soFar) const;
    void partDone(std::uint64_t bytes) { m_total += bytes; }
    // Input that is not compressed (a CSV file): its size as it is, and the
    // cells it has come to so far. A cell spelled in two bytes ("a,") costs
    // the model what any cell costs, so each counts as kPlainCellBytes of
    // input on top of its bytes.
    void admitPlain(std::string_view what, std::uint64_t bytes, std::uint64_t cells = 0) const;
    // Before expanding repetition: the cells and merged ranges the whole
    // file comes to so far, the repeated ones counted as often as they repeat.
    void admitExpanded(std::uint64_t cells, std::uint64_t merges) const;

private:
    void admitSize(std::string_view part, std::uint64_t bytes, bool declared) const;
    void admitRatio(std::string_view part, std::uint64_t compressed, std::uint64_t inflated) const;

    ReadLimits m_limits;
    std::uint64_t m_total = 0;
};

} // namespace quillet::sheet::io
