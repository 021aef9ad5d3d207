// Showing, closing and loading the dialog through the module, seen on
// screen as a person sees it.

#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>

#include <memory>

#include "tests/addin/module_fixture.h"

namespace quillet::addin::moduletest {
namespace {

using DialogShowTest = ModuleTest;

QString textBoxText() {
    auto* box = dialogControl<QPlainTextEdit>("Text1");
    return box ? box->toPlainText() : QStringLiteral("<no text box>");
}

// The dialog's background where no control covers it.
QColor background() {
    QWidget* window = dialogWindow();
    return window ? window->grab().toImage().pixelColor(2, 2) : QColor();
}

void put(sheet::UserActions& user, std::u16string_view cell, std::u16string_view text) {
    user.typeInto(cell, text); // Enter moves on; come back
    user.select(cell);
}

TEST_F(DialogShowTest, ShowTwiceLoadsOnce) {
    put(*user, u"A1", u"first");
    ASSERT_EQ(connectIn(host::ext_cm_Startup), com::S_OK);
    connection()->Show();
    QWidget* window = dialogWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(draws, 3);
    const QColor colour = background();

    // Changed unseen (events off): only a second load would show it.
    app->setEnableEvents(false);
    put(*user, u"A1", u"second");
    app->setEnableEvents(true);
    connection()->Show();
    EXPECT_EQ(dialogWindowCount(), 1);
    EXPECT_EQ(dialogWindow(), window);
    EXPECT_EQ(draws, 3);
    EXPECT_EQ(background(), colour);
    EXPECT_EQ(textBoxText(), QStringLiteral("first"));
}

TEST_F(DialogShowTest, CloseThenShowLoadsAgain) {
    put(*user, u"A1", u"before");
    ASSERT_EQ(connectIn(host::ext_cm_Startup), com::S_OK);
    connection()->Show();
    const QColor first = background();
    ASSERT_EQ(textBoxText(), QStringLiteral("before"));

    auto* close = dialogControl("CancelButton");
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    flushDeletes();
    EXPECT_EQ(dialogWindow(), nullptr);
    EXPECT_EQ(connection()->FormDisplayed().raw(), 0);

    put(*user, u"A1", u"after");
    connection()->Show();
    ASSERT_NE(dialogWindow(), nullptr);
    EXPECT_EQ(draws, 6);
    EXPECT_NE(background(), first);
    EXPECT_EQ(textBoxText(), QStringLiteral("after"));
    EXPECT_EQ(connection()->FormDisplayed().raw(), -1);
}

TEST_F(DialogShowTest, WithoutAWorkbookTheLoadStillSetsTheHelpTexts) {
    user->closeWorkbook(book);
    book = nullptr;
    ASSERT_EQ(connectIn(host::ext_cm_External), com::S_OK);
    ASSERT_NE(dialogWindow(), nullptr);
    EXPECT_TRUE(dialogWindow()->isVisible());
    EXPECT_EQ(textBoxText(), QString());
    EXPECT_TRUE(boxes.empty());
    // A click on "Help" starts the panel with the first help text, which
    // only a load that ran to its end has set.
    auto* help = dialogControl<QLabel>("Label3");
    ASSERT_NE(help, nullptr);
    ASSERT_EQ(help->text(), QStringLiteral("Help"));
    QTest::mouseClick(help, Qt::LeftButton);
    EXPECT_EQ(help->text(), QStringLiteral("     To change case, click the options provided from "
                                           "top buttons and press OK."));
}

TEST_F(DialogShowTest, TheWindowsCloseBoxClosesTheDialogForGood) {
    ASSERT_EQ(connectIn(host::ext_cm_Startup), com::S_OK);
    connection()->Show();
    QWidget* window = dialogWindow();
    ASSERT_NE(window, nullptr);
    window->window()->close();
    flushDeletes();
    EXPECT_EQ(dialogWindow(), nullptr);
    EXPECT_EQ(connection()->FormDisplayed().raw(), 0);
    // Host events after the close touch nothing.
    put(*user, u"C3", u"later");
    // The dialog was closed, so the next connection does not open it.
    ASSERT_EQ(disconnect(host::ext_dm_UserClosed), com::S_OK);
    EXPECT_EQ(setting(), QStringLiteral("0"));
}

TEST_F(DialogShowTest, DialogSitsInsideTheHostsMainWindow) {
    auto host = std::make_unique<QMainWindow>();
    host->setProperty("windowClass", QStringLiteral("XLMAIN"));
    host->setCentralWidget(new QWidget);
    host->resize(900, 600);
    host->show();
    ASSERT_EQ(connectIn(host::ext_cm_External), com::S_OK);
    QWidget* window = dialogWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->window(), host.get());
    EXPECT_TRUE(host->centralWidget()->isAncestorOf(window));
    // Closing from the sub-window's own title bar works there too.
    window->parentWidget()->close();
    flushDeletes();
    EXPECT_EQ(dialogWindow(), nullptr);
    EXPECT_EQ(connection()->FormDisplayed().raw(), 0);
    ASSERT_EQ(disconnect(), com::S_OK);
    host.reset();
    flushDeletes();
}

TEST_F(DialogShowTest, WithoutAHostWindowTheDialogIsTopLevel) {
    ASSERT_EQ(connectIn(host::ext_cm_External), com::S_OK);
    QWidget* window = dialogWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quillet"));
}

} // namespace
} // namespace quillet::addin::moduletest
