// quillet.oxt in a person's Calc: the extension added to a fresh profile as
// a person adds it (unopkg, as an ordinary user: it refuses root), the
// office started as a person starts it (not by us), and what a person sees
// and does looked at from outside: our host's process, its dialog and the
// office's message box as X windows, the cells and the undo list through
// the office's API on a pipe of the test's own.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

#include <com/sun/star/awt/PosSize.hpp>
#include <com/sun/star/awt/Toolkit.hpp>
#include <com/sun/star/awt/XExtendedToolkit.hpp>
#include <com/sun/star/awt/XMessageBox.hpp>
#include <com/sun/star/awt/XTopWindow2.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/frame/DispatchHelper.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XModel2.hpp>
#include <com/sun/star/frame/XTitle.hpp>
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

// gtest names a UNO exception only "unknown": this says what the office said.
template <typename F> auto officeCall(F&& call) -> decltype(call()) {
    try {
        return call();
    } catch (const css::uno::Exception& e) {
        throw std::runtime_error(
            std::string("the office failed: ").append(e.Message.toUtf8().getStr()));
    }
}

struct Environment {
    std::unique_ptr<LiveDisplay> display;
    quillet::test::TempDir temp;
    fs::path dir;
    fs::path home;
    fs::path profile;      // the person's, with the extension added
    fs::path otherProfile; // a second person's on the same machine, likewise
};
Environment* g_env = nullptr;

// unopkg on a profile no office runs on now.
quillet::test::ProcessResult unopkgAfterOffice(const fs::path& profile,
                                               const std::vector<std::string>& args) {
    // What an office killed by a test leaves.
    fs::remove(profile / ".lock");
    return unopkg(profile, args);
}

// Where the office unpacked our program; empty before the extension is added.
fs::path installedHost(const fs::path& profile = g_env->profile) {
    for (const auto& entry : fs::recursive_directory_iterator(profile / "user"))
        if (entry.path().filename() == "quillet-calc" &&
            entry.path().parent_path().filename() == "bin")
            return entry.path();
    return {};
}

// The processes running our extension's program now.
// The processes running a copy of our program that an office unpacked into
// `profile` (it may keep more than one).
std::vector<pid_t> ourHosts(const fs::path& profile = g_env->profile) {
    return processesUnder(profile / "user");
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

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool holds(int px, int py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};

Geometry geometryOf(const std::string& window) {
    std::istringstream lines(xdotool({"getwindowgeometry", "--shell", window}).out);
    Geometry g;
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X")
            g.x = value;
        else if (key == "Y")
            g.y = value;
        else if (key == "WIDTH")
            g.width = value;
        else if (key == "HEIGHT")
            g.height = value;
    }
    return g;
}

// Puts a frame's window where a person would drag it: Calc's windows start
// maximized, which the window manager keeps from moving.
void place(const Reference<css::frame::XFrame>& frame, const std::string& window, int x, int y) {
    constexpr int kWidth = 600, kHeight = 700;
    officeCall([&] {
        const Reference<css::awt::XWindow> container = frame->getContainerWindow();
        Reference<css::awt::XTopWindow2>(container, UNO_QUERY_THROW)->setIsMaximized(false);
        container->setPosSize(x, y, kWidth, kHeight, css::awt::PosSize::POSSIZE);
    });
    waitFor(
        [&] {
            const Geometry now = geometryOf(window);
            return now.width == kWidth && now.height == kHeight && std::abs(now.x - x) < 50;
        },
        10);
}

void clickAt(const std::string& window, int x, int y) {
    xdotool({"windowactivate", "--sync", window});
    xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
}

// Answers the office's message boxes titled "Quillet" with their one button.
void answerMessageBoxes(pid_t office) {
    for (const std::string& box : windowsOf(office, "Quillet"))
        xdotool({"windowactivate", "--sync", box, "key", "Return"});
}

// One spreadsheet open in the person's Calc, looked at through the test's pipe.
class Book {
public:
    explicit Book(Reference<css::frame::XModel> model) : m_model(std::move(model)) {}

    Reference<css::frame::XFrame> frame() const {
        return officeCall([&] { return m_model->getCurrentController()->getFrame(); });
    }
    // The frame of the book's window whose title begins with `title`
    // (Window > New Window makes more than one); null when there is none.
    Reference<css::frame::XFrame> frameTitled(const std::string& title) const {
        return officeCall([&] {
            const auto all =
                Reference<css::frame::XModel2>(m_model, UNO_QUERY_THROW)->getControllers();
            while (all->hasMoreElements()) {
                const Reference<css::frame::XController> view(all->nextElement(), UNO_QUERY_THROW);
                const Reference<css::frame::XTitle> named(view->getFrame(), UNO_QUERY_THROW);
                if (std::string(named->getTitle().toUtf8().getStr()).starts_with(title))
                    return view->getFrame();
            }
            return Reference<css::frame::XFrame>();
        });
    }
    std::string cell(const char* name) const {
        return officeCall([&] {
            return std::string(Reference<css::text::XTextRange>(
                                   cells()->getCellRangeByName(ou(name)), UNO_QUERY_THROW)
                                   ->getString()
                                   .toUtf8()
                                   .getStr());
        });
    }
    void setCell(const char* name, const std::string& text) const {
        officeCall([&] {
            Reference<css::text::XTextRange>(cells()->getCellRangeByName(ou(name)), UNO_QUERY_THROW)
                ->setString(ou(text));
        });
    }
    void select(const char* range) const {
        officeCall([&] {
            const Reference<css::view::XSelectionSupplier> view(m_model->getCurrentController(),
                                                                UNO_QUERY_THROW);
            view->select(css::uno::Any(cells()->getCellRangeByName(ou(range))));
        });
    }
    std::vector<std::string> undoTitles() const {
        return officeCall([&] {
            const Reference<css::document::XUndoManagerSupplier> supplier(m_model, UNO_QUERY_THROW);
            std::vector<std::string> titles;
            for (const rtl::OUString& t : supplier->getUndoManager()->getAllUndoActionTitles())
                titles.push_back(t.toUtf8().getStr());
            return titles;
        });
    }

private:
    Reference<css::table::XCellRange> cells() const {
        const Reference<css::sheet::XSpreadsheetDocument> sheets(m_model, UNO_QUERY_THROW);
        const Reference<css::container::XIndexAccess> all(sheets->getSheets(), UNO_QUERY_THROW);
        return Reference<css::table::XCellRange>(all->getByIndex(0), UNO_QUERY_THROW);
    }

    Reference<css::frame::XModel> m_model;
};

// The office started as a person starts it, with the test's own pipe for
// looking at it.
class PersonsCalc {
public:
    explicit PersonsCalc(const std::vector<std::string>& arguments = {},
                         const fs::path& profile = g_env->profile)
        : office(g_env->home, profile, arguments),
          connection(calc::LiveOffice::attach(calc::defaultProgramFolder(), office.pipe(),
                                              std::chrono::seconds(60))) {}

    // The spreadsheet the office opened at its start, once it is there.
    Book firstBook() {
        Reference<css::frame::XModel> found;
        const bool there = waitFor([&] {
            return officeCall([&] {
                const Reference<css::container::XEnumeration> all =
                    connection->desktop()->getComponents()->createEnumeration();
                while (all->hasMoreElements()) {
                    const Reference<css::sheet::XSpreadsheetDocument> sheet(all->nextElement(),
                                                                            css::uno::UNO_QUERY);
                    found.set(sheet, css::uno::UNO_QUERY);
                    if (found.is() && found->getCurrentController().is())
                        return true;
                }
                return false;
            });
        });
        if (!there)
            throw std::runtime_error("the office opened no spreadsheet");
        return Book(found);
    }
    // A new spreadsheet in a window of its own, as File > New makes one.
    Book newBook() {
        return Book(officeCall([&] {
            return Reference<css::frame::XModel>(
                connection->desktop()->loadComponentFromURL(ou("private:factory/scalc"),
                                                            ou("_blank"), 0, {}),
                UNO_QUERY_THROW);
        }));
    }
    // A command run in `frame`'s window, as its menu runs it.
    void dispatch(const Reference<css::frame::XFrame>& frame, const char* command) {
        const Reference<css::frame::XDispatchProvider> provider(frame, UNO_QUERY_THROW);
        officeCall([&] {
            css::frame::DispatchHelper::create(calc::localContext(calc::defaultProgramFolder()))
                ->executeDispatch(provider, ou(command), ou("_self"), 0, {});
        });
    }
    // Format ▸ Quillet in the window of `frame`.
    void chooseFormatQuillet(const Reference<css::frame::XFrame>& frame) {
        dispatch(frame, "vnd.quillet:button?tag=Quillet");
    }
    // Format ▸ Quillet until `host`'s dialog shows: until our host answers,
    // the entry says it is still starting, and that box is answered.
    bool showDialog(const Reference<css::frame::XFrame>& frame, pid_t host) {
        return waitFor([&] {
            if (!windowsOf(host, "Quillet").empty())
                return true;
            answerMessageBoxes(office.pid());
            chooseFormatQuillet(frame);
            return waitFor([&] { return !windowsOf(host, "Quillet").empty(); }, 3);
        });
    }
    // The texts of the office's message boxes showing now. Only the
    // toolkit's deprecated interface lists its top windows.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    std::vector<std::string> messageBoxTexts() {
        return officeCall([&] {
            const Reference<css::awt::XExtendedToolkit> toolkit(
                css::awt::Toolkit::create(connection->context()), UNO_QUERY_THROW);
            std::vector<std::string> texts;
            for (sal_Int32 i = 0, n = toolkit->getTopWindowCount(); i < n; ++i)
                if (const Reference<css::awt::XMessageBox> box(toolkit->getTopWindow(i),
                                                               css::uno::UNO_QUERY);
                    box.is())
                    texts.emplace_back(box->getMessageText().toUtf8().getStr());
            return texts;
        });
    }
#pragma GCC diagnostic pop
    // Format ▸ Quillet where our host cannot answer: the text of the message
    // box the entry shows, which is then closed. Empty when none came.
    std::string entrysAnswer(const Reference<css::frame::XFrame>& frame) {
        chooseFormatQuillet(frame);
        std::vector<std::string> boxes;
        if (!waitFor([&] { return !(boxes = messageBoxTexts()).empty(); }, 10))
            return {};
        answerMessageBoxes(office.pid());
        waitFor([&] { return windowsOf(office.pid(), "Quillet").empty(); }, 10);
        return boxes.front();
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

// OK and Close in our dialog, where a new one has them (UPPERCASE is the
// mode it starts in).
constexpr int kOkX = 36, kCloseX = 92, kButtonsY = 140;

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
        g_env->otherProfile = g_env->dir / "other-profile";
        fs::create_directories(g_env->home / ".config");
        const fs::path runtime = g_env->dir / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (g_env->home / ".config").c_str(), 1);
        const auto registered = runProcess(QUILLET_REGSVR_PATH, {QUILLET_MODULE_PATH}, {});
        ASSERT_EQ(registered.exitCode, 0) << registered.err;
        const fs::path oxt = g_env->dir / "quillet.oxt";
        fs::copy_file(QUILLET_OXT_PATH, oxt);
        for (const fs::path& profile : {g_env->profile, g_env->otherProfile}) {
            fs::create_directories(profile);
            const auto added = unopkgAfterOffice(profile, {"add", oxt.string()});
            ASSERT_EQ(added.exitCode, 0) << added.out << added.err;
            ASSERT_FALSE(installedHost(profile).empty());
        }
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

    const Book names = calc->firstBook();
    names.select("A1:A3");
    const std::vector<std::string> before = names.undoTitles();
    ASSERT_TRUE(calc->showDialog(names.frame(), host));
    const std::string dialog = windowsOf(host, "Quillet").front();
    clickAt(dialog, kOkX, kButtonsY);
    ASSERT_TRUE(waitFor([&] { return names.cell("A3") == "ABC"; }));
    EXPECT_EQ(names.cell("A1"), "MCDONALD'S DOG");
    EXPECT_EQ(names.cell("A2"), "HELLO WORLD");
    std::vector<std::string> expected = {"Quillet"};
    expected.insert(expected.end(), before.begin(), before.end());
    EXPECT_EQ(names.undoTitles(), expected);
    clickAt(dialog, kCloseX, kButtonsY);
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

// The dialog comes up over the window whose entry was chosen.
void expectDialogOver(const std::string& dialog, const std::string& window) {
    const Geometry over = geometryOf(dialog);
    const Geometry under = geometryOf(window);
    EXPECT_TRUE(under.holds(over.x + over.width / 2, over.y + over.height / 2))
        << "the dialog is at " << over.x << "," << over.y << "; the window at " << under.x << ","
        << under.y;
}

// A spreadsheet made after our host attached: its window's entry converts
// its selection, with the dialog over that window; and over a second
// window of that spreadsheet, whose activation Calc tells no one.
TEST_F(ExtensionTest, TheEntryWorksInADocumentOpenedLater) {
    auto calc = std::make_unique<PersonsCalc>();
    ASSERT_TRUE(waitFor([] { return ourHosts().size() == 1; })) << "our host did not start";
    const pid_t host = ourHosts().front();
    const Book first = calc->firstBook();
    first.setCell("A1", "first book");
    const Book later = calc->newBook();
    later.setCell("A1", "later book");
    later.select("A1");
    const auto windowTitled = [&](const std::string& title) {
        std::vector<std::string> found;
        waitFor([&] { return (found = windowsOf(calc->office.pid(), title)).size() == 1; }, 10);
        return found.size() == 1 ? found.front() : std::string();
    };
    const std::string firstWindow = windowTitled("Untitled 1 - LibreOffice Calc");
    const std::string laterWindow = windowTitled("Untitled 2 - LibreOffice Calc");
    ASSERT_FALSE(firstWindow.empty());
    ASSERT_FALSE(laterWindow.empty());
    place(first.frame(), firstWindow, 0, 0);
    place(later.frame(), laterWindow, 640, 0);

    // A person's click on a window's menu brings that window to the front.
    xdotool({"windowactivate", "--sync", laterWindow});
    ASSERT_TRUE(calc->showDialog(later.frame(), host));
    std::string dialog = windowsOf(host, "Quillet").front();
    expectDialogOver(dialog, laterWindow);
    clickAt(dialog, kOkX, kButtonsY);
    ASSERT_TRUE(waitFor([&] { return later.cell("A1") == "LATER BOOK"; }));
    EXPECT_EQ(first.cell("A1"), "first book");
    clickAt(dialog, kCloseX, kButtonsY);
    ASSERT_TRUE(waitFor([&] { return windowsOf(host, "Quillet").empty(); }));

    // Window > New Window: the later book's second window, on the left.
    calc->dispatch(later.frame(), ".uno:NewWindow");
    const std::string secondWindow = windowTitled("Untitled 2 : 2 - LibreOffice Calc");
    ASSERT_FALSE(secondWindow.empty());
    const Reference<css::frame::XFrame> second = later.frameTitled("Untitled 2 : 2");
    ASSERT_TRUE(second.is());
    place(second, secondWindow, 0, 0);
    xdotool({"windowactivate", "--sync", secondWindow});
    ASSERT_TRUE(calc->showDialog(second, host));
    dialog = windowsOf(host, "Quillet").front();
    expectDialogOver(dialog, secondWindow);
    clickAt(dialog, kCloseX, kButtonsY);

    ::kill(calc->office.pid(), SIGKILL);
    EXPECT_TRUE(calc->office.waitForEnd(30));
    EXPECT_TRUE(waitFor([] { return ourHosts().empty(); })) << "our host outlived the office";
}

// Our host killed while it listens to Calc's view and document: the entry
// says why, and Calc goes on when its window is activated and its selection
// changed, as a person does next.
TEST_F(ExtensionTest, AfterOurHostIsKilledTheEntrySaysWhyAndCalcStaysUp) {
    auto calc = std::make_unique<PersonsCalc>();
    ASSERT_TRUE(waitFor([] { return ourHosts().size() == 1; })) << "our host did not start";
    const pid_t host = ourHosts().front();
    const Book book = calc->firstBook();
    // Its dialog shows once it is attached, listening to Calc.
    ASSERT_TRUE(calc->showDialog(book.frame(), host));
    clickAt(windowsOf(host, "Quillet").front(), kCloseX, kButtonsY);
    ASSERT_TRUE(waitFor([&] { return windowsOf(host, "Quillet").empty(); }));
    ::kill(host, SIGKILL);
    // Gone, and reaped by the extension, which notes how it ended.
    ASSERT_TRUE(waitFor([&] { return !fs::exists("/proc/" + std::to_string(host)); }));

    const std::string said = calc->entrysAnswer(book.frame());
    EXPECT_NE(said.find("has ended (it was stopped by signal 9)"), std::string::npos) << said;
    EXPECT_NE(said.find("start LibreOffice again"), std::string::npos) << said;
    const std::vector<std::string> windows =
        windowsOf(calc->office.pid(), "Untitled 1 - LibreOffice Calc");
    ASSERT_EQ(windows.size(), 1u);
    xdotool({"windowactivate", "--sync", windows.front()});
    // A click into a cell: Calc tells the view's selection listeners.
    xdotool({"mousemove", "--window", windows.front(), "300", "300", "click", "1"});
    // A Calc that went down takes the test's connection with it.
    ASSERT_NO_THROW(book.select("B2")) << "Calc is gone";
    EXPECT_EQ(book.cell("B2"), "");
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

// Closes every window of `office` as a person does (Alt+F4), also the
// Start Center Calc shows in the last document's window a moment after it
// closed; false when some are still there. None for three seconds is none.
bool closeEveryWindow(pid_t office) {
    int quiet = 0;
    for (int round = 0; round < 30 && quiet < 3; ++round) {
        const auto found =
            xdotool({"search", "--onlyvisible", "--pid", std::to_string(office), "--name", "."});
        std::istringstream lines(found.out);
        ++quiet;
        for (std::string window; std::getline(lines, window);)
            if (!window.empty()) {
                quiet = 0;
                xdotool({"windowactivate", "--sync", window, "key", "alt+F4"});
            }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return quiet >= 3;
}

// Calc ends with its last window when no client is attached to it: our
// host does not keep it running; a program of the person's own that is
// attached keeps it, as without us, and our host goes.
TEST_F(ExtensionTest, ClosingEveryWindowEndsTheOfficeUnlessAnotherClientKeepsIt) {
    const pid_t alone = quillet::test::startProcess(
        (calc::defaultProgramFolder() / "soffice.bin").string(),
        {"--calc", "--norestore", "-env:UserInstallation=file://" + g_env->profile.string()});
    ASSERT_TRUE(waitFor([] { return ourHosts().size() == 1; })) << "our host did not start";
    ASSERT_TRUE(
        waitFor([&] { return !windowsOf(alone, "Untitled 1 - LibreOffice Calc").empty(); }));
    ASSERT_TRUE(closeEveryWindow(alone));
    EXPECT_TRUE(waitFor([&] { return ::waitpid(alone, nullptr, WNOHANG) == alone; }))
        << "the office went on without a window";
    EXPECT_TRUE(waitFor([] { return ourHosts().empty(); })) << "our host outlived the office";
    ::kill(alone, SIGKILL);

    // The test's own connection is such a program.
    auto calc = std::make_unique<PersonsCalc>();
    ASSERT_TRUE(waitFor([] { return ourHosts().size() == 1; })) << "our host did not start";
    calc->firstBook();
    ASSERT_TRUE(closeEveryWindow(calc->office.pid()));
    EXPECT_TRUE(waitFor([] { return ourHosts().empty(); })) << "our host stayed";
    EXPECT_TRUE(calc->office.running());
    calc->quit();
    EXPECT_TRUE(calc->office.waitForEnd(60));
}

// Two people, or one with two profiles: each office starts a host of its own.
TEST_F(ExtensionTest, EachProfilesOfficeHasAHostOfItsOwn) {
    auto mine = std::make_unique<PersonsCalc>();
    auto theirs = std::make_unique<PersonsCalc>(std::vector<std::string>{}, g_env->otherProfile);
    const fs::path& other = g_env->otherProfile;
    ASSERT_TRUE(waitFor([&] { return ourHosts().size() == 1 && ourHosts(other).size() == 1; }))
        << ourHosts().size() << " and " << ourHosts(other).size() << " hosts";
    const pid_t theirHost = ourHosts(other).front();
    ASSERT_TRUE(theirs->showDialog(theirs->firstBook().frame(), theirHost));
    clickAt(windowsOf(theirHost, "Quillet").front(), kCloseX, kButtonsY);

    mine->quit();
    EXPECT_TRUE(mine->office.waitForEnd(60));
    EXPECT_TRUE(waitFor([] { return ourHosts().empty(); }));
    EXPECT_EQ(ourHosts(other), std::vector<pid_t>{theirHost});
    theirs->quit();
    EXPECT_TRUE(theirs->office.waitForEnd(60));
    EXPECT_TRUE(waitFor([&] { return ourHosts(other).empty(); }));
}

// No add-in registered for the person: our host tells the extension so and
// ends, and the entry says how to register one.
TEST_F(ExtensionTest, WithoutARegisteredAddInTheEntrySaysHowToRegisterIt) {
    const auto unregistered = runProcess(QUILLET_REGSVR_PATH, {"-u", QUILLET_MODULE_PATH}, {});
    ASSERT_EQ(unregistered.exitCode, 0) << unregistered.err;
    struct RegisteredAgain {
        ~RegisteredAgain() { runProcess(QUILLET_REGSVR_PATH, {QUILLET_MODULE_PATH}, {}); }
    } registeredAgain;
    auto calc = std::make_unique<PersonsCalc>();
    const Book book = calc->firstBook();
    // Until our host has found nothing to run, the entry says it is starting.
    std::string said;
    ASSERT_TRUE(waitFor([&] {
        said = calc->entrysAnswer(book.frame());
        return said.find("still starting") == std::string::npos;
    })) << said;
    EXPECT_NE(said.find("No Quillet add-in is registered for you"), std::string::npos) << said;
    EXPECT_NE(said.find("quillet-regsvr"), std::string::npos) << said;
    // Having said so, our host ended.
    EXPECT_TRUE(waitFor([] { return ourHosts().empty(); })) << "our host stayed";
    EXPECT_TRUE(calc->office.running());
    calc->quit();
    EXPECT_TRUE(calc->office.waitForEnd(60));
}

// The extension's copy of our program gone (a broken install): the entry
// says Quillet could not start, and why.
TEST_F(ExtensionTest, WhenOurHostCannotStartTheEntrySaysSo) {
    // The office may keep more than one unpacked copy.
    for (fs::path program; !(program = installedHost(g_env->otherProfile)).empty();)
        fs::remove(program);
    auto calc = std::make_unique<PersonsCalc>(std::vector<std::string>{}, g_env->otherProfile);
    const std::string said = calc->entrysAnswer(calc->firstBook().frame());
    EXPECT_NE(said.find("Quillet could not start its program beside LibreOffice"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("No such file or directory"), std::string::npos) << said;
    EXPECT_NE(said.find("start LibreOffice again"), std::string::npos) << said;
    EXPECT_TRUE(calc->office.running());
    calc->quit();
    EXPECT_TRUE(calc->office.waitForEnd(60));
}

TEST_F(ExtensionTest, RemovingTheExtensionTakesItAllAway) {
    const auto removed = unopkgAfterOffice(g_env->profile, {"remove", "org.quillet.calc"});
    ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
    const auto listed = unopkgAfterOffice(g_env->profile, {"list"});
    EXPECT_EQ(listed.out.find("org.quillet.calc"), std::string::npos) << listed.out;
    // No menu entry of ours was ever kept in the person's settings.
    std::ifstream in(g_env->profile / "user" / "registrymodifications.xcu");
    const std::string settings{std::istreambuf_iterator<char>(in), {}};
    EXPECT_FALSE(settings.empty());
    EXPECT_EQ(settings.find("vnd.quillet"), std::string::npos);
    EXPECT_EQ(settings.find("org.quillet"), std::string::npos);
    EXPECT_EQ(ourHosts(), std::vector<pid_t>{});
}

} // namespace
} // namespace quillet::calc::test
