// Opening an .xlsx package: whatever the file holds, the reader either opens
// a workbook or refuses the file with a FileError; it never crashes, hangs
// or throws anything else.
//
// Flipping bytes of a zip mostly breaks its checksums, so the mutator below
// mostly unpacks the package, mutates one part and packs it again: that is
// how damaged or hostile XML reaches the reader.

#include "fuzz/fuzz_support.h"
#include "sheet/io/workbook_file.h"
#include "sheet/io/zip_package.h"

#include <zlib.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <stdlib.h>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;

void put16(std::string& out, unsigned value) {
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}
void put32(std::string& out, unsigned long value) {
    put16(out, unsigned(value & 0xFFFF));
    put16(out, unsigned((value >> 16) & 0xFFFF));
}

// The entries stored uncompressed, with no time stamps: the same entries
// always give the same bytes, so a run from a fixed seed is repeatable (the
// package writer of sheet/io stamps entries with the clock).
std::string storedZip(const Entries& entries) {
    std::string out;
    std::string directory;
    for (const auto& entry : entries) {
        const std::string& name = entry.first;
        const std::string& data = entry.second;
        const unsigned long crc =
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        const auto offset = out.size();
        const auto header = [&](std::string& to, bool central) {
            put32(to, central ? 0x02014b50 : 0x04034b50);
            if (central)
                put16(to, 20); // made by
            put16(to, 20);     // needed to extract
            put16(to, 0x0800); // UTF-8 names
            put16(to, 0);      // stored
            put32(to, 0);      // time and date
            put32(to, crc);
            put32(to, data.size());
            put32(to, data.size());
            put16(to, unsigned(name.size()));
            put16(to, 0); // extra field
            if (central) {
                put16(to, 0); // comment
                put16(to, 0); // disk
                put16(to, 0); // internal attributes
                put32(to, 0); // external attributes
                put32(to, offset);
            }
            to += name;
        };
        header(out, false);
        out += data;
        header(directory, true);
    }
    const auto directoryOffset = out.size();
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, unsigned(entries.size()));
    put16(out, unsigned(entries.size()));
    put32(out, directory.size());
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

std::size_t mutatePart(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed) {
    Entries entries;
    try {
        const std::string bytes(reinterpret_cast<const char*>(data), size);
        const quillet::sheet::io::ZipReader zip(bytes);
        for (const std::string& name : zip.names())
            entries.emplace_back(name, zip.read(name));
    } catch (const std::exception&) {
        return 0; // not a package we can unpack: its bytes are mutated instead
    }
    if (entries.empty())
        return 0;
    std::string& part = entries[seed % entries.size()].second;
    const std::size_t length = part.size();
    part.resize(length + length / 4 + 64);
    part.resize(
        LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(part.data()), length, part.size()));
    const std::string packed = storedZip(entries);
    if (packed.size() > maxSize)
        return 0;
    std::copy(packed.begin(), packed.end(), data);
    return packed.size();
}

fs::path g_dir;

void removeDir() {
    std::error_code ec;
    fs::remove_all(g_dir, ec);
}

} // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned seed) {
    // One time in eight the package's own bytes, else one of its parts.
    if (seed % 8 != 0)
        if (const std::size_t mutated = mutatePart(data, size, maxSize, seed / 8))
            return mutated;
    return LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "quillet-fuzz-xlsx-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        std::abort();
    g_dir = pattern;
    std::atexit(removeDir);
    // The host keeps per-user files; none of the person's own are touched.
    fs::create_directories(g_dir / "config");
    ::setenv("XDG_CONFIG_HOME", (g_dir / "config").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillet::sheet;
    const fs::path file = g_dir / "book.xlsx";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const ComPtr<Application> app = Application::create();
    try {
        io::openWorkbookFile(*app, file);
    } catch (const io::FileError&) {
    }
    app->closeAll();
    return 0;
}
