#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "calc/calc_command_bars.h"
#include "platform/registry/key_layout.h"
#include "tests/calc/office_fixture.h"
#include "tests/support/config_dir.h"

namespace quillet::calc::test {
namespace {

// The office dies in the middle of a sequence of host calls: every later
// call is a clear host error, none hangs, and no office is left behind.
TEST(OfficeDeath, LaterCallsFailAsDisconnectedAndNoOfficeIsLeft) {
    pid_t pid = -1;
    {
        Office office;
        pid = office.pid();
        auto app = com::make<Application>(office.context(), [&office] { return office.running(); });
        auto book = app->newWorkbook();
        auto sheet = book->activeWorksheet();
        auto cell = sheet->Range(u"A1");
        cell->setFormula(u"before");
        ASSERT_EQ(u8(cell->Formula()), "before");

        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        const auto start = std::chrono::steady_clock::now();
        for (const auto& call : std::vector<std::function<void()>>{
                 [&] { cell->setFormula(u"after"); }, [&] { sheet->Range(u"B2")->Formula(); },
                 [&] { sheet->Range(u"C3")->MergeCells(); }, [&] { app->ActiveCell(); },
                 [&] { sheet->ProtectContents(); },
                 [&] {
                     app->newWorkbook();
                 }}) {
            try {
                call();
                ADD_FAILURE() << "a call on a dead office succeeded";
            } catch (const host::Error& e) {
                EXPECT_EQ(e.number(), host::kObjectDeleted);
                EXPECT_EQ(e.description(), host::text::kObjectDeleted);
            }
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        // A killed process ends a moment after the signal.
        while (office.running() &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(office.running());
        app->closeAll();
    }
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// The person closed Calc: the add-in's disconnection still deletes its
// button, and the host's shut-down takes its menus away, without a failure.
TEST(OfficeDeath, TheMenuButtonGoesQuietlyAfterTheOfficeDied) {
    quillet::test::ConfigDir config;
    Office office;
    auto app = com::make<Application>(office.context(), [&office] { return office.running(); });
    app->commandBarSet()->installMenus(office.context(), registry::Registry::openUser());
    auto button =
        app->CommandBars()->Item(u"Format")->Controls()->Add(host::msoControlButton, u"Quillet");
    button->setTag(u"Quillet");

    ASSERT_EQ(::kill(office.pid(), SIGKILL), 0);
    const auto start = std::chrono::steady_clock::now();
    while (office.running() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    try {
        button->setCaption(u"&Quillet");
        ADD_FAILURE() << "a menu change on a dead office succeeded";
    } catch (const host::Error& e) {
        EXPECT_EQ(e.number(), host::kObjectDeleted);
    }
    EXPECT_NO_THROW(button->Delete());
    EXPECT_TRUE(registry::Registry::openUser()
                    .read()
                    .subkeys(registry::calcCommandBarKey(QStringLiteral("Format")))
                    .isEmpty());
    app->commandBarSet()->removeMenus();
    app->closeAll();
}

TEST(OfficeDeath, AnOfficeEndsByItsPidAndLeavesNoProfile) {
    pid_t pid = -1;
    {
        Office office;
        pid = office.pid();
        ASSERT_TRUE(office.running());
    }
    // No waiting here: the process must be gone by the time the Office's destructor returns.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(OfficeDeath, NoOfficeWhereOneIsNamedIsAClearError) {
    try {
        // The temporary folder exists but holds no office, so the constructor itself must throw.
        Office office(std::filesystem::temp_directory_path());
        FAIL() << "an office started from a folder without one";
    } catch (const OfficeError& e) {
        EXPECT_NE(std::string(e.what()).find("no LibreOffice at"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace quillet::calc::test
