// quillet-case's record splitter over input read in pieces, and its decoding of each record:
// records written back with their separators give the input, and none holds one.

#include "hosting/records.h"
#include "fuzz/fuzz_support.h"
#include "platform/text/utf8.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the separator, as -0 does.
    const char separator = (data[0] & 1) ? '\0' : '\n';
    const std::string_view input = quillet::fuzz::bytesOf(data + 1, size - 1);
    const bool valid = !quillet::text::findInvalidUtf8(input);

    std::string joined;
    std::size_t records = 0;
    auto check = [&](std::string_view record, std::uint64_t offset) {
        ++records;
        QUILLET_FUZZ_CHECK(offset == joined.size());
        QUILLET_FUZZ_CHECK(input.substr(std::size_t(offset), record.size()) == record);
        QUILLET_FUZZ_CHECK(record.find(separator) == std::string_view::npos);
        // Each record of valid input is valid, and decodes and encodes back
        // to itself, so the output has as many records as the input.
        if (valid) {
            QUILLET_FUZZ_CHECK(!quillet::text::findInvalidUtf8(record));
            const std::string back = quillet::text::toUtf8(quillet::text::decodeValidUtf8(record));
            QUILLET_FUZZ_CHECK(back == record);
        }
        joined.append(record).push_back(separator);
    };
    // The input arrives in pieces whose sizes the input's own bytes pick, as
    // reads from a pipe split it anywhere.
    quillet::hosting::RecordStream stream(separator);
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t piece =
            std::min<std::size_t>(input.size() - at, 1 + std::uint8_t(input[at]) % 7);
        stream.append(input.substr(at, piece));
        at += piece;
        while (const auto record = stream.next())
            check(*record, stream.recordOffset());
    }
    stream.finish();
    while (const auto record = stream.next())
        check(*record, stream.recordOffset());

    const bool ends = !input.empty() && input.back() == separator;
    QUILLET_FUZZ_CHECK(
        joined == (ends || input.empty() ? std::string(input) : std::string(input) + separator));
    const auto separators =
        static_cast<std::size_t>(std::count(input.begin(), input.end(), separator));
    QUILLET_FUZZ_CHECK(records == separators + (input.empty() || ends ? 0 : 1));
    return 0;
}
