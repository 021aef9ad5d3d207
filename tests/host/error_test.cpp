#include "host/host.h"

#include <gtest/gtest.h>

namespace quillet::host {
namespace {

TEST(HostError, CarriesNumberDescriptionAndUtf8What) {
    try {
        throw Error(kNoCellsFound, text::kNoCellsFound);
    } catch (const std::exception& e) {
        const auto* error = dynamic_cast<const Error*>(&e);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->number(), kNoCellsFound);
        EXPECT_EQ(error->description(), u"No cells were found.");
        EXPECT_STREQ(e.what(), "No cells were found.");
    }
    const Error nonAscii(kFailed, u"caf\u00e9 \U0001F600 \xD800!");
    EXPECT_STREQ(nonAscii.what(), "caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD!");
}

TEST(HostError, NumbersCallersTellApartAreDistinct) {
    EXPECT_NE(kNoCellsFound, kFailed);
    EXPECT_NE(kSheetProtected, kFailed);
    EXPECT_NE(kNoCellsFound, kSheetProtected);
}

} // namespace
} // namespace quillet::host
