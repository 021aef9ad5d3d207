// quillet.oxt in a person's Calc: the extension added to a fresh profile as
// a person adds it (unopkg, as an ordinary user: it refuses root), the
// office started as a person starts it (not by us), and what a person sees
// and does looked at from outside: our host's process, its dialog and the
// office's message box as X windows, the cells and the undo list through
// the office's API on a pipe of the test's own.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/frame/DispatchHelper.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>

#include "calc/office.h"
#include "tests/calc/live/live_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace quillet::calc::test {
namespace {

namespace css = ::com::sun::star;
namespace fs = std::filesystem;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;
using quillet::test::programOnPath;
using quillet::test::runProcess;

constexpr int kNobody = 65534;

bool waitFor(const std::function<bool()>& done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// xdotool, bounded: its --sync waits until the window manager has done what
// was asked, which a refused activation never is.
quillet::test::ProcessResult xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), {"10", programOnPath("xdotool")});
    return runProcess(programOnPath("timeout"), args, {});
}

rtl::OUString ou(const std::string& text) {
    return rtl::OUString::fromUtf8(text.c_str());
}

struct Environment {
    std::unique_ptr<LiveDisplay> display;
    quillet::test::TempDir temp;
    fs::path dir;
    fs::path home;
    fs::path profile;
    fs::path book;
};
Environment* g_env = nullptr;

// unopkg as an ordinary user, with a profile that user owns.
quillet::test::ProcessResult unopkg(const std::vector<std::string>& args) {
    // What an office killed by a test leaves; none runs now.
    fs::remove(g_env->profile / ".lock");
    runProcess(
        programOnPath("chown"),
        {"-R", std::to_string(kNobody) + ":" + std::to_string(kNobody), g_env->profile.string()},
        {});
    std::vector<std::string> all = {"--reuid=" + std::to_string(kNobody),
                                    "--regid=" + std::to_string(kNobody),
                                    "--clear-groups",
                                    programOnPath("env"),
                                    "-u",
                                    "XDG_RUNTIME_DIR",
                                    "HOME=" + g_env->profile.string(),
                                    (calc::defaultProgramFolder() / "unopkg").string()};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("-env:UserInstallation=file://" + g_env->profile.string());
    return runProcess(programOnPath("setpriv"), all, {});
}

// Where the office unpacked our program; empty before the extension is added.
fs::path installedHost() {
    for (const auto& entry : fs::recursive_directory_iterator(g_env->profile / "user"))
        if (entry.path().filename() == "quillet-calc" &&
            entry.path().parent_path().filename() == "bin")
            return entry.path();
    return {};
}

// The processes running our extension's program now.
std::vector<pid_t> ourHosts(const fs::path& installed = installedHost()) {
    std::vector<pid_t> pids;
    const std::string program = installed.string();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code error;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        if (!error && !program.empty() && exe.string().starts_with(program))
            pids.push_back(pid_t(std::stoi(name)));
    }
    return pids;
}

// Visible X windows titled exactly `title` of the process `pid`.
std::vector<std::string> windowsOf(pid_t pid, const std::string& title) {
    // Without --all, xdotool gives the windows that meet any one condition.
    const auto found = xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(pid),
                                "--name", std::string("^").append(title).append("$")});
    std::vector<std::string> ids;
    std::istringstream lines(found.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            ids.push_back(line);
    return ids;
}

void clickAt(const std::string& window, int x, int y) {
    xdotool({"windowactivate", "--sync", window});
    xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
}

// The office started as a person starts it, with the test's own pipe for
// looking at it.
class PersonsCalc {
public:
    explicit PersonsCalc(const std::vector<std::string>& arguments = {})
        : office(g_env->home, g_env->profile, arguments),
          connection(calc::LiveOffice::attach(calc::defaultProgramFolder(), office.pipe(),
                                              std::chrono::seconds(60))) {}

    Reference<css::frame::XModel> document() {
        return Reference<css::frame::XModel>(connection->desktop()->getCurrentComponent(),
                                             UNO_QUERY_THROW);
    }
    Reference<css::table::XCellRange> cells() {
        const Reference<css::sheet::XSpreadsheetDocument> sheets(document(), UNO_QUERY_THROW);
        const Reference<css::container::XIndexAccess> all(sheets->getSheets(), UNO_QUERY_THROW);
        return Reference<css::table::XCellRange>(all->getByIndex(0), UNO_QUERY_THROW);
    }
    std::string cell(const char* name) {
        return Reference<css::text::XTextRange>(cells()->getCellRangeByName(ou(name)),
                                                UNO_QUERY_THROW)
            ->getString()
            .toUtf8()
            .getStr();
    }
    void select(const char* range) {
        const Reference<css::view::XSelectionSupplier> view(document()->getCurrentController(),
                                                            UNO_QUERY_THROW);
        view->select(css::uno::Any(cells()->getCellRangeByName(ou(range))));
    }
    std::vector<std::string> undoTitles() {
        const Reference<css::document::XUndoManagerSupplier> supplier(document(), UNO_QUERY_THROW);
        std::vector<std::string> titles;
        for (const rtl::OUString& t : supplier->getUndoManager()->getAllUndoActionTitles())
            titles.push_back(t.toUtf8().getStr());
        return titles;
    }
    // Format ▸ Quillet: Calc dispatches the entry's command on the frame.
    void chooseFormatQuillet() {
        const Reference<css::frame::XDispatchProvider> frame(
            document()->getCurrentController()->getFrame(), UNO_QUERY_THROW);
        css::frame::DispatchHelper::create(calc::localContext(calc::defaultProgramFolder()))
            ->executeDispatch(frame, ou("vnd.quillet:button?tag=Quillet"), ou("_self"), 0, {});
    }
    void quit() {
        try {
            // Nothing to ask the person about: the test's changes are not kept.
            const Reference<css::container::XEnumeration> all =
                connection->desktop()->getComponents()->createEnumeration();
            while (all->hasMoreElements()) {
                const Reference<css::util::XModifiable> document(all->nextElement(),
                                                                 css::uno::UNO_QUERY);
                if (document.is())
                    document->setModified(false);
            }
            connection->desktop()->terminate();
        } catch (const css::uno::Exception&) {
            // It went while answering.
        }
        connection.reset();
    }

    PersonsOffice office;
    std::unique_ptr<calc::LiveOffice> connection;
};

class ExtensionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_env = new Environment;
        // The suite runs the tests' own Qt offscreen; the office, and our
        // host it starts, are on the person's display.
        ::unsetenv("QT_QPA_PLATFORM");
        g_env->display = std::make_unique<LiveDisplay>();
        g_env->dir = g_env->temp.path();
        fs::permissions(g_env->dir, fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        g_env->home = g_env->dir / "home";
        g_env->profile = g_env->dir / "profile";
        fs::create_directories(g_env->home / ".config");
        fs::create_directories(g_env->profile);
        const fs::path runtime = g_env->dir / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (g_env->home / ".config").c_str(), 1);
        const auto registered = runProcess(QUILLET_REGSVR_PATH, {QUILLET_MODULE_PATH}, {});
        ASSERT_EQ(registered.exitCode, 0) << registered.err;
        const fs::path oxt = g_env->dir / "quillet.oxt";
        fs::copy_file(QUILLET_OXT_PATH, oxt);
        const auto added = unopkg({"add", oxt.string()});
        ASSERT_EQ(added.exitCode, 0) << added.out << added.err;
        ASSERT_FALSE(installedHost().empty());
        std::ofstream(g_env->dir / "names.csv") << "mcdonald's dog\nhello world\nabc\n";
    }
    static void TearDownTestSuite() {
        // Whatever the office left is root's; the folder goes all the same.
        delete g_env;
        g_env = nullptr;
    }
};

TEST_F(ExtensionTest, AHeadlessOfficeStartsNoHostOfOurs) {
    // A person's conversion from the command line, with the extension added.
    // A new profile makes the office set itself up and start again (81).
    quillet::test::ProcessResult converted;
    for (int start = 0; start < 3; ++start) {
        converted = runProcess((calc::defaultProgramFolder() / "soffice.bin").string(),
                               {"--headless", "--norestore",
                                "-env:UserInstallation=file://" + g_env->profile.string(),
                                "--convert-to", "ods", "--outdir", g_env->dir.string(),
                                (g_env->dir / "names.csv").string()},
                               {});
        if (converted.exitCode != 81)
            break;
    }
    ASSERT_TRUE(fs::exists(g_env->dir / "names.ods")) << converted.out << converted.err;
    EXPECT_EQ(ourHosts(), std::vector<pid_t>{});
    // The extension makes its program runnable just before it starts it.
    EXPECT_EQ(fs::status(installedHost()).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(ExtensionTest, FormatQuilletRunsTheAddInInCalcWithOneUndoEntry) {
    const std::string book = (g_env->dir / "names.ods").string();
    ASSERT_TRUE(fs::exists(book));
    auto calc = std::make_unique<PersonsCalc>(std::vector<std::string>{book});
    ASSERT_TRUE(waitFor([] { return ourHosts().size() == 1; })) << "our host did not start";
    const pid_t host = ourHosts().front();

    calc->select("A1:A3");
    const std::vector<std::string> before = calc->undoTitles();
    // Until our host answers, the entry says it is still starting: wait for it.
    ASSERT_TRUE(waitFor([&] {
        if (!windowsOf(host, "Quillet").empty())
            return true;
        for (const std::string& box : windowsOf(calc->office.pid(), "Quillet"))
            xdotool({"windowactivate", "--sync", box, "key", "Return"});
        calc->chooseFormatQuillet();
        return waitFor([&] { return !windowsOf(host, "Quillet").empty(); }, 3);
    }));
    const std::string dialog = windowsOf(host, "Quillet").front();
    // OK (UPPERCASE is the mode a new dialog starts in).
    clickAt(dialog, 36, 140);
    ASSERT_TRUE(waitFor([&] { return calc->cell("A3") == "ABC"; }));
    EXPECT_EQ(calc->cell("A1"), "MCDONALD'S DOG");
    EXPECT_EQ(calc->cell("A2"), "HELLO WORLD");
    std::vector<std::string> expected = {"Quillet"};
    expected.insert(expected.end(), before.begin(), before.end());
    EXPECT_EQ(calc->undoTitles(), expected);
    // Close.
    clickAt(dialog, 92, 140);
    ASSERT_TRUE(waitFor([&] { return windowsOf(host, "Quillet").empty(); }));

    // The same office started again hands its request over: still one host.
    const auto second = runProcess(
        (calc::defaultProgramFolder() / "soffice.bin").string(),
        {"--calc", "--norestore", "-env:UserInstallation=file://" + g_env->profile.string()}, {});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(ourHosts(), std::vector<pid_t>{host});

    // The person's own quillet-calc on the same office is refused.
    const auto own =
        quillet::test::runWithoutLeakChecks(QUILLET_CALC_PATH, {"--connect", calc->office.pipe()});
    EXPECT_EQ(own.exitCode, 2);
    EXPECT_NE(own.err.find("attached already"), std::string::npos) << own.err;

    // Quitting LibreOffice ends our host too.
    calc->quit();
    EXPECT_TRUE(calc->office.waitForEnd(60));
    EXPECT_TRUE(waitFor([] { return ourHosts().empty(); })) << "our host outlived the office";
}

// Our host killed while it listens to Calc's view and document: the entry
// says why, and Calc goes on when its window is activated and its selection
// changed, as a person does next.
TEST_F(ExtensionTest, AfterOurHostIsKilledTheEntrySaysWhyAndCalcStaysUp) {
    auto calc = std::make_unique<PersonsCalc>();
    ASSERT_TRUE(waitFor([] { return ourHosts().size() == 1; })) << "our host did not start";
    const pid_t host = ourHosts().front();
    // Its dialog shows once it is attached, listening to Calc.
    ASSERT_TRUE(waitFor([&] {
        if (!windowsOf(host, "Quillet").empty())
            return true;
        for (const std::string& box : windowsOf(calc->office.pid(), "Quillet"))
            xdotool({"windowactivate", "--sync", box, "key", "Return"});
        calc->chooseFormatQuillet();
        return waitFor([&] { return !windowsOf(host, "Quillet").empty(); }, 3);
    }));
    clickAt(windowsOf(host, "Quillet").front(), 92, 140); // Close
    ASSERT_TRUE(waitFor([&] { return windowsOf(host, "Quillet").empty(); }));
    ::kill(host, SIGKILL);
    ASSERT_TRUE(waitFor([] { return ourHosts().empty(); }));

    calc->chooseFormatQuillet();
    ASSERT_TRUE(waitFor([&] { return !windowsOf(calc->office.pid(), "Quillet").empty(); }))
        << "no message box";
    for (const std::string& box : windowsOf(calc->office.pid(), "Quillet"))
        xdotool({"windowactivate", "--sync", box, "key", "Return"});
    ASSERT_TRUE(waitFor([&] { return windowsOf(calc->office.pid(), "Quillet").empty(); }));
    const std::vector<std::string> windows =
        windowsOf(calc->office.pid(), "Untitled 1 - LibreOffice Calc");
    ASSERT_EQ(windows.size(), 1u);
    xdotool({"windowactivate", "--sync", windows.front()});
    // A click into a cell: Calc tells the view's selection listeners.
    xdotool({"mousemove", "--window", windows.front(), "300", "300", "click", "1"});
    // A Calc that went down takes the test's connection with it.
    ASSERT_NO_THROW(calc->select("B2")) << "Calc is gone";
    EXPECT_EQ(calc->cell("B2"), "");
    EXPECT_TRUE(calc->office.running());

    // The office killed: nothing of ours is left behind either.
    ::kill(calc->office.pid(), SIGKILL);
    EXPECT_TRUE(calc->office.waitForEnd(30));
}

TEST_F(ExtensionTest, AKilledOfficeEndsOurHost) {
    auto calc = std::make_unique<PersonsCalc>();
    ASSERT_TRUE(waitFor([] { return ourHosts().size() == 1; })) << "our host did not start";
    ::kill(calc->office.pid(), SIGKILL);
    EXPECT_TRUE(calc->office.waitForEnd(30));
    EXPECT_TRUE(waitFor([] { return ourHosts().empty(); })) << "our host outlived the office";
}

TEST_F(ExtensionTest, RemovingTheExtensionTakesItAllAway) {
    const fs::path host = installedHost();
    const auto removed = unopkg({"remove", "org.quillet.calc"});
    ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
    const auto listed = unopkg({"list"});
    EXPECT_EQ(listed.out.find("org.quillet.calc"), std::string::npos) << listed.out;
    // No menu entry of ours was ever kept in the person's settings.
    std::ifstream in(g_env->profile / "user" / "registrymodifications.xcu");
    const std::string settings{std::istreambuf_iterator<char>(in), {}};
    EXPECT_FALSE(settings.empty());
    EXPECT_EQ(settings.find("vnd.quillet"), std::string::npos);
    EXPECT_EQ(settings.find("org.quillet"), std::string::npos);
    EXPECT_EQ(ourHosts(host), std::vector<pid_t>{});
}

} // namespace
} // namespace quillet::calc::test
