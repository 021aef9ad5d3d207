#include "sheet/layout_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "tests/support/temp_dir.h"

namespace quillet::sheet {
namespace {

TEST(LayoutFile, RoundTripsAwkwardValues) {
    const std::vector<SavedControl> controls{
        {u"Format", 1, u"&Quillet", u"Quillet", u"Quillet", u"!<Quillsheet.Connect>", 2},
        {u"Tools", 1, u" spaced = equals \\ back\nline\r", u"caf\u00e9 \U0001F600", u"", u"[x]", 0},
    };
    const std::string text = formatLayout(controls);
    EXPECT_EQ(parseLayout(text), controls);
    EXPECT_TRUE(parseLayout(formatLayout({})).empty());
}

TEST(LayoutFile, ToleratesCommentsBlankLinesAndCrlf) {
    // A carriage return left on its line would make the bar "Format\r". Type is absent here and
    // comes out as 1.
    const auto parsed = parseLayout("# c\r\n\r\n[Control]\r\nBar=Format\r\n; x\r\nTag=T\r\n");
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].bar, u"Format");
    EXPECT_EQ(parsed[0].tag, u"T");
    EXPECT_EQ(parsed[0].type, 1);
}

class LayoutMalformed : public testing::TestWithParam<const char*> {};

TEST_P(LayoutMalformed, IsRefused) {
    EXPECT_THROW(parseLayout(GetParam()), LayoutError);
}

// Each entry breaks one rule, so its refusal can be put down to that rule. In the byte cases, ED
// A0 80 would decode to the surrogate U+D800, and C0 AF is a two-byte spelling of the slash, 0x2F.
INSTANTIATE_TEST_SUITE_P(Table, LayoutMalformed,
                         testing::Values("Bar=Format\n",                   // outside a section
                                         "[Control]\nTag=x\n",             // no bar
                                         "[Control]\nBar=F\nBar=G\n",      // duplicate
                                         "[Control]\nBar=F\nColour=red\n", // unknown key
                                         "[Control]\nBar=F\nno equals\n",  // not Key=Value
                                         "[Controls]\nBar=F\n",            // unknown section
                                         "[Control]\nBar=F\nType=one\n",   // not a number
                                         "[Control]\nBar=F\nStyle=-2\n",   // not a number
                                         "[Control]\nBar=F\nTag=a\\qb\n",  // unknown escape
                                         "[Control]\nBar=F\nTag=a\\\n",    // dangling escape
                                         "[Control]\nBar=F\nTag=\xC3\n",   // cut UTF-8
                                         "[Control]\nBar=F\nTag=\xED\xA0\x80\n", // surrogate
                                         "[Control]\nBar=F\nTag=\xC0\xAF\n"));   // overlong

TEST(LayoutFile, ErrorNamesTheLine) {
    try {
        parseLayout("[Control]\nBar=F\n\nOops\n");
        FAIL();
    } catch (const LayoutError& e) {
        EXPECT_STREQ(e.what(), "line 4: expected Key=Value");
    }
}

// Puts an environment variable back when the test ends.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : m_name(name) {
        // The value is copied because a later setenv may invalidate the pointer getenv returned.
        if (const char* v = std::getenv(name))
            m_value = v;
    }
    ~EnvGuard() {
        if (m_value)
            ::setenv(m_name, m_value->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard, as a string literal does.
    const char* m_name;
    // Empty optional means the variable was unset, which is restored differently from one set to
    // an empty string.
    std::optional<std::string> m_value;
};

// A person who keeps the file elsewhere (a dotfiles folder) keeps the link
// and the file's mode.
TEST(LayoutFile, ALinkedFileIsWrittenThroughTheLinkKeepingItsMode) {
    namespace fs = std::filesystem;
    const quillet::test::TempDir temp;
    const fs::path& dir = temp.path();
    const fs::path target = dir / "kept.ini";
    writeLayoutFile(target, {});
    fs::permissions(target, fs::perms(0644));
    fs::create_symlink(target, dir / "commandbars.ini");
    const std::vector<SavedControl> controls{{u"Format", 1, u"&Quillet", u"", u"", u"", 0}};
    writeLayoutFile(dir / "commandbars.ini", controls);
    EXPECT_TRUE(fs::is_symlink(dir / "commandbars.ini"));
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644));
    EXPECT_EQ(readLayoutFile(target), controls);
}

TEST(LayoutFile, UserFileFollowsXdgConfigHome) {
    // Both guards must exist before the first setenv, or they would save the test's own values.
    const EnvGuard xdg("XDG_CONFIG_HOME"), home("HOME");
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(userLayoutFile(), std::filesystem::path("/tmp/cfg/quillet/commandbars.ini"));
    ::setenv("HOME", "/home/someone", 1);
    // A relative or empty XDG_CONFIG_HOME counts as unset, so the path falls back to .config under
    // HOME.
    for (const char* ignored : {"relative", ""}) {
        ::setenv("XDG_CONFIG_HOME", ignored, 1);
        EXPECT_EQ(userLayoutFile(),
                  std::filesystem::path("/home/someone/.config/quillet/commandbars.ini"));
    }
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(userLayoutFile(),
              std::filesystem::path("/home/someone/.config/quillet/commandbars.ini"));
}

} // namespace
} // namespace quillet::sheet
