#include "hosting/action.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/utf.h"

namespace quillet::hosting {
namespace {

struct ActionCase {
    const char* action;
    std::optional<std::string> progId;
};

class ProgIdFromAction : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ProgIdFromAction, NamesAnAddInOnlyInTheBracketForm) {
    const ActionCase& c = GetParam();
    const std::optional<std::u16string> got = progIdFromAction(test::u16(c.action));
    ASSERT_EQ(got.has_value(), c.progId.has_value()) << c.action;
    if (got) {
        EXPECT_EQ(test::u8(*got), *c.progId);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Actions, ProgIdFromAction,
    ::testing::Values(ActionCase{"!<Quillsheet.Connect>", "Quillsheet.Connect"},
                      ActionCase{"!<A>", "A"}, ActionCase{"!<<A>>", "<A>"},
                      ActionCase{"!<>", std::nullopt}, ActionCase{"!<", std::nullopt},
                      ActionCase{"", std::nullopt}, ActionCase{"Quillsheet.Connect", std::nullopt},
                      ActionCase{"!Quillsheet.Connect", std::nullopt},
                      ActionCase{"!<Quillsheet.Connect", std::nullopt},
                      ActionCase{"<Quillsheet.Connect>", std::nullopt},
                      ActionCase{" !<Quillsheet.Connect>", std::nullopt},
                      ActionCase{"!<Quillsheet.Connect> ", std::nullopt}));

} // namespace
} // namespace quillet::hosting
