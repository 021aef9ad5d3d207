// QString <-> std::u16string keeps every code unit.

#include <gtest/gtest.h>

#include <string>

#include "platform/text/qstring.h"

namespace quillet::text {
namespace {

TEST(QStringTest, ALeadingByteOrderMarkAndLoneSurrogatesSurviveBothWays) {
    // The text with a NUL needs its length spelled out, 3 + 1 + 6 = 10 units; built from the bare
    // literal it would stop after "nul".
    const std::u16string texts[] = {u"\uFEFFhello",
                                    u"\uFEFF",
                                    u"a\xD800",
                                    u"\xDC00z\xD800",
                                    std::u16string(u"nul\0inside", 10),
                                    u""};
    for (const std::u16string& text : texts) {
        const QString q = toQString(text);
        // Fatal on a mismatch, because the loop below indexes q by the length of text.
        ASSERT_EQ(q.size(), qsizetype(text.size()));
        for (std::size_t i = 0; i < text.size(); ++i)
            EXPECT_EQ(q[qsizetype(i)].unicode(), text[i]);
        EXPECT_EQ(fromQString(q), text);
    }
}

} // namespace
} // namespace quillet::text
