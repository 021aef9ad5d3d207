#include "sheet/io/read_limits.h"

#include "sheet/available_memory.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>

namespace quillet::sheet::io {

namespace {

// std::string's own bound on this platform, and more than any sheet needs:
// the model's cell count tops out long before.
constexpr std::uint64_t kLargestPart = std::uint64_t(4) << 30;
// A part this small cannot hurt at any ratio, and tiny parts compress
// extremely (an empty sheet's XML).
constexpr std::uint64_t kRatioFrom = std::uint64_t(1) << 20;
constexpr std::uint64_t kRatio = 250;

} // namespace

ReadLimits ReadLimits::forMemory(std::uint64_t bytes) {
    ReadLimits limits;
    limits.totalBytes = std::min(kLargestPart, bytes / kModelBytesPerInputByte);
    limits.partBytes = limits.totalBytes;
    limits.ratio = kRatio;
    limits.ratioFrom = kRatioFrom;
    limits.cells = limits.totalBytes / kSpelledCellBytes;
    limits.merges = limits.totalBytes / kSpelledMergeBytes;
    return limits;
}

ReadLimits ReadLimits::forThisMachine() {
    const std::uint64_t memory = availableMemory();
    // Unknown memory: trust the fixed bounds alone.
    return forMemory(memory == 0 ? std::numeric_limits<std::uint64_t>::max() : memory);
}

std::string sizeText(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double value = double(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
    return text;
}

void ReadBudget::admitSize(std::string_view part, std::uint64_t bytes, bool declared) const {
    const std::string verb = declared ? " would inflate to " : " inflates to more than ";
    if (bytes > m_limits.partBytes)
        throw LimitError("the part " + std::string(part) + verb + sizeText(bytes) +
                         ", more than the " + sizeText(m_limits.partBytes) +
                         " one part may take on this machine");
    if (m_total + bytes > m_limits.totalBytes)
        throw LimitError("the part " + std::string(part) + verb + sizeText(bytes) +
                         ", which brings the file past the " + sizeText(m_limits.totalBytes) +
                         " a file may take on this machine");
}

void ReadBudget::admitRatio(std::string_view part, std::uint64_t compressed,
                            std::uint64_t inflated) const {
    const std::uint64_t ratio = inflated / std::max<std::uint64_t>(compressed, 1);
    if (inflated > m_limits.ratioFrom && ratio >= m_limits.ratio)
        throw LimitError("the part " + std::string(part) + " inflates " + std::to_string(ratio) +
                         " times over (" + sizeText(compressed) + " to " + sizeText(inflated) +
                         "), more than the " + std::to_string(m_limits.ratio) +
                         " times a spreadsheet part may");
}

void ReadBudget::admitPart(std::string_view part, std::uint64_t compressed,
                           std::uint64_t declared) const {
    admitSize(part, declared, true);
    admitRatio(part, compressed, declared);
}

void ReadBudget::admitInflated(std::string_view part, std::uint64_t compressed,
                               std::uint64_t declared, std::uint64_t soFar) const {
    if (soFar > declared)
        throw LimitError("the part " + std::string(part) + " inflates past the " +
                         sizeText(declared) + " the package declares for it");
    admitSize(part, soFar, false);
    admitRatio(part, compressed, soFar);
}

void ReadBudget::admitPlain(std::string_view what, std::uint64_t bytes, std::uint64_t cells) const {
    if (bytes > m_limits.totalBytes)
        throw LimitError(std::string(what) + " is " + sizeText(bytes) + ", more than the " +
                         sizeText(m_limits.totalBytes) + " a file may take on this machine");
    if (bytes + cells * ReadLimits::kPlainCellBytes > m_limits.totalBytes)
        throw LimitError(std::string(what) + " is " + sizeText(bytes) + " and holds at least " +
                         std::to_string(cells) + " cells, which together take more than the " +
                         sizeText(m_limits.totalBytes) + " a file may take on this machine");
}

void ReadBudget::admitExpanded(std::uint64_t cells, std::uint64_t merges) const {
    if (cells > m_limits.cells)
        throw LimitError("it expands to more than " + std::to_string(m_limits.cells) +
                         " cells, more than a file may hold on this machine");
    if (merges > m_limits.merges)
        throw LimitError("it expands to more than " + std::to_string(m_limits.merges) +
                         " merged ranges, more than a file may hold on this machine");
}

} // namespace quillet::sheet::io
