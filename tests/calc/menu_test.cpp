// The Format bar on Calc's own Format menu, against a real private office:
// its module menu configuration, our registry, and clicks through a frame's
// dispatch reaching the add-in's sink on the Qt thread.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <com/sun/star/frame/DispatchHelper.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/ui/XModuleUIConfigurationManager2.hpp>
#include <com/sun/star/ui/theModuleUIConfigurationManagerSupplier.hpp>
#include <com/sun/star/util/URLTransformer.hpp>

#include "calc/calc_command_bars.h"
#include "calc/frame_interceptor.h"
#include "calc/menu.h"
#include "calc/uno_text.h"
#include "platform/registry/key_layout.h"
#include "tests/calc/office_fixture.h"
#include "tests/support/config_dir.h"

namespace quillet::calc::test {
namespace {

using css::uno::Reference;

const std::u16string kAction = u"!<Quillsheet.Connect>";
// What addInButton's button must look like in the menu. The URL carries tag, parameter and action,
// in that order, and the caption "&Quillet" becomes the label "~Quillet". The caption is no part
// of the URL.
const MenuEntry kQuilletEntry{commandUrl({u"Quillet", u"Quillet", kAction}), u"~Quillet", true};

// Pure text: no office needed.
TEST(CommandUrl, KeepsEveryFieldThroughTheRoundTrip) {
    // Plain text, empty fields, characters with a meaning of their own in a URL ("&", "=", "%",
    // "#", "+", space), and text outside ASCII, the last of it a surrogate pair.
    const ButtonCommand cases[] = {
        {u"Quillet", u"Quillet", u"!<Quillsheet.Connect>"},
        {u"", u"", u""},
        {u"a&b=c?d", u"100% sure", u"#x y+z"},
        {u"Gro\u00dfe \u00e9t\u00e9", u"\u65e5\u672c", u"\U0001F600"},
    };
    for (const ButtonCommand& command : cases) {
        const std::u16string url = commandUrl(command);
        SCOPED_TRACE(u8(url));
        EXPECT_TRUE(isOurCommand(url));
        for (char16_t c : url.substr(kCommandScheme.size()))
            EXPECT_LT(c, 0x80) << "the URL stays ASCII";
        ButtonCommand back;
        ASSERT_TRUE(parseCommandUrl(url, back));
        EXPECT_EQ(back, command);
    }
    // The round trip would still pass if both directions changed together, so the spelling itself
    // is pinned: "!" is %21, "<" is %3C and ">" is %3E, while the dot stays as it is.
    EXPECT_EQ(
        u8(commandUrl(cases[0])),
        "vnd.quillet:button?tag=Quillet&parameter=Quillet&onaction=%21%3CQuillsheet.Connect%3E");
}

TEST(CommandUrl, RefusesWhatIsNotOurs) {
    // In turn: another scheme, another path, an escape cut short, an escape that is not
    // hexadecimal, an unknown field, a field without "=", a byte that is not UTF-8 by itself, and
    // a character left unescaped.
    for (const char16_t* url : {u".uno:FormatMenu", u"vnd.quillet:other?tag=x",
                                u"vnd.quillet:button?tag=%4", u"vnd.quillet:button?tag=%zz",
                                u"vnd.quillet:button?colour=red", u"vnd.quillet:button?tag",
                                u"vnd.quillet:button?tag=%FF", u"vnd.quillet:button?tag=\u00e9"}) {
        ButtonCommand command;
        EXPECT_FALSE(parseCommandUrl(url, command)) << u8(url);
    }
}

// "&" marks the accelerator in a caption, "~" in a Calc label. A doubled "&&" is a literal one, a
// literal "~" must be doubled to stay literal, and a "&" with nothing after it marks nothing and
// is kept.
TEST(MenuLabel, TurnsAccelerators) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"&Quillet", u"~Quillet"},
        {u"Quil&let", u"Quil~let"},
        {u"Salt && Pepper", u"Salt & Pepper"},
        {u"a~b", u"a~~b"},
        {u"trailing&", u"trailing&"},
        {u"", u""},
    };
    for (const auto& [caption, label] : cases)
        EXPECT_EQ(u8(menuLabel(caption)), u8(label)) << u8(caption);
}

struct ClickSink final : host::CommandBarButtonEvents {
    void Click(const ComPtr<host::CommandBarButton>& ctrl, bool&) override {
        ++clicks;
        // The application object lives on the thread that runs the tests, so its thread is the one
        // to compare with.
        onQtThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        clicked = ctrl;
    }
    int clicks = 0;
    bool onQtThread = false;
    ComPtr<host::CommandBarButton> clicked;
};

class MenuTest : public CalcTest {
protected:
    // The base goes first because it makes m_app. The office is shared by the whole run, so
    // entries an earlier test left behind are cleared before the menus are installed.
    void SetUp() override {
        CalcTest::SetUp();
        removeOurMenuEntries(context());
        m_app->commandBarSet()->installMenus(context(), registry::Registry::openUser());
    }
    // The sink is unsubscribed and the frames let go while m_app still exists, since the
    // interceptor's callback calls through it. m_button is null in tests that never called
    // interceptWithButton.
    void TearDown() override {
        if (m_button)
            m_button->unadvise(&m_sink);
        m_interceptor.stopIntercepting();
        m_app->commandBarSet()->removeMenus();
        CalcTest::TearDown();
    }

    const Reference<css::uno::XComponentContext>& context() {
        return SharedOffice::office().context();
    }
    // Builds a new FormatMenu on every call, so the answer is what the office holds now.
    std::vector<MenuEntry> entries() { return FormatMenu(context()).ours(); }
    // Asks about the spreadsheet module's menu bar as a whole, not that of one document: true as
    // long as no customized menu bar is stored over Calc's defaults.
    bool menuBarIsCalcsOwn() {
        const Reference<css::ui::XModuleUIConfigurationManager2> manager(
            css::ui::theModuleUIConfigurationManagerSupplier::get(context())
                ->getUIConfigurationManager(ou(u"com.sun.star.sheet.SpreadsheetDocument")),
            css::uno::UNO_QUERY_THROW);
        return manager->isDefaultSettings(ou(u"private:resource/menubar/menubar"));
    }
    // One subkey for each kept button of the Format bar, read anew from the registry on every
    // call.
    static QStringList kept() {
        return registry::Registry::openUser().read().subkeys(
            registry::calcCommandBarKey(QStringLiteral("Format")));
    }

    // What the add-in does on connection: find its button, or add one.
    static ComPtr<host::CommandBarButton> addInButton(const ComPtr<Application>& app) {
        const auto bar = app->CommandBars()->Item(u"Format");
        // A button that is already there, for instance one kept from an earlier run, is returned
        // with its properties untouched, so calling this again adds no second one.
        if (auto found = bar->FindControl(u"Quillet"))
            return found.as<host::CommandBarButton>();
        auto button =
            bar->Controls()->Add(host::msoControlButton, u"Quillet").as<host::CommandBarButton>();
        // The entry follows each setter: the caption gives its label, tag and action go into its
        // URL. Only after setOnAction does it equal kQuilletEntry.
        button->setCaption(u"&Quillet");
        button->setTag(u"Quillet");
        button->setStyle(host::msoButtonCaption);
        button->setOnAction(kAction);
        return button;
    }

    Reference<css::frame::XFrame> frameOf(const ComPtr<Workbook>& book) {
        return book->controller()->getFrame();
    }
    bool intercepted(const Reference<css::frame::XFrame>& frame, const std::u16string& url) {
        css::util::URL parsed;
        parsed.Complete = ou(url);
        css::util::URLTransformer::create(context())->parseStrict(parsed);
        return Reference<css::frame::XDispatchProvider>(frame, css::uno::UNO_QUERY_THROW)
            ->queryDispatch(parsed, ou(u""), 0)
            .is();
    }
    // As Calc's menu does on a person's click, but from a thread of the
    // office's kind, not ours.
    void clickFromOfficeThread(const Reference<css::frame::XFrame>& frame,
                               const std::u16string& url) {
        std::thread office([&] {
            css::frame::DispatchHelper::create(context())->executeDispatch(
                Reference<css::frame::XDispatchProvider>(frame, css::uno::UNO_QUERY_THROW), ou(url),
                ou(u""), 0, {});
        });
        office.join();
    }
    static void processEventsUntil(const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // As the interactive host starts: the frames intercepted, the add-in's
    // button made and subscribed to.
    void interceptWithButton() {
        m_interceptor.interceptFrames(
            context(), m_hostThread.poster(),
            [this](const std::u16string& url, const Reference<css::frame::XFrame>& frame) {
                m_clickedFrames.push_back(frame);
                m_app->commandBarSet()->clickEntry(url);
            },
            [](const std::u16string&) { ADD_FAILURE() << "a frame could not be intercepted"; });
        m_button = addInButton(m_app);
        m_button->advise(&m_sink);
    }

    quillet::test::ConfigDir m_config;
    HostThread m_hostThread;
    FrameInterceptor m_interceptor;
    ClickSink m_sink;
    ComPtr<host::CommandBarButton> m_button;
    // The frame each click came from, as the interceptor tells it.
    std::vector<Reference<css::frame::XFrame>> m_clickedFrames;
};

TEST_F(MenuTest, TheAddInsButtonIsAnEntryOfCalcsFormatMenuUntilDeleted) {
    ASSERT_TRUE(menuBarIsCalcsOwn());
    const auto button = addInButton(m_app);
    EXPECT_EQ(entries(), std::vector{kQuilletEntry});
    EXPECT_EQ(kept().size(), 1);

    // Only the label changes. The URL is the same as before, so the entry still leads to the same
    // button.
    button->setCaption(u"Quillet &Case");
    EXPECT_EQ(entries(), (std::vector{MenuEntry{kQuilletEntry.url, u"Quillet ~Case", true}}));

    button->Delete();
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(kept().isEmpty());
    EXPECT_TRUE(menuBarIsCalcsOwn()) << "the person's menus follow Calc's defaults again";
    // The test still holds a reference, so the object exists, but calls on it fail as on a deleted
    // one.
    EXPECT_EQ(errorOf([&] { button->Caption(); }), host::kObjectDeleted);
}

TEST_F(MenuTest, ATemporaryButtonHasAnEntryButIsNotKept) {
    const auto bar = m_app->CommandBars()->Item(u"Format");
    // The last argument makes the button temporary: it gets its menu entry like any other, but no
    // registry key.
    const auto button = bar->Controls()->Add(host::msoControlButton, u"Once", true);
    button->setTag(u"Once");
    ASSERT_EQ(entries().size(), 1u);
    // No action was set, so the URL's third field is empty.
    EXPECT_EQ(entries()[0].url, commandUrl({u"Once", u"Once", u""}));
    EXPECT_TRUE(kept().isEmpty());
}

// Another bar's button must leave both the Format menu and the Format bar's registry key alone.
TEST_F(MenuTest, OnlyTheFormatBarIsOnCalcsMenu) {
    const auto bar = m_app->CommandBars()->Item(u"worksheet menu bar");
    bar->Controls()->Add(host::msoControlButton, u"Elsewhere")->setTag(u"Elsewhere");
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(kept().isEmpty());
}

TEST_F(MenuTest, AKilledRunsEntryGoesAtTheNextStartAndItsButtonIsFoundAgain) {
    addInButton(m_app);
    // The process dies without its shut-down: the entry stays in the profile.
    auto killed = com::make<Application>(context(), [] { return true; });
    // Installed while the first button is already in the registry, this application knows it as a
    // kept one. It takes m_app's place below.
    killed->commandBarSet()->installMenus(context(), registry::Registry::openUser());
    m_app->closeAll();
    // Let go without removeMenus, which is what leaves the entry in the office.
    m_app = nullptr;
    ASSERT_EQ(entries(), std::vector{kQuilletEntry});

    removeOurMenuEntries(context());
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(menuBarIsCalcsOwn());

    // TearDown works through m_app, so it must point to a living application again.
    m_app = killed;
    m_book = m_app->newWorkbook();
    EXPECT_TRUE(entries().empty()) << "a kept button waits for an add-in to claim it";
    // FindControl claims the kept button, and only then does its entry appear. Caption, action and
    // style come from the registry, and a count of 1 shows that no second button was added.
    const auto found = addInButton(m_app);
    EXPECT_EQ(found->Caption(), u"&Quillet");
    EXPECT_EQ(found->OnAction(), kAction);
    EXPECT_EQ(found->Style(), host::msoButtonCaption);
    EXPECT_EQ(m_app->CommandBars()->Item(u"Format")->Controls()->Count(), 1);
    EXPECT_EQ(entries(), std::vector{kQuilletEntry});
}

TEST_F(MenuTest, ShutDownTakesTheEntriesAwayAndKeepsTheButtons) {
    addInButton(m_app);
    // TearDown calls removeMenus once more, so a second call must do no harm.
    m_app->commandBarSet()->removeMenus();
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(menuBarIsCalcsOwn());
    EXPECT_EQ(kept().size(), 1);
}

TEST_F(MenuTest, ACaptionTheRegistryCannotHoldFailsButTheMenuFollowsTheButton) {
    const auto button = addInButton(m_app);
    // The setter fails because of the line break, yet the button and its entry already have the
    // new caption. Only the registry stays behind, with "&Quillet".
    EXPECT_EQ(errorOf([&] { button->setCaption(u"Two\nlines"); }), host::kFailed);
    EXPECT_EQ(button->Caption(), u"Two\nlines");
    EXPECT_EQ(entries(), (std::vector{MenuEntry{kQuilletEntry.url, u"Two\nlines", true}}));
    EXPECT_EQ(registry::Registry::openUser().read().stringValue(
                  registry::calcCommandBarKey(QStringLiteral("Format")) + QStringLiteral("\\1"),
                  QStringLiteral("Caption")),
              QStringLiteral("&Quillet"))
        << "the kept copy is the last one the registry took";
}

// Not a MenuTest, whose SetUp would have installed the menus before the malformed file could be
// written.
TEST(MenuStart, AMalformedRegistryIsReportedAndLeftAsItIs) {
    quillet::test::ConfigDir config;
    // Opening a file for writing creates no folders, so they are made first.
    std::filesystem::create_directories(config.registryFile().parent_path());
    const std::string text = "Windows Registry Editor Version 5.00\n\nnot a section\n";
    { std::ofstream(config.registryFile()) << text; }
    auto app = com::make<Application>(SharedOffice::office().context(), [] { return true; });
    EXPECT_EQ(errorOf([&] {
                  app->commandBarSet()->installMenus(SharedOffice::office().context(),
                                                     registry::Registry::openUser());
              }),
              host::kFailed);
    // Not installed: the bars go on in this process only.
    app->CommandBars()
        ->Item(u"Format")
        ->Controls()
        ->Add(host::msoControlButton, u"x")
        ->setTag(u"x");
    std::ifstream in(config.registryFile());
    // Read character by character, so a changed blank or line break would show too.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    EXPECT_TRUE(FormatMenu(SharedOffice::office().context()).ours().empty());
}

TEST_F(MenuTest, AClickReachesTheSinkOnTheQtThreadAfterTheOfficesCallReturned) {
    interceptWithButton();
    const auto frame = frameOf(m_book);
    ASSERT_TRUE(intercepted(frame, kQuilletEntry.url));

    clickFromOfficeThread(frame, kQuilletEntry.url);
    EXPECT_EQ(m_sink.clicks, 0) << "nothing of the add-in runs on the office's thread";
    processEventsUntil([&] { return m_sink.clicks > 0; });
    EXPECT_EQ(m_sink.clicks, 1);
    EXPECT_TRUE(m_sink.onQtThread);
    EXPECT_EQ(m_sink.clicked.get(), m_button.get());
    EXPECT_EQ(m_clickedFrames, std::vector{frame});

    // Calc's own commands still reach Calc.
    EXPECT_TRUE(intercepted(frame, u".uno:Save"));
}

TEST_F(MenuTest, AClickOnTheEntryReachesEveryButtonWithItsTag) {
    interceptWithButton();
    // A second instance's button: the same fields, so the same entry.
    const auto second = m_app->CommandBars()
                            ->Item(u"Format")
                            ->Controls()
                            ->Add(host::msoControlButton, u"Quillet")
                            .as<host::CommandBarButton>();
    second->setCaption(u"&Quillet");
    second->setTag(u"Quillet");
    second->setStyle(host::msoButtonCaption);
    second->setOnAction(kAction);
    ClickSink other;
    second->advise(&other);
    clickFromOfficeThread(frameOf(m_book), kQuilletEntry.url);
    processEventsUntil([&] { return m_sink.clicks > 0 && other.clicks > 0; });
    EXPECT_EQ(m_sink.clicks, 1);
    EXPECT_EQ(other.clicks, 1);
    second->unadvise(&other);
    second->Delete();
}

TEST_F(MenuTest, AWindowOpenedLaterIsInterceptedTooUntilStopped) {
    interceptWithButton();
    const auto later = m_app->newWorkbook();
    const auto frame = frameOf(later);
    processEventsUntil([&] { return intercepted(frame, kQuilletEntry.url); });
    ASSERT_TRUE(intercepted(frame, kQuilletEntry.url));

    clickFromOfficeThread(frame, kQuilletEntry.url);
    processEventsUntil([&] { return m_sink.clicks > 0; });
    EXPECT_EQ(m_sink.clicks, 1);
    // The later window's, not the one that was active before it.
    EXPECT_EQ(m_clickedFrames, std::vector{frame});

    m_interceptor.stopIntercepting();
    EXPECT_FALSE(intercepted(frame, kQuilletEntry.url));
    EXPECT_FALSE(intercepted(frameOf(m_book), kQuilletEntry.url));
    EXPECT_TRUE(intercepted(frame, u".uno:Save"));
}

TEST_F(MenuTest, AClickPostedBeforeTheStopIsDropped) {
    interceptWithButton();
    clickFromOfficeThread(frameOf(m_book), kQuilletEntry.url);
    // The click is already queued, and no event has run since. The stop must make the queued task
    // do nothing, or processEvents would deliver it and the count would be 1.
    m_interceptor.stopIntercepting();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_sink.clicks, 0);
}

} // namespace
} // namespace quillet::calc::test
