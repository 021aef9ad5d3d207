// The CSV reader and writer: text that reads is written back byte for byte
// when its records are left as they were, a record changed leaves the bytes
// of every other record as they were, and what is written reads back as the
// records written.

#include "sheet/io/csv.h"
#include "fuzz/fuzz_support.h"

using namespace quillet::sheet::io;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = quillet::fuzz::bytesOf(data, size);
    CsvTable table;
    try {
        table = parseCsv(bytes);
    } catch (const CsvError&) {
        return 0;
    }
    const std::string written = writeCsv(table.records, table.layout);
    QUILLET_FUZZ_CHECK(written == bytes);
    if (table.records.empty())
        return 0;

    // One record edited, as a conversion run edits cells.
    auto records = table.records;
    const std::size_t changed = size % records.size();
    if (records[changed].empty())
        records[changed].emplace_back();
    records[changed].front() += u"x";
    const CsvTable back = parseCsv(writeCsv(records, table.layout));
    QUILLET_FUZZ_CHECK(back.records == records);
    const auto& before = table.layout.source;
    const auto& after = back.layout.source;
    QUILLET_FUZZ_CHECK(before.size() == after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (i == changed)
            continue;
        QUILLET_FUZZ_CHECK(after[i].rawFields == before[i].rawFields);
        QUILLET_FUZZ_CHECK(after[i].lineBreak == before[i].lineBreak);
    }
    return 0;
}
