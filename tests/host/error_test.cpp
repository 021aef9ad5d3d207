/*
 * Checks that a thrown host error keeps its number and UTF-16 description while what() gives
 * UTF-8, and that describeException turns a caught exception of whatever type into text.
 */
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
    // A lone U+D800 has no UTF-8 form, so what() carries EF BF BD, the bytes of U+FFFD, in its
    // place.
    const Error nonAscii(kFailed, u"caf\u00e9 \U0001F600 \xD800!");
    EXPECT_STREQ(nonAscii.what(), "caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD!");
}

TEST(HostError, ACaughtExceptionIsDescribedInItsOwnWords) {
    const auto described = [](auto&& thrower) {
        try {
            thrower();
        } catch (...) {
            return describeException(std::current_exception());
        }
        return std::u16string(u"nothing thrown");
    };
    // The lone surrogate comes back unchanged, so the description of a host error is not taken by
    // way of what(), which would have replaced it.
    EXPECT_EQ(described([] { throw Error(kFailed, u"caf\u00e9 \xD800"); }), u"caf\u00e9 \xD800");
    EXPECT_EQ(described([] { throw std::runtime_error("caf\xC3\xA9"); }), u"caf\u00e9");
    EXPECT_EQ(described([] { throw std::runtime_error("bad \xFF byte"); }), u"bad \uFFFD byte");
    EXPECT_EQ(described([] { throw 42; }), u"Unknown error");
    EXPECT_EQ(described([] { objectNotSet(); }), text::kObjectNotSet);
    EXPECT_EQ(described([] { typeMismatch(); }), u"Type mismatch");
}

TEST(HostError, NumbersCallersTellApartAreDistinct) {
    EXPECT_NE(kNoCellsFound, kFailed);
    EXPECT_NE(kSheetProtected, kFailed);
    EXPECT_NE(kNoCellsFound, kSheetProtected);
}

} // namespace
} // namespace quillet::host
