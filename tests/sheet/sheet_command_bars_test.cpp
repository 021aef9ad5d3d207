#include "host_fixture.h"

#include <fstream>

#include "platform/com/event_ref.h"
#include "sheet/layout_file.h"
#include "tests/support/files.h"

namespace quillet::sheet::test {
namespace {

// What the add-in does at connection: find its button by tag or add it.
ComPtr<host::CommandBarButton> findOrAddButton(const ComPtr<host::Application>& app) {
    auto bar = app->CommandBars()->Item(u"Format");
    if (auto found = bar->FindControl(u"Quillet"))
        return found.as<host::CommandBarButton>();
    auto button =
        bar->Controls()->Add(host::msoControlButton, u"Quillet").as<host::CommandBarButton>();
    button->setCaption(u"&Quillet");
    button->setTag(u"Quillet");
    button->setStyle(host::msoButtonCaption);
    button->setOnAction(u"!<Quillsheet.Connect>");
    return button;
}

class ClickLog : public host::CommandBarButtonEvents {
public:
    std::vector<std::u16string> clicks;
    std::function<void(bool&)> onClick;
    void Click(const ComPtr<host::CommandBarButton>& Ctrl, bool& CancelDefault) override {
        clicks.push_back(Ctrl->Caption());
        if (onClick)
            onClick(CancelDefault);
    }
};

using quillet::test::readFile;

using CommandBarTest = HostTest;

TEST_F(CommandBarTest, FormatBarHasBuiltInItemsAndFindControlFindsByTagOnly) {
    auto bar = happ->CommandBars()->Item(u"Format");
    auto controls = bar->Controls();
    ASSERT_GE(controls->Count(), 3);
    EXPECT_EQ(controls->Item(1)->Caption(), u"&Cells...");
    EXPECT_TRUE(controls->Item(1)->BuiltIn());
    EXPECT_EQ(errorNumber([&] { controls->Item(0); }), host::kInvalidArgument);
    EXPECT_EQ(errorNumber([&] { controls->Item(controls->Count() + 1); }), host::kInvalidArgument);
    EXPECT_FALSE(bar->FindControl(u"Quillet"));
    EXPECT_FALSE(bar->FindControl(u"&Cells...")); // a caption is not a tag
}

TEST_F(CommandBarTest, AddedButtonGoesAtTheEndWithItsProperties) {
    auto bar = happ->CommandBars()->Item(u"Format");
    const auto before = bar->Controls()->Count();
    auto button = findOrAddButton(happ);
    ASSERT_TRUE(button);
    EXPECT_EQ(bar->Controls()->Count(), before + 1);
    auto last = bar->Controls()->Item(before + 1);
    EXPECT_EQ(last.as<host::CommandBarButton>().get(), button.get());
    EXPECT_EQ(last->typeName(), u"CommandBarButton");
    EXPECT_EQ(button->Caption(), u"&Quillet");
    EXPECT_EQ(button->Tag(), u"Quillet");
    EXPECT_EQ(button->Parameter(), u"Quillet");
    EXPECT_EQ(button->Style(), 2);
    EXPECT_EQ(button->OnAction(), u"!<Quillsheet.Connect>");
    EXPECT_EQ(button->Type(), host::msoControlButton);
    EXPECT_FALSE(button->BuiltIn());
    // A second connection finds it instead of adding another.
    EXPECT_EQ(findOrAddButton(happ).get(), button.get());
    EXPECT_EQ(bar->Controls()->Count(), before + 1);
    EXPECT_EQ(errorNumber([&] { bar->Controls()->Add(10); }), host::kInvalidArgument);
}

TEST_F(CommandBarTest, DeletedButtonIsGoneAndItsObjectRefusesCalls) {
    auto bar = happ->CommandBars()->Item(u"Format");
    auto button = findOrAddButton(happ);
    button->Delete();
    EXPECT_FALSE(bar->FindControl(u"Quillet"));
    EXPECT_EQ(errorNumber([&] { button->Caption(); }), host::kObjectDeleted);
    EXPECT_EQ(errorNumber([&] { button->Delete(); }), host::kObjectDeleted);
}

TEST_F(CommandBarTest, ClickReachesEverySinkOfEveryButtonWithTheTagOnce) {
    auto first = findOrAddButton(happ);
    auto bar = happ->CommandBars()->Item(u"Format");
    auto twin = bar->Controls()->Add(host::msoControlButton).as<host::CommandBarButton>();
    twin->setTag(u"Quillet");
    twin->setCaption(u"twin");
    auto other = bar->Controls()->Add(host::msoControlButton).as<host::CommandBarButton>();
    other->setTag(u"Other");
    ClickLog a, b, both, unrelated;
    first->advise(&a);
    twin->advise(&b);
    first->advise(&both);
    twin->advise(&both);
    other->advise(&unrelated);
    b.onClick = [](bool& cancel) {
        cancel = true;
    };
    const bool cancelled = user->click(first);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(a.clicks, std::vector<std::u16string>{u"&Quillet"}); // Ctrl is the clicked one
    EXPECT_EQ(b.clicks, std::vector<std::u16string>{u"&Quillet"});
    EXPECT_EQ(both.clicks.size(), 1u);
    EXPECT_TRUE(unrelated.clicks.empty());
    EXPECT_FALSE(user->clickMenuItem(u"Format", u"&Row")); // nobody cancels a built-in
    first->unadvise(&a);
    EXPECT_TRUE(user->clickMenuItem(u"Format", u"twin"));
    EXPECT_EQ(a.clicks.size(), 1u);
    EXPECT_EQ(b.clicks.back(), u"twin");
}

TEST_F(CommandBarTest, HandlersMayDeleteButtonsAndUnsubscribeDuringAClick) {
    auto button = findOrAddButton(happ);
    auto bar = happ->CommandBars()->Item(u"Format");
    auto twin = bar->Controls()->Add(host::msoControlButton).as<host::CommandBarButton>();
    twin->setTag(u"Quillet");
    ClickLog deleter, onTwin, lateComer;
    button->advise(&deleter);
    twin->advise(&onTwin);
    deleter.onClick = [&](bool&) {
        twin->Delete();             // its sinks go with it
        button->advise(&lateComer); // waits for the next click
        button->unadvise(&deleter);
    };
    const ComPtr<host::CommandBarControl> clicked = button;
    user->click(clicked);
    EXPECT_EQ(deleter.clicks.size(), 1u);
    EXPECT_TRUE(onTwin.clicks.empty());
    EXPECT_TRUE(lateComer.clicks.empty());
    EXPECT_TRUE(reports.empty());
    user->click(clicked);
    EXPECT_EQ(deleter.clicks.size(), 1u);
    EXPECT_EQ(lateComer.clicks.size(), 1u);
}

TEST_F(CommandBarTest, AddInButtonConnectsTheAddInBeforeTheClickIsDelivered) {
    auto button = findOrAddButton(happ);
    ClickLog connected;
    std::vector<std::u16string> hooked;
    // The loader connects the add-in, which finds its button and subscribes.
    app->setAddInHook([&](const std::u16string& progId) {
        hooked.push_back(progId);
        findOrAddButton(happ)->advise(&connected);
    });
    const ComPtr<host::CommandBarControl> clicked = button;
    user->click(clicked);
    EXPECT_EQ(hooked, std::vector<std::u16string>{u"Quillsheet.Connect"});
    EXPECT_EQ(connected.clicks.size(), 1u);
    // A hook that fails is reported; the click still goes to who listens.
    app->setAddInHook([](const std::u16string&) { throw std::runtime_error("no such module"); });
    user->click(clicked);
    EXPECT_EQ(connected.clicks.size(), 2u);
    EXPECT_EQ(reports, std::vector<std::u16string>{u"no such module"});
    // Only "!<…>" names an add-in.
    hooked.clear();
    app->setAddInHook([&](const std::u16string& progId) { hooked.push_back(progId); });
    for (auto action : {u"Macro1", u"!<>", u"!<x", u"<x>"}) {
        button->setOnAction(action);
        user->click(clicked);
    }
    EXPECT_TRUE(hooked.empty());
    button->unadvise(&connected);
}

TEST_F(CommandBarTest, CustomButtonsComeBackInTheNextHostLifetime) {
    auto button = findOrAddButton(happ);
    auto bar = happ->CommandBars()->Item(u"Format");
    auto temp =
        bar->Controls()->Add(host::msoControlButton, u"", true).as<host::CommandBarButton>();
    temp->setTag(u"Temporary");
    button = nullptr;
    temp = nullptr;
    bar = nullptr;
    stop();
    start();
    auto found = happ->CommandBars()->Item(u"Format")->FindControl(u"Quillet");
    ASSERT_TRUE(found);
    auto again = found.as<host::CommandBarButton>();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Caption(), u"&Quillet");
    EXPECT_EQ(again->Style(), 2);
    EXPECT_EQ(again->OnAction(), u"!<Quillsheet.Connect>");
    EXPECT_EQ(again->Parameter(), u"Quillet");
    EXPECT_FALSE(happ->CommandBars()->Item(u"Format")->FindControl(u"Temporary"));
    // Deleting it (as a disconnection does) removes it from the saved layout too.
    again->Delete();
    stop();
    start();
    EXPECT_FALSE(happ->CommandBars()->Item(u"Format")->FindControl(u"Quillet"));
    EXPECT_TRUE(reports.empty());
}

TEST_F(CommandBarTest, CorruptLayoutIsReportedKeptAsideAndNotFatal) {
    stop();
    std::filesystem::create_directories(config.layoutFile().parent_path());
    const std::string garbage = "[Control]\nBar=Format\nColour=red\n";
    std::ofstream(config.layoutFile()) << garbage;
    start();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(u"line 3"), std::u16string::npos) << quillet::test::u8(reports[0]);
    std::filesystem::path aside = config.layoutFile();
    aside += ".bad";
    EXPECT_EQ(readFile(aside), garbage);
    // The host works, and its next layout is saved afresh.
    findOrAddButton(happ);
    stop();
    start();
    EXPECT_TRUE(happ->CommandBars()->Item(u"Format")->FindControl(u"Quillet"));
    EXPECT_EQ(readFile(aside), garbage);
}

TEST_F(CommandBarTest, LayoutFileNamingAnUnknownBarIsCorruptToo) {
    stop();
    writeLayoutFile(config.layoutFile(), {{u"Nope", 1, u"c", u"t", u"", u"", 0}});
    start();
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(config.layoutFile()));
}

} // namespace
} // namespace quillet::sheet::test
