// Where the per-user files live.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <pwd.h>
#include <unistd.h>

#include "platform/files/config_dir.h"

namespace quillet::files {
namespace {

// Sets (or, with nullopt, unsets) a variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        // The old text is copied before the variable changes, because setenv and unsetenv may
        // invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name))
            m_old = old;
        // An empty string is still a value and sets the variable to nothing, which the Empty and
        // Unset cases rely on to differ.
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the string literals used
    // below do.
    const char* m_name;
    std::optional<std::string> m_old;
};

struct Case {
    const char* name;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected; // "<account>" stands for the account's home
};

class ConfigDirTest : public ::testing::TestWithParam<Case> {};

TEST_P(ConfigDirTest, FollowsTheBaseDirectoryRule) {
    const Case& c = GetParam();
    const ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    const ScopedEnv home("HOME", c.home);
    std::string expected = c.expected;
    // Searching backwards from position 0 can match only at the start, and 9 is the length of the
    // placeholder that the account's home replaces.
    if (expected.rfind("<account>", 0) == 0)
        expected.replace(0, 9, ::getpwuid(::getuid())->pw_dir);
    // Only the expected side is normalised, so an account home with dot segments compares equal
    // only if userConfigDir normalises too.
    EXPECT_EQ(userConfigDir(), std::filesystem::path(expected).lexically_normal());
}

INSTANTIATE_TEST_SUITE_P(
    Environments, ConfigDirTest,
    ::testing::Values(Case{"Absolute", "/x/conf", "/home/h", "/x/conf/quillet"},
                      Case{"TrailingSlash", "/x/conf/", "/home/h", "/x/conf/quillet"},
                      Case{"Relative", "conf", "/home/h", "/home/h/.config/quillet"},
                      Case{"Empty", "", "/home/h", "/home/h/.config/quillet"},
                      Case{"Unset", std::nullopt, "/home/h", "/home/h/.config/quillet"},
                      Case{"NoHome", std::nullopt, std::nullopt, "<account>/.config/quillet"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quillet::files
