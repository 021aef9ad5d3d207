// The add-in in a person's own, visible Calc: the live session in this
// process (so the dialog's widgets can be looked at), the office in its own,
// the person's doings made through the office from another thread (as the
// office's own window would make them: not inside a call of ours), and
// quillet-calc itself for what only a process can show (its end).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>

#include <com/sun/star/accessibility/AccessibleRole.hpp>
#include <com/sun/star/accessibility/AccessibleStateType.hpp>
#include <com/sun/star/accessibility/XAccessible.hpp>
#include <com/sun/star/accessibility/XAccessibleComponent.hpp>
#include <com/sun/star/accessibility/XAccessibleContext.hpp>
#include <com/sun/star/accessibility/XAccessibleStateSet.hpp>
#include <com/sun/star/awt/SystemDependentXWindow.hpp>
#include <com/sun/star/awt/XSystemDependentWindowPeer.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/frame/DispatchHelper.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/lang/SystemDependent.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/util/XProtectable.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>

#include "calc/calc_command_bars.h"
#include "calc/calc_live.h"
#include "calc/menu.h"
#include "calc/model.h"
#include "calc/office.h"
#include "host/host.h"
#include "hosting/input_dispatch.h"
#include "platform/text/utf8.h"
#include "tests/calc/live/live_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace quillet::calc::test {
namespace {

// How long an attach may wait for the shared office: on a loaded machine
// (two suites at once, each with several offices) it has taken over 30 s.
constexpr auto kAttachTimeout = std::chrono::seconds(90);

namespace css = ::com::sun::star;
namespace fs = std::filesystem;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;
using quillet::test::ProcessResult;
using quillet::test::runProcess;

fs::path g_dir;
std::unique_ptr<PersonsOffice> g_office;

// Now and then the suite's office goes on running but drops every new
// connection as soon as it has accepted it, for good (seen on loaded
// machines, after a different test each time). Its tests then start it
// again instead of failing one by one: what they check is our side, not
// that office's state.
std::unique_ptr<calc::LiveOffice> attachToSharedOffice() {
    if (!g_office->running()) {
        std::fprintf(stderr, "the suite's office has ended; it is started again\n");
    } else {
        try {
            return calc::LiveOffice::attach(calc::defaultProgramFolder(), g_office->pipe(),
                                            std::chrono::seconds(20));
        } catch (const calc::OfficeError& e) {
            std::fprintf(stderr, "the suite's office stopped answering (%s); it is started again\n",
                         e.what());
        }
    }
    g_office.reset();
    std::error_code ignored;
    fs::remove(g_dir / "home" / ".config" / "libreoffice" / "4" / "user" / ".lock", ignored);
    g_office = std::make_unique<PersonsOffice>(g_dir / "home");
    return calc::LiveOffice::attach(calc::defaultProgramFolder(), g_office->pipe(), kAttachTimeout);
}

template <typename F> bool spinUntil(F done, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What the person does in Calc happens on the office's side, never inside a
// call of ours: made from a thread of its own.
void asPerson(const std::function<void()>& act) {
    std::exception_ptr failure;
    std::thread([&] {
        try {
            act();
        } catch (...) {
            failure = std::current_exception();
        }
    }).join();
    if (failure)
        std::rethrow_exception(failure);
}

rtl::OUString ou(const char* text) {
    return rtl::OUString::createFromAscii(text);
}

// Our entries in Calc's Format menu, as the office has them.
std::vector<calc::MenuEntry> formatMenuEntries(calc::LiveOffice& office) {
    std::vector<calc::MenuEntry> entries;
    asPerson([&] { entries = calc::FormatMenu(office.context()).ours(); });
    return entries;
}

QWidget* dialogControl(const char* name) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String("Form1") && top->isVisible())
            return top->findChild<QWidget*>(QLatin1String(name));
    return nullptr;
}

QWidget* dialog() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String("Form1") && top->isVisible())
            return top;
    return nullptr;
}

void click(const char* name) {
    QWidget* w = dialogControl(name);
    ASSERT_NE(w, nullptr) << name;
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// ---- the person's keys and clicks, through the X server ----------------------

ProcessResult xdotool(const std::vector<std::string>& args) {
    return runProcess(QUILLET_XDOTOOL_PATH, args, "");
}

// The window that has the X server's keyboard focus; 0 when none.
WId keyboardFocus() {
    const ProcessResult focus = xdotool({"getwindowfocus"});
    return focus.exitCode == 0 ? WId(std::stoull(focus.out)) : 0;
}

// The X11 window a Calc frame is shown in.
WId windowOfFrame(const Reference<css::frame::XFrame>& frame) {
    WId id = 0;
    asPerson([&] {
        const Reference<css::awt::XSystemDependentWindowPeer> peer(frame->getContainerWindow(),
                                                                   UNO_QUERY_THROW);
        css::awt::SystemDependentXWindow x;
        peer->getWindowHandle(css::uno::Sequence<sal_Int8>(16),
                              css::lang::SystemDependent::SYSTEM_XWINDOW) >>= x;
        id = WId(x.WindowHandle);
    });
    return id;
}

namespace a11y = css::accessibility;

Reference<a11y::XAccessibleContext> childByRole(const Reference<a11y::XAccessibleContext>& parent,
                                                sal_Int16 role, const char* name) {
    for (sal_Int32 i = 0, n = parent.is() ? parent->getAccessibleChildCount() : 0; i < n; ++i) {
        const Reference<a11y::XAccessible> child = parent->getAccessibleChild(i);
        const Reference<a11y::XAccessibleContext> context =
            child.is() ? child->getAccessibleContext() : nullptr;
        if (context.is() && context->getAccessibleRole() == role &&
            (!name || context->getAccessibleName() == rtl::OUString::fromUtf8(name)))
            return context;
    }
    return nullptr;
}

// Where the person sees a title of a Calc window's menu bar, or, with
// `item`, an entry of that menu while it is open: its middle on the screen,
// from the window's accessibility tree (so the test follows the fonts and
// the toolbars, not pixel guesses). Empty while it is not on the screen.
std::optional<std::pair<int, int>> menuSpot(const Reference<css::frame::XFrame>& frame,
                                            const char* title, const char* item = nullptr) {
    std::optional<std::pair<int, int>> spot;
    asPerson([&] {
        const Reference<a11y::XAccessible> window(frame->getContainerWindow(), UNO_QUERY_THROW);
        const auto bar =
            childByRole(window->getAccessibleContext(), a11y::AccessibleRole::MENU_BAR, nullptr);
        auto target = childByRole(bar, a11y::AccessibleRole::MENU, title);
        if (target.is() && item)
            target = childByRole(target, a11y::AccessibleRole::MENU_ITEM, item);
        if (!target.is() ||
            !target->getAccessibleStateSet()->contains(a11y::AccessibleStateType::SHOWING))
            return;
        const Reference<a11y::XAccessibleComponent> component(target, UNO_QUERY_THROW);
        const css::awt::Point at = component->getLocationOnScreen();
        const css::awt::Size size = component->getSize();
        if (size.Width > 0 && size.Height > 0)
            spot = std::make_pair(at.X + size.Width / 2, at.Y + size.Height / 2);
    });
    return spot;
}

void clickAt(const std::pair<int, int>& spot) {
    const ProcessResult click = xdotool(
        {"mousemove", std::to_string(spot.first), std::to_string(spot.second), "click", "1"});
    ASSERT_EQ(click.exitCode, 0) << click.err;
}

// Format ▸ Quillet in that window, with the mouse.
void chooseQuilletWithTheMouse(const Reference<css::frame::XFrame>& frame) {
    std::optional<std::pair<int, int>> format;
    ASSERT_TRUE(spinUntil([&] { return (format = menuSpot(frame, "Format")).has_value(); }));
    clickAt(*format);
    std::optional<std::pair<int, int>> entry;
    ASSERT_TRUE(
        spinUntil([&] { return (entry = menuSpot(frame, "Format", "Quillet")).has_value(); }));
    clickAt(*entry);
}

// Format ▸ Quillet with the keys: the menu's accelerator, then up from the
// top to its last entry, ours.
void chooseQuilletWithTheKeys(const Reference<css::frame::XFrame>& frame) {
    const ProcessResult menu = xdotool({"key", "alt+o"});
    ASSERT_EQ(menu.exitCode, 0) << menu.err;
    ASSERT_TRUE(spinUntil([&] { return menuSpot(frame, "Format", "Quillet").has_value(); }));
    const ProcessResult keys = xdotool({"key", "Up", "Return"});
    ASSERT_EQ(keys.exitCode, 0) << keys.err;
}

class LiveSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        person = attachToSharedOffice();
        session = std::make_unique<LiveSession>(
            attachToSharedOffice(), [this](const std::u16string& m) { reports.push_back(m); });
        session->ensureDocument();
        session->startUp();
        app = session->application();
        book = app->activeWorkbook();
        ASSERT_TRUE(book);
        // The person's side of the same document.
        asPerson([&] {
            const Reference<css::frame::XModel> model(person->desktop()->getCurrentComponent(),
                                                      UNO_QUERY_THROW);
            document.set(model, UNO_QUERY_THROW);
            controller = model->getCurrentController();
        });
    }
    void TearDown() override {
        session.reset();
        if (!person)
            return; // SetUp could not reach the office; that failure is told already
        EXPECT_TRUE(formatMenuEntries(*person).empty()) << "the entry outlived its add-in";
        asPerson([&] {
            controller.clear();
            document.clear();
        });
        person.reset();
        EXPECT_EQ(reports, std::vector<std::u16string>{});
    }

    // Format ▸ Quillet: Calc dispatches the entry's command to the frame.
    void openDialog() {
        const std::vector<calc::MenuEntry> entries = formatMenuEntries(*person);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries.front().label, u"~Quillet");
        personDispatches(text::toUtf8(entries.front().url).c_str(), nullptr, nullptr);
        ASSERT_TRUE(spinUntil([] { return dialogControl("OKButton") != nullptr; }));
    }

    Reference<css::container::XIndexAccess> sheets() {
        return Reference<css::container::XIndexAccess>(document->getSheets(), UNO_QUERY_THROW);
    }
    Reference<css::table::XCellRange> sheetCells(int index = 0) {
        return Reference<css::table::XCellRange>(sheets()->getByIndex(index), UNO_QUERY_THROW);
    }
    void personTypes(const char* cell, const char* text) {
        asPerson([&] {
            Reference<css::text::XTextRange>(sheetCells()->getCellRangeByName(ou(cell)),
                                             UNO_QUERY_THROW)
                ->setString(ou(text));
        });
    }
    std::string cellText(const char* cell) {
        std::string text;
        asPerson([&] {
            text = Reference<css::text::XTextRange>(sheetCells()->getCellRangeByName(ou(cell)),
                                                    UNO_QUERY_THROW)
                       ->getString()
                       .toUtf8()
                       .getStr();
        });
        return text;
    }
    void personWritesFormula(const char* cell, const char* formula) {
        asPerson([&] {
            Reference<css::table::XCell>(sheetCells()->getCellRangeByName(ou(cell)),
                                         UNO_QUERY_THROW)
                ->setFormula(ou(formula));
        });
    }
    // Calc's own commands, as the person's keys and Name Box give them.
    void personDispatches(const char* command, const char* argument, const char* value) {
        asPerson([&] {
            const auto helper = css::frame::DispatchHelper::create(person->context());
            css::beans::PropertyValue p;
            if (argument) {
                p.Name = ou(argument);
                p.Value <<= ou(value);
            }
            helper->executeDispatch(
                Reference<css::frame::XDispatchProvider>(controller->getFrame(), UNO_QUERY_THROW),
                rtl::OUString::fromUtf8(command), ou(""), 0,
                argument ? css::uno::Sequence<css::beans::PropertyValue>(&p, 1)
                         : css::uno::Sequence<css::beans::PropertyValue>());
        });
    }
    void personSelects(const char* cells) { personDispatches(".uno:GoToCell", "ToPoint", cells); }
    // Typed into the active cell through Calc's own input, as keys would.
    void personEnters(const char* cell, const char* text) {
        personSelects(cell);
        personDispatches(".uno:EnterString", "StringName", text);
    }
    Reference<css::document::XUndoManager> undoManager() {
        return Reference<css::document::XUndoManagerSupplier>(document, UNO_QUERY_THROW)
            ->getUndoManager();
    }
    // The X11 window of the person's Calc window.
    WId calcWindowId() {
        WId id = 0;
        asPerson([&] {
            const Reference<css::awt::XSystemDependentWindowPeer> peer(
                controller->getFrame()->getContainerWindow(), UNO_QUERY_THROW);
            css::awt::SystemDependentXWindow x;
            peer->getWindowHandle(css::uno::Sequence<sal_Int8>(16),
                                  css::lang::SystemDependent::SYSTEM_XWINDOW) >>= x;
            id = WId(x.WindowHandle);
        });
        return id;
    }
    bool personsSelectionIsOneCell() {
        bool one = false;
        asPerson([&] {
            const Reference<css::view::XSelectionSupplier> view(controller, UNO_QUERY_THROW);
            one = Reference<css::table::XCell>(view->getSelection(), css::uno::UNO_QUERY).is();
        });
        return one;
    }
    static std::string text1() {
        auto* box = qobject_cast<QPlainTextEdit*>(dialogControl("Text1"));
        return box ? box->toPlainText().toStdString() : "<no Text1>";
    }
    static bool text1Bold() {
        auto* box = qobject_cast<QPlainTextEdit*>(dialogControl("Text1"));
        return box && box->font().bold();
    }

    std::unique_ptr<calc::LiveOffice> person;
    std::unique_ptr<LiveSession> session;
    com::ComPtr<calc::Application> app;
    com::ComPtr<calc::Workbook> book;
    Reference<css::sheet::XSpreadsheetDocument> document;
    Reference<css::frame::XController> controller;
    std::vector<std::u16string> reports;
};

TEST_F(LiveSessionTest, TheDialogIsATransientWindowOfTheCalcWindowAndHasTheFocus) {
    openDialog();
    QWidget* form = dialog();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isWindow()); // not put inside another process's window
    WId calcWindow = 0;
    asPerson([&] {
        const Reference<css::awt::XSystemDependentWindowPeer> peer(
            controller->getFrame()->getContainerWindow(), UNO_QUERY_THROW);
        css::awt::SystemDependentXWindow x;
        peer->getWindowHandle(css::uno::Sequence<sal_Int8>(16),
                              css::lang::SystemDependent::SYSTEM_XWINDOW) >>= x;
        calcWindow = WId(x.WindowHandle);
    });
    ASSERT_NE(calcWindow, 0u);
    ASSERT_NE(form->windowHandle(), nullptr);
    ASSERT_NE(form->windowHandle()->transientParent(), nullptr);
    EXPECT_EQ(form->windowHandle()->transientParent()->winId(), calcWindow);
    // What makes Qt's xcb platform write WM_TRANSIENT_FOR for it.
    EXPECT_EQ(form->windowHandle()->type(), Qt::Dialog);
    // The person types into the dialog straight away.
    EXPECT_TRUE(spinUntil([&] { return QApplication::activeWindow() == form; }, 10));
    click("CancelButton");
}

// A second document in a window of its own, which the person clicks into.
class SecondWindowTest : public LiveSessionTest {
protected:
    void SetUp() override {
        LiveSessionTest::SetUp();
        if (HasFatalFailure())
            return;
        firstFrame = controller->getFrame();
        firstWindow = windowOfFrame(firstFrame);
        ASSERT_NE(firstWindow, 0u);
    }

    // The person opens a new spreadsheet: a window of its own, over the first.
    void openSecondDocument() {
        asPerson([&] {
            second.set(Reference<css::frame::XComponentLoader>(person->desktop(), UNO_QUERY_THROW)
                           ->loadComponentFromURL(ou("private:factory/scalc"), ou("_blank"), 0, {}),
                       UNO_QUERY_THROW);
            secondFrame = second->getCurrentController()->getFrame();
            Reference<css::text::XTextRange>(
                Reference<css::table::XCellRange>(
                    Reference<css::container::XIndexAccess>(
                        Reference<css::sheet::XSpreadsheetDocument>(second, UNO_QUERY_THROW)
                            ->getSheets(),
                        UNO_QUERY_THROW)
                        ->getByIndex(0),
                    UNO_QUERY_THROW)
                    ->getCellRangeByName(ou("A1")),
                UNO_QUERY_THROW)
                ->setString(ou("mary mcdonald"));
        });
        secondWindow = windowOfFrame(secondFrame);
        ASSERT_NE(secondWindow, 0u);
        ASSERT_NE(secondWindow, firstWindow);
    }
    // Window ▸ New Window: the first document in a second window; a
    // document that is active already is no new activation.
    void openSecondWindowOfTheFirstDocument() {
        personDispatches(".uno:NewWindow", nullptr, nullptr);
        asPerson([&] {
            const Reference<css::container::XIndexAccess> frames(person->desktop()->getFrames(),
                                                                 UNO_QUERY_THROW);
            for (sal_Int32 i = 0; i < frames->getCount(); ++i) {
                Reference<css::frame::XFrame> frame;
                frames->getByIndex(i) >>= frame;
                if (frame.is() && frame != firstFrame && frame->getController().is() &&
                    frame->getController()->getModel() ==
                        Reference<css::frame::XModel>(document, css::uno::UNO_QUERY))
                    secondFrame = frame;
            }
        });
        ASSERT_TRUE(secondFrame.is());
        secondWindow = windowOfFrame(secondFrame);
        ASSERT_NE(secondWindow, 0u);
        ASSERT_NE(secondWindow, firstWindow);
    }
    void TearDown() override {
        if (dialog())
            click("CancelButton");
        spinUntil([] { return dialog() == nullptr; });
        asPerson([&] {
            if (second.is())
                quietlyClose(second);
            else if (secondFrame.is())
                Reference<css::util::XCloseable>(secondFrame, UNO_QUERY_THROW)->close(true);
            second.clear();
            firstFrame.clear();
            secondFrame.clear();
        });
        LiveSessionTest::TearDown();
    }
    static void quietlyClose(const Reference<css::frame::XModel>& model) {
        try {
            Reference<css::util::XCloseable>(model, UNO_QUERY_THROW)->close(true);
        } catch (const css::uno::Exception&) {
        }
    }

    // A click into a cell of the window, as a person moves to it; the
    // window has the keyboard then. The window manager brings it to the
    // front first, as a click on its task bar entry would.
    void clickInto(WId window) {
        const ProcessResult front = xdotool({"windowactivate", "--sync", std::to_string(window)});
        ASSERT_EQ(front.exitCode, 0) << front.err;
        const ProcessResult click =
            xdotool({"mousemove", "--window", std::to_string(window), "500", "550", "click", "1"});
        ASSERT_EQ(click.exitCode, 0) << click.err;
        ASSERT_TRUE(spinUntil([&] { return keyboardFocus() == window; }))
            << keyboardFocus() << " " << window;
    }

    // The dialog is over `window` and the person's keys go to it: the
    // arrow moves the focus to the next mode (and chooses it), two Tabs
    // reach OK and Space presses it, which converts the second document's
    // A1, with no click anywhere.
    void expectTheDialogOverWithTheKeyboard(WId window) {
        ASSERT_TRUE(spinUntil([] { return dialogControl("OKButton") != nullptr; }));
        QWidget* form = dialog();
        ASSERT_NE(form->windowHandle(), nullptr);
        // A dialog that was open already is the same window, later over this one.
        EXPECT_TRUE(spinUntil([&] {
            const QWindow* parent = form->windowHandle()->transientParent();
            return parent && parent->winId() == window;
        })) << "transient for "
            << (form->windowHandle()->transientParent()
                    ? form->windowHandle()->transientParent()->winId()
                    : 0)
            << ", not " << window;
        ASSERT_TRUE(spinUntil([&] { return keyboardFocus() == form->winId(); }))
            << "the keyboard is with " << keyboardFocus() << ", not the dialog " << form->winId();
        ASSERT_TRUE(spinUntil([&] {
            return QApplication::focusWidget() == dialogControl("Option1");
        })) << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->objectName().toStdString()
                    : "no focus widget");
        asPerson([&] {
            const auto helper = css::frame::DispatchHelper::create(person->context());
            css::beans::PropertyValue p;
            p.Name = ou("ToPoint");
            p.Value <<= ou("A1");
            helper->executeDispatch(
                Reference<css::frame::XDispatchProvider>(secondFrame, UNO_QUERY_THROW),
                ou(".uno:GoToCell"), ou(""), 0,
                css::uno::Sequence<css::beans::PropertyValue>(&p, 1));
        });
        ASSERT_TRUE(spinUntil([] { return text1() == "mary mcdonald"; })) << text1();
        const ProcessResult mode = xdotool({"key", "Right"});
        ASSERT_EQ(mode.exitCode, 0) << mode.err;
        auto* proper = qobject_cast<QAbstractButton*>(dialogControl("Option2"));
        ASSERT_NE(proper, nullptr);
        EXPECT_TRUE(spinUntil([&] { return proper->isChecked(); })) << "Proper Case not chosen";
        const ProcessResult run = xdotool({"key", "Tab", "Tab", "space"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(spinUntil([&] { return secondsA1() == "Mary McDonald"; })) << secondsA1();
    }

    std::string secondsA1() {
        std::string text;
        asPerson([&] {
            text = Reference<css::text::XTextRange>(
                       Reference<css::table::XCellRange>(
                           Reference<css::container::XIndexAccess>(
                               Reference<css::sheet::XSpreadsheetDocument>(
                                   secondFrame->getController()->getModel(), UNO_QUERY_THROW)
                                   ->getSheets(),
                               UNO_QUERY_THROW)
                               ->getByIndex(0),
                           UNO_QUERY_THROW)
                           ->getCellRangeByName(ou("A1")),
                       UNO_QUERY_THROW)
                       ->getString()
                       .toUtf8()
                       .getStr();
        });
        return text;
    }

    Reference<css::frame::XModel> second;
    Reference<css::frame::XFrame> firstFrame;
    Reference<css::frame::XFrame> secondFrame;
    WId firstWindow = 0;
    WId secondWindow = 0;
};

TEST_F(SecondWindowTest, ChosenWithTheMouseInTheSecondWindowTheDialogComesUpOverIt) {
    openSecondDocument();
    clickInto(secondWindow);
    chooseQuilletWithTheMouse(secondFrame);
    expectTheDialogOverWithTheKeyboard(secondWindow);
}

TEST_F(SecondWindowTest, ChosenWithTheKeysInTheSecondWindowTheDialogHasTheKeyboard) {
    openSecondDocument();
    clickInto(secondWindow);
    chooseQuilletWithTheKeys(secondFrame);
    expectTheDialogOverWithTheKeyboard(secondWindow);
}

// The dialog is open over the first window when the person moves to the
// second and chooses it again there.
TEST_F(SecondWindowTest, ChosenWithTheKeysInADocumentsSecondWindowTheDialogComesUpOverIt) {
    personTypes("A1", "mary mcdonald");
    openSecondWindowOfTheFirstDocument();
    clickInto(secondWindow);
    chooseQuilletWithTheKeys(secondFrame);
    expectTheDialogOverWithTheKeyboard(secondWindow);
}

TEST_F(SecondWindowTest, ChosenWithTheMouseAgainInTheSecondWindowTheOpenDialogMovesOverIt) {
    clickInto(firstWindow);
    chooseQuilletWithTheMouse(firstFrame);
    ASSERT_TRUE(spinUntil([] { return dialogControl("OKButton") != nullptr; }));
    ASSERT_EQ(dialog()->windowHandle()->transientParent()->winId(), firstWindow);
    openSecondDocument();
    clickInto(secondWindow);
    chooseQuilletWithTheMouse(secondFrame);
    expectTheDialogOverWithTheKeyboard(secondWindow);
}

TEST_F(SecondWindowTest, ChosenWithTheKeysAgainInTheSecondWindowTheOpenDialogHasTheKeyboard) {
    clickInto(firstWindow);
    chooseQuilletWithTheKeys(firstFrame);
    ASSERT_TRUE(spinUntil([] { return dialogControl("OKButton") != nullptr; }));
    ASSERT_EQ(dialog()->windowHandle()->transientParent()->winId(), firstWindow);
    openSecondDocument();
    clickInto(secondWindow);
    chooseQuilletWithTheKeys(secondFrame);
    expectTheDialogOverWithTheKeyboard(secondWindow);
}

TEST_F(LiveSessionTest, APersonsSelectionShowsTheActiveCellsFormulaTextAndFlipsBold) {
    personTypes("B2", "mary mcdonald");
    personWritesFormula("B3", "=1+2");
    openDialog();
    const bool bold = text1Bold();
    personSelects("B2");
    ASSERT_TRUE(spinUntil([] { return text1() == "mary mcdonald"; })) << text1();
    EXPECT_EQ(text1Bold(), !bold);
    personSelects("B3");
    ASSERT_TRUE(spinUntil([] { return text1() == "=1+2"; })) << text1();
    EXPECT_EQ(text1Bold(), bold);
    click("CancelButton");
}

TEST_F(LiveSessionTest, EnableEventsIsAskedWhenTheChangeHappensNotWhenItIsDelivered) {
    personTypes("C2", "first");
    personTypes("C3", "second");
    personTypes("C4", "third");
    openDialog();
    personSelects("C2");
    ASSERT_TRUE(spinUntil([] { return text1() == "first"; })) << text1();
    // Off while the person selects, on again before the host thread turns.
    app->setEnableEvents(false);
    personSelects("C3");
    app->setEnableEvents(true);
    spinUntil([] { return false; }, 1);
    EXPECT_EQ(text1(), "first");
    personSelects("C4");
    EXPECT_TRUE(spinUntil([] { return text1() == "third"; })) << text1();
    click("CancelButton");
}

// What the adapter raises, as the add-in hears it.
class EventLog final : public host::ApplicationEvents {
public:
    void SheetActivate(const ComPtr<host::Sheet>& sheet) override {
        activations.push_back(text::toUtf8(sheet->Name()));
    }
    void SheetChange(const ComPtr<host::Sheet>&, const ComPtr<host::Range>& target) override {
        changes.push_back(text::toUtf8(target->Address(false)));
    }
    void SheetSelectionChange(const ComPtr<host::Sheet>&,
                              const ComPtr<host::Range>& target) override {
        selections.push_back(text::toUtf8(target->Address(false)));
    }
    std::vector<std::string> activations;
    std::vector<std::string> changes;
    std::vector<std::string> selections;
};

TEST_F(LiveSessionTest, APersonsEditWhileEventsAreOffIsNoSheetChange) {
    EventLog log;
    app->advise(&log);
    app->setEnableEvents(false);
    personEnters("K1", "while off");
    app->setEnableEvents(true);
    personEnters("K2", "while on");
    // Delivered in order: once K2's is here, K1's would have come before it.
    EXPECT_TRUE(spinUntil([&] { return !log.changes.empty(); }));
    app->unadvise(&log);
    EXPECT_EQ(log.changes, std::vector<std::string>{"$K$2"});
}

TEST_F(LiveSessionTest, EachSelectionAndEachOwnActivationIsRaisedOnce) {
    EventLog log;
    asPerson([&] {
        Reference<css::sheet::XSpreadsheets>(document->getSheets(), UNO_QUERY_THROW)
            ->insertNewByName(ou("Events"), 1);
    });
    app->advise(&log);
    personSelects("K5");
    // A click into a cell: Calc tells that selection twice.
    const ProcessResult xdotool = runProcess(
        QUILLET_XDOTOOL_PATH,
        {"mousemove", "--window", std::to_string(calcWindowId()), "500", "550", "click", "1"}, "");
    ASSERT_EQ(xdotool.exitCode, 0) << xdotool.err;
    ASSERT_TRUE(spinUntil([&] { return log.selections.size() >= 2; }));
    // The adapter's own activation, which Calc also tells on our thread.
    book->activate(book->worksheet(u"Events"));
    personSelects("K7");
    EXPECT_TRUE(
        spinUntil([&] { return !log.selections.empty() && log.selections.back() == "$K$7"; }));
    app->unadvise(&log);
    ASSERT_EQ(log.selections.size(), 3u) << ::testing::PrintToString(log.selections);
    EXPECT_EQ(log.selections.front(), "$K$5");
    EXPECT_NE(log.selections[1], "$K$5");
    EXPECT_NE(log.selections[1], "$K$7");
    EXPECT_EQ(log.activations, std::vector<std::string>{"Events"});
    book->activate(book->worksheet(u"Sheet1"));
    asPerson([&] {
        Reference<css::sheet::XSpreadsheets>(document->getSheets(), UNO_QUERY_THROW)
            ->removeByName(ou("Events"));
    });
}

TEST_F(LiveSessionTest, ARunConvertsThePersonsSelection) {
    personTypes("A1", "mary mcdonald");
    personTypes("A2", "SEAN O'BRIEN");
    personTypes("A3", "angus macleod");
    openDialog();
    personSelects("A1:A3");
    ASSERT_TRUE(spinUntil([] { return text1() == "mary mcdonald"; })) << text1();
    click("Option2"); // Proper Case
    click("OKButton");
    ASSERT_TRUE(spinUntil([&] { return cellText("A3") == "Angus Macleod"; })) << cellText("A3");
    EXPECT_EQ(cellText("A1"), "Mary McDonald");
    EXPECT_EQ(cellText("A2"), "Sean O'Brien");
    click("CancelButton");
}

TEST_F(LiveSessionTest, APersonsEditDropsTheCellFromTheReadCacheAndIsASheetChange) {
    personTypes("D1", "old");
    const auto sheet = book->activeWorksheet();
    const auto found = sheet->Range(u"D1:D2")->SpecialCells(2); // reads D1 ahead
    ASSERT_EQ(sheet->Range(u"D1")->Formula(), u"old");
    openDialog();
    personEnters("D1", "typed by hand");
    ASSERT_TRUE(spinUntil([&] { return sheet->Range(u"D1")->Formula() == u"typed by hand"; }));
    // SheetChange mirrors the active cell into the dialog.
    EXPECT_TRUE(spinUntil([] { return text1() == "typed by hand"; })) << text1();
    click("CancelButton");
}

TEST_F(LiveSessionTest, AfterCalcsSortAndUndoTheAddInReadsWhatTheCellsHoldNow) {
    personTypes("H1", "delta");
    personTypes("H2", "bravo");
    personTypes("H3", "alpha");
    openDialog();
    personSelects("H1:H3");
    click("Option1"); // UPPERCASE: the run reads H1:H3 ahead
    click("OKButton");
    ASSERT_TRUE(spinUntil([&] { return cellText("H3") == "ALPHA"; })) << cellText("H3");
    // Calc's Sort tells no cell change, only that the document changed.
    personDispatches(".uno:SortAscending", nullptr, nullptr);
    ASSERT_EQ(cellText("H1"), "ALPHA");
    personSelects("H1");
    ASSERT_TRUE(spinUntil([] { return text1() == "ALPHA"; })) << text1();
    click("Option3"); // lowercase, of the one cell
    click("OKButton");
    EXPECT_TRUE(spinUntil([&] { return cellText("H1") == "alpha"; })) << cellText("H1");
    // Calc's own Undo of that run.
    personDispatches(".uno:Undo", nullptr, nullptr);
    ASSERT_EQ(cellText("H1"), "ALPHA");
    personSelects("H2");
    personSelects("H1");
    EXPECT_TRUE(spinUntil([] { return text1() == "ALPHA"; })) << text1();
    click("CancelButton");
}

// A person's click into a cell makes Calc set up its view's shells again,
// which trims the open undo context to Calc's number of undo steps: only a
// real click does it, so the test clicks as a person does, through the X
// server.
TEST_F(LiveSessionTest, APersonsClickDuringARunLosesNoneOfItsCellsToUndo) {
    // Enough that the run is still busy when the watch first looks: a cell
    // whose write waits in the batch costs the run microseconds.
    constexpr int kRows = 20000;
    asPerson([&] {
        css::uno::Sequence<css::uno::Sequence<css::uno::Any>> rows(kRows);
        for (sal_Int32 i = 0; i < kRows; ++i) {
            const css::uno::Any name(
                rtl::OUString::fromUtf8(("name " + std::to_string(i + 1)).c_str()));
            rows.getArray()[i] = css::uno::Sequence<css::uno::Any>(&name, 1);
        }
        Reference<css::sheet::XCellRangeData>(
            sheetCells()->getCellRangeByName(ou(("J1:J" + std::to_string(kRows)).c_str())),
            UNO_QUERY_THROW)
            ->setDataArray(rows);
        undoManager()->clear();
    });
    openDialog();
    personSelects(("J1:J" + std::to_string(kRows)).c_str());
    ASSERT_TRUE(spinUntil([] { return text1() == "name 1"; })) << text1();
    const WId calcWindow = calcWindowId();
    ASSERT_NE(calcWindow, 0u);
    // Well past the undo steps into the run, the person clicks a cell far
    // from the dialog (which the window manager centres on Calc's window),
    // and Calc has taken the click before the run goes on.
    const auto sheet = book->activeWorksheet();
    bool clicked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (clicked || app->cache().find(sheet.get(), 300, 10) != u"NAME 300")
            return;
        clicked = true;
        watch.stop();
        const ProcessResult xdotool = runProcess(
            QUILLET_XDOTOOL_PATH,
            {"mousemove", "--window", std::to_string(calcWindow), "150", "700", "click", "1"}, "");
        ASSERT_EQ(xdotool.exitCode, 0) << xdotool.err;
        EXPECT_TRUE(spinUntil([&] { return personsSelectionIsOneCell(); }, 10));
    });
    watch.start(1);
    click("Option1");
    click("OKButton");
    ASSERT_TRUE(clicked);
    ASSERT_EQ(cellText(("J" + std::to_string(kRows)).c_str()), "NAME " + std::to_string(kRows));
    // Undo until no entry of the run is left.
    asPerson([&] {
        for (int guard = 0; guard < 10; ++guard) {
            const auto titles = undoManager()->getAllUndoActionTitles();
            if (std::find(titles.begin(), titles.end(), ou("Quillet")) == titles.end())
                break;
            undoManager()->undo();
        }
    });
    std::vector<int> stillConverted;
    asPerson([&] {
        const auto rows =
            Reference<css::sheet::XCellRangeData>(
                sheetCells()->getCellRangeByName(ou(("J1:J" + std::to_string(kRows)).c_str())),
                UNO_QUERY_THROW)
                ->getDataArray();
        for (sal_Int32 i = 0; i < rows.getLength(); ++i) {
            rtl::OUString text;
            rows[i][0] >>= text;
            if (text != rtl::OUString::fromUtf8(("name " + std::to_string(i + 1)).c_str()))
                stillConverted.push_back(i + 1);
        }
    });
    EXPECT_EQ(stillConverted.size(), 0u)
        << "from row " << (stillConverted.empty() ? 0 : stillConverted.front()) << " to "
        << (stillConverted.empty() ? 0 : stillConverted.back());
    click("CancelButton");
}

TEST_F(LiveSessionTest, ARefusalOnAProtectedSheetShowsTheAddInsMessage) {
    personTypes("E1", "keep me");
    asPerson([&] {
        Reference<css::util::XProtectable>(sheets()->getByIndex(0), UNO_QUERY_THROW)
            ->protect(ou(""));
    });
    openDialog();
    personSelects("E1");
    ASSERT_TRUE(spinUntil([] { return text1() == "keep me"; })) << text1();
    QString message;
    click("Option1");
    // The box is modal: it is read and closed from inside its own loop.
    bool seen = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            message = box->text();
            seen = true;
            box->accept();
        }
    });
    watcher.start(50);
    click("OKButton");
    EXPECT_TRUE(spinUntil([&] { return seen; }));
    watcher.stop();
    EXPECT_EQ(message.toStdString(), "Please remove Sheet protection");
    EXPECT_EQ(cellText("E1"), "keep me");
    asPerson([&] {
        Reference<css::util::XProtectable>(sheets()->getByIndex(0), UNO_QUERY_THROW)
            ->unprotect(ou(""));
    });
    if (dialog())
        click("CancelButton");
}

TEST_F(LiveSessionTest, AReadOnlyDocumentRefusesWritesAndTheRunTakesItsFailurePath) {
    personTypes("F1", "stays as it is");
    const std::string url = "file://" + (g_dir / "read-only.ods").string();
    Reference<css::lang::XComponent> readOnly;
    asPerson([&] {
        Reference<css::frame::XStorable>(document, UNO_QUERY_THROW)
            ->storeToURL(ou(url.c_str()), {});
        css::beans::PropertyValue p;
        p.Name = "ReadOnly";
        p.Value <<= true;
        readOnly = Reference<css::frame::XComponentLoader>(person->desktop(), UNO_QUERY_THROW)
                       ->loadComponentFromURL(ou(url.c_str()), ou("_blank"), 0, {&p, 1});
        // The person works in the new window from now on.
        const Reference<css::frame::XModel> model(readOnly, UNO_QUERY_THROW);
        document.set(model, UNO_QUERY_THROW);
        controller = model->getCurrentController();
    });
    ASSERT_TRUE(spinUntil(
        [&] { return app->activeWorkbook() && app->activeWorkbook().get() != book.get(); }));
    const auto sheet = app->activeWorkbook()->activeWorksheet();
    try {
        sheet->Range(u"F1")->setFormula(u"changed");
        ADD_FAILURE() << "a write into a read-only document went through";
    } catch (const host::Error& e) {
        EXPECT_EQ(e.number(), host::kFailed);
        EXPECT_EQ(e.description(), u"The workbook is open read-only; its cells cannot be changed.");
    }
    openDialog();
    personSelects("F1");
    ASSERT_TRUE(spinUntil([] { return text1() == "stays as it is"; })) << text1();
    click("Option1");
    click("OKButton");
    // The failure path closes the dialog without a word.
    EXPECT_TRUE(spinUntil([] { return dialog() == nullptr; }));
    EXPECT_EQ(cellText("F1"), "stays as it is");
    asPerson([&] {
        Reference<css::util::XCloseable>(readOnly, UNO_QUERY_THROW)->close(true);
        readOnly.clear();
    });
}

// quillet-calc itself, attached to the same office.
// The office may go before it answers.
template <typename F> void quietly(F&& f) {
    try {
        f();
    } catch (...) {
    }
}

void quietlyTerminate(calc::LiveOffice& person) {
    quietly([&] { person.desktop()->terminate(); });
}

ProcessResult quilletCalc(const std::vector<std::string>& args) {
    return runProcess(QUILLET_CALC_PATH, args, "");
}

TEST(LiveProgramTest, ASecondQuilletCalcOnTheSameOfficeSaysSoAndExits2) {
    LiveSession first(attachToSharedOffice(), [](const std::u16string&) {});
    const ProcessResult second = quilletCalc({"--connect", g_office->pipe()});
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_NE(second.err.find("has a quillet-calc attached already"), std::string::npos)
        << second.err;
}

TEST(LiveProgramTest, UsageErrorsAndHelpAreAnsweredBeforeAnythingStarts) {
    const ProcessResult help = quilletCalc({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--connect NAME"), std::string::npos);
    EXPECT_NE(help.out.find("--convert MODE"), std::string::npos);
    const ProcessResult bad = quilletCalc({"--connect"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("'--connect' needs a value"), std::string::npos) << bad.err;
    const ProcessResult none = quilletCalc(
        {"--connect", "no-office-listens-here-" + std::to_string(::getpid()), "--bogus"});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.err.find("unknown option '--bogus'"), std::string::npos) << none.err;
}

// quillet-calc as a person runs it, beside the test: its output in files.
struct Child {
    pid_t pid = -1;
    int status = 0;
    fs::path err;

    explicit Child(const std::vector<std::string>& args) {
        static int count = 0;
        err = g_dir / ("child-" + std::to_string(++count) + ".err");
        // As in the batch tests: the exit status is what is read.
        pid = quillet::test::startProcess(QUILLET_CALC_PATH, args, err,
                                          quillet::test::LeakChecks::Off);
    }
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    bool waitForEnd(int seconds) {
        for (int i = 0; i < seconds * 20; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

// Whether a quillet-calc is attached to the office on `pipe`: a session of
// ours would be the second.
bool attachedElsewhere(const std::string& pipe) {
    try {
        LiveSession probe(
            calc::LiveOffice::attach(calc::defaultProgramFolder(), pipe, kAttachTimeout),
            [](const std::u16string&) {});
        return false;
    } catch (const AlreadyAttached&) {
        return true;
    }
}

// Its add-in's entry in the menu: it is attached and started up (a probe
// of our own could take the office from it while it attaches).
bool waitUntilAttached(calc::LiveOffice& person, Child& child) {
    for (int i = 0; i < 200; ++i) {
        if (formatMenuEntries(person).size() == 1)
            return true;
        if (::waitpid(child.pid, &child.status, WNOHANG) == child.pid) {
            child.pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::vector<std::string> documentTitles(calc::LiveOffice& person) {
    std::vector<std::string> titles;
    asPerson([&] {
        const auto all = person.desktop()->getComponents()->createEnumeration();
        while (all->hasMoreElements()) {
            const Reference<css::frame::XTitle> title(all->nextElement(), css::uno::UNO_QUERY);
            if (title.is())
                titles.push_back(title->getTitle().toUtf8().getStr());
        }
    });
    std::sort(titles.begin(), titles.end());
    return titles;
}

TEST(LiveProgramTest, InterruptedItLeavesTheOfficeAndItsDocumentsAsTheyWere) {
    auto person = attachToSharedOffice();
    Reference<css::util::XModifiable> fresh;
    asPerson([&] {
        fresh.set(Reference<css::frame::XComponentLoader>(person->desktop(), UNO_QUERY_THROW)
                      ->loadComponentFromURL(ou("private:factory/scalc"), ou("_blank"), 0, {}),
                  UNO_QUERY_THROW);
    });
    const std::vector<std::string> before = documentTitles(*person);
    for (int signal : {SIGINT, SIGTERM}) {
        Child child({"--connect", g_office->pipe()});
        ASSERT_TRUE(waitUntilAttached(*person, child)) << child.err;
        ::kill(child.pid, signal);
        ASSERT_TRUE(child.waitForEnd(30));
        EXPECT_TRUE(WIFSIGNALED(child.status) && WTERMSIG(child.status) == signal) << child.status;
        EXPECT_TRUE(g_office->running());
        EXPECT_EQ(documentTitles(*person), before);
        EXPECT_TRUE(formatMenuEntries(*person).empty());
        bool modified = true;
        asPerson([&] { modified = fresh->isModified(); });
        EXPECT_FALSE(modified);
        // Nothing of it is left attached: another one may come.
        EXPECT_FALSE(attachedElsewhere(g_office->pipe()));
    }
    asPerson([&] {
        Reference<css::util::XCloseable>(fresh, UNO_QUERY_THROW)->close(true);
        fresh.clear();
    });
}

// What this process writes to stderr meanwhile, in a file.
class CapturedStderr {
public:
    CapturedStderr() : m_file(g_dir / "stderr.txt") {
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int fd = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~CapturedStderr() {
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;
    std::string text() const {
        std::fflush(stderr);
        std::ifstream in(m_file);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    fs::path m_file;
    int m_saved = -1;
};

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Killed outright, quillet-calc leaves its entry in the person's menu and
// its interceptor in its window's frame; the next one starts all the same.
TEST(LiveProgramTest, AKilledQuilletCalcsEntryIsGoneAfterTheNextStart) {
    PersonsOffice office(g_dir / "home", g_dir / "killed-profile");
    auto person =
        calc::LiveOffice::attach(calc::defaultProgramFolder(), office.pipe(), kAttachTimeout);
    {
        Child killed({"--connect", office.pipe()});
        ASSERT_TRUE(waitUntilAttached(*person, killed));
        ::kill(killed.pid, SIGKILL);
        ASSERT_TRUE(killed.waitForEnd(30));
    }
    ASSERT_EQ(formatMenuEntries(*person).size(), 1u) << "no stale entry to clear";
    Reference<css::frame::XFrame> oldFrame;
    std::string oldTitle;
    asPerson([&] {
        oldFrame = person->desktop()->getCurrentFrame();
        oldTitle =
            Reference<css::frame::XTitle>(oldFrame, UNO_QUERY_THROW)->getTitle().toUtf8().getStr();
    });

    const CapturedStderr err;
    LiveSession second(
        calc::LiveOffice::attach(calc::defaultProgramFolder(), office.pipe(), kAttachTimeout),
        [](const std::u16string&) {});
    second.ensureDocument();
    ASSERT_NO_THROW(second.startUp());
    const std::string notice = "\"" + oldTitle + "\" cannot show the Quillet menu";
    EXPECT_TRUE(spinUntil([&] { return err.text().find(notice) != std::string::npos; }))
        << err.text();
    EXPECT_EQ(occurrences(err.text(), "cannot show the Quillet menu"), 1u) << err.text();
    EXPECT_EQ(formatMenuEntries(*person).size(), 1u);

    // A window opened now gets a working entry: its click reaches the add-in.
    Reference<css::frame::XFrame> newFrame;
    asPerson([&] {
        const Reference<css::frame::XModel> model(
            Reference<css::frame::XComponentLoader>(person->desktop(), UNO_QUERY_THROW)
                ->loadComponentFromURL(ou("private:factory/scalc"), ou("_blank"), 0, {}),
            UNO_QUERY_THROW);
        newFrame = model->getCurrentController()->getFrame();
    });
    const std::string url = text::toUtf8(formatMenuEntries(*person).at(0).url);
    // The new view's interceptor is registered when the office tells of it.
    bool opened = false;
    for (int i = 0; i < 20 && !opened; ++i) {
        asPerson([&] {
            css::frame::DispatchHelper::create(person->context())
                ->executeDispatch(
                    Reference<css::frame::XDispatchProvider>(newFrame, UNO_QUERY_THROW),
                    rtl::OUString::fromUtf8(url.c_str()), ou(""), 0, {});
        });
        opened = spinUntil([] { return dialogControl("OKButton") != nullptr; }, 1);
    }
    ASSERT_TRUE(opened);
    click("CancelButton");
    EXPECT_TRUE(spinUntil([] { return dialog() == nullptr; }));
    asPerson([&] {
        oldFrame.clear();
        newFrame.clear();
    });
}

// Last: these close their offices.
TEST(LiveEndTest, CalcClosedEndsQuilletCalcAndNoOfficeIsLeft) {
    PersonsOffice office(g_dir / "home", g_dir / "closed-profile");
    Child child({"--connect", office.pipe()});
    {
        auto person =
            calc::LiveOffice::attach(calc::defaultProgramFolder(), office.pipe(), kAttachTimeout);
        ASSERT_TRUE(waitUntilAttached(*person, child));
        asPerson([&] { quietlyTerminate(*person); });
    }
    ASSERT_TRUE(child.waitForEnd(60));
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
    EXPECT_TRUE(office.waitForEnd(60));
}

TEST(LiveEndTest, CalcClosedDuringARunShutsTheAddInDownAndTheRunStops) {
    PersonsOffice office(g_dir / "home", g_dir / "run-profile");
    auto person =
        calc::LiveOffice::attach(calc::defaultProgramFolder(), office.pipe(), kAttachTimeout);
    LiveSession session(
        calc::LiveOffice::attach(calc::defaultProgramFolder(), office.pipe(), kAttachTimeout),
        [](const std::u16string&) {});
    bool ended = false;
    session.onEnded([&] { ended = true; });
    session.ensureDocument();
    session.startUp();
    Reference<css::frame::XController> controller;
    asPerson([&] {
        const Reference<css::frame::XModel> model(person->desktop()->getCurrentComponent(),
                                                  UNO_QUERY_THROW);
        controller = model->getCurrentController();
        const Reference<css::sheet::XSpreadsheetDocument> doc(model, UNO_QUERY_THROW);
        const Reference<css::table::XCellRange> cells(
            Reference<css::container::XIndexAccess>(doc->getSheets(), UNO_QUERY_THROW)
                ->getByIndex(0),
            UNO_QUERY_THROW);
        css::uno::Sequence<css::uno::Sequence<css::uno::Any>> rows(3000);
        const css::uno::Any name(ou("mary mcdonald"));
        for (sal_Int32 i = 0; i < rows.getLength(); ++i)
            rows.getArray()[i] = css::uno::Sequence<css::uno::Any>(&name, 1);
        Reference<css::sheet::XCellRangeData>(cells->getCellRangeByName(ou("A1:A3000")),
                                              UNO_QUERY_THROW)
            ->setDataArray(rows);
    });
    const auto bar = session.application()->CommandBars()->Item(u"Format");
    bar->FindControl(u"Quillet").as<calc::Button>()->click();
    ASSERT_TRUE(spinUntil([] { return dialogControl("OKButton") != nullptr; }));

    session.application()->activeWorkbook()->select(
        session.application()->activeWorkbook()->activeWorksheet(), {calc::Area{1, 1, 3000, 1}});
    // The person closes Calc once the run has written its first cell;
    // terminate() waits for the add-ins' shut-down, which the run's yields
    // let happen.
    std::jthread closer;
    const auto sheet = session.application()->activeWorkbook()->activeWorksheet();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (session.application()->cache().find(sheet.get(), 1, 1) != u"MARY MCDONALD")
            return;
        watch.stop();
        closer = std::jthread([&] {
            // The run keeps the document modified: it is closed without
            // asking (as a person answers "Don't Save"), then Calc.
            quietly([&] {
                Reference<css::util::XCloseable>(controller->getModel(), UNO_QUERY_THROW)
                    ->close(true);
            });
            quietlyTerminate(*person);
        });
    });
    watch.start(5);
    click("Option1");
    click("OKButton");              // returns when the run stopped
    EXPECT_TRUE(closer.joinable()); // the closing began inside the run
    ASSERT_TRUE(spinUntil([&] { return ended; }, 60));
    closer.join();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(office.waitForEnd(60));
    asPerson([&] { controller.clear(); });
    person.reset();
}

} // namespace
} // namespace quillet::calc::test

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using namespace quillet::calc::test;
    const quillet::test::TempDir dir;
    g_dir = dir.path();
    fs::create_directories(g_dir / "home" / ".config");
    int status = 1;
    {
        LiveDisplay display;
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        g_office = std::make_unique<PersonsOffice>(g_dir / "home");
        const auto reg = quillet::test::runProcess(QUILLET_REGSVR_PATH, {QUILLET_MODULE_PATH}, "");
        if (reg.exitCode != 0) {
            std::fprintf(stderr, "registration failed: %s\n", reg.err.c_str());
            return 1;
        }
        quillet::hosting::HostApplication qapp(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
        g_office.reset();
    }
    return status;
}
