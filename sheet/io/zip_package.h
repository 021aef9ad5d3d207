#pragma once

// A zip package held in memory, read and edited through libzip.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/io/read_limits.h"

struct zip;
struct zip_source;

namespace quillet::sheet::io {

class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ZipReader {
public:
    // Throws ZipError when the bytes are not a readable zip archive. The
    // bytes must outlive the reader. Every read is admitted by `budget`.
    explicit ZipReader(std::string_view bytes, ReadBudget budget = ReadBudget());
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    const std::vector<std::string>& names() const { return m_names; }
    // The entry's name as stored, matched without regard to ASCII case
    // (part names are case-insensitive); nullopt when absent.
    std::optional<std::string> find(std::string_view name) const;
    // The uncompressed content; throws ZipError when it cannot be read
    // (bad data, a wrong checksum), LimitError before it would take more
    // than the budget allows.
    std::string read(const std::string& name) const;
    // The same, handed over piece by piece as it is inflated, so that a
    // large part never needs to be held whole.
    void readChunks(const std::string& name,
                    const std::function<void(std::string_view)>& consume) const;
    // The size the entry says it inflates to; 0 when it cannot tell.
    std::uint64_t inflatedSize(const std::string& name) const;

private:
    zip_source* m_source = nullptr;
    struct zip* m_archive = nullptr;
    std::vector<std::string> m_names;
    std::map<std::string, std::uint64_t> m_index; // lower-case name -> entry
    mutable ReadBudget m_budget;
};

// An entry's content deflated as it is written, so that a large part is
// never held whole uncompressed; stored in a package as it is. The deflating
// runs beside the writer, on a thread of its own: it takes about a fifth
// of the time making a sheet part takes.
class DeflatedPart {
public:
    // `expected`: about how many bytes will be written, for the level.
    explicit DeflatedPart(std::uint64_t expected);
    ~DeflatedPart();
    DeflatedPart(DeflatedPart&&) noexcept;
    DeflatedPart& operator=(DeflatedPart&&) noexcept;

    // Copies the bytes; waits while two earlier pieces are still to deflate.
    void write(std::string_view bytes);
    // After the last write; nothing may be written after it. Throws
    // ZipError when the compressing failed.
    void finish();

    // Once finished:
    const std::string& deflated() const; // raw deflate data
    std::uint32_t crc() const;
    std::uint64_t size() const; // inflated

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The original archive with entries replaced, added or deleted; every other
// entry is copied as stored, its compressed bytes untouched. Keys are entry
// names as stored (an unknown name is added); `deflated` names entries
// whose new content is deflated already.
// `progress` hears the share written, 0 to 1, now and then.
std::string editZip(std::string_view original, const std::map<std::string, std::string>& replace,
                    const std::set<std::string>& remove,
                    const std::function<void(double)>& progress = {},
                    const std::map<std::string, DeflatedPart>& deflated = {});
// A new archive with these entries in this order; those named in `stored`
// uncompressed.
std::string newZip(const std::vector<std::pair<std::string, std::string>>& entries,
                   const std::set<std::string>& stored = {});

} // namespace quillet::sheet::io
