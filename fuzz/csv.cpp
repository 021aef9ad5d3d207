// The CSV reader and writer: text that reads is written back byte for byte
// when its records are left as they were, and the written text reads as the
// same records.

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
    QUILLET_FUZZ_CHECK(parseCsv(written).records == table.records);
    QUILLET_FUZZ_CHECK(written == bytes);
    return 0;
}
