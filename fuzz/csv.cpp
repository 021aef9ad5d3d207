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
    // Every record but the changed one kept its line break and its fields'
    // spelling, so its bytes.
    const CsvLayout& before = table.layout;
    const CsvLayout& after = back.layout;
    QUILLET_FUZZ_CHECK(before.lineBreaks.size() == after.lineBreaks.size());
    std::size_t first = 0;
    for (std::size_t i = 0; i < before.lineBreaks.size(); ++i) {
        const std::size_t count = before.fieldCounts[i];
        if (i != changed) {
            QUILLET_FUZZ_CHECK(after.lineBreaks[i] == before.lineBreaks[i]);
            QUILLET_FUZZ_CHECK(after.fieldCounts[i] == count);
            // Past the changed record, which may have gained a field, the
            // fields' indices move by what it gained.
            const std::size_t shift = i < changed ? 0 : after.quoted.size() - before.quoted.size();
            for (std::size_t f = first; f < first + count; ++f)
                QUILLET_FUZZ_CHECK(after.quoted[f + shift] == before.quoted[f]);
        }
        first += count;
    }
    return 0;
}
