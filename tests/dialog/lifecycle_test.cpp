// Showing, loading and closing the dialog through its connection object.

#include <QMainWindow>
#include <QMdiSubWindow>

#include <memory>

#include "tests/dialog/connection_fixture.h"

namespace quillet::addin::test {
namespace {

using toolkit::flooredComponent;
using toolkit::rgb;

// Follows the dialog from Show through load and close to the next Show, and checks which state is
// renewed and which object is kept. Each load takes three random draws for one colour scheme, so
// the draw counter also tells how many loads have run: 3 after the first and 6 after the second.
// This helper works out the expected colour from three draws in a row, starting at 1 for the first
// load and at 4 for the second. Parameterised suites repeat the load with no active cell, and the
// close with and without a host window around the dialog.
toolkit::Colour flooredColourOfDraws(int first) {
    return rgb(flooredComponent(drawNumber(first)), flooredComponent(drawNumber(first + 1)),
               flooredComponent(drawNumber(first + 2)));
}

// Typing confirms with Enter, which moves on; come back to the cell.
void put(sheet::UserActions& user, std::u16string_view cell, std::u16string_view text) {
    user.typeInto(cell, text);
    user.select(cell);
}

// allWidgets covers hidden and top-level widgets too, so a false result means that no widget of
// that name is left in the process.
bool anyWidgetNamed(const QString& name) {
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == name)
            return true;
    return false;
}

using LifecycleTest = ConnectionTest;

TEST_F(LifecycleTest, FirstShowLoadsOnceWithAFlooredColourScheme) {
    connect->Show();
    // raw() shows the COM boolean as stored, where true is -1 and false is 0.
    EXPECT_EQ(connect->FormDisplayed().raw(), -1);
    ASSERT_TRUE(form().visible());
    // Three draws make one colour, which the form and the four controls below share; a colour
    // picked for each control would take more.
    EXPECT_EQ(draws, 3);
    const toolkit::Colour scheme = flooredColourOfDraws(1);
    EXPECT_EQ(form().backColor(), scheme);
    for (const char16_t* name : {u"Frame1", u"Label4", u"Label5", u"Label6"})
        EXPECT_EQ(control(name).backColor(), scheme);
    // Not part of the scheme.
    EXPECT_EQ(control(u"Label3").backColor(), rgb(192, 255, 255));
    EXPECT_EQ(form1().framewidth, 3800);
    EXPECT_EQ(form1().savedcaption, u"Quillet");
    EXPECT_EQ(form1().helpindex, 1);
    EXPECT_EQ(form1().scrollstep, 1);
    EXPECT_TRUE(form1().xlapp);
    // The cast brings both sides to the same interface pointer type, so the comparison is one of
    // identity.
    EXPECT_EQ(form1().RepeatAddin.get(), static_cast<_Connect*>(connect.get()));
}

TEST_F(LifecycleTest, LoadSetsTheFiveHelpTextsInOrder) {
    connect->Show();
    const Form1& f = form1();
    const std::u16string* texts[] = {&f.help1, &f.help2, &f.help3, &f.help4, &f.help5};
    const std::size_t lengths[] = {78, 167, 131, 237, 124};
    // Together the two space checks fix the indent at exactly five: the text starts with five
    // spaces and the character at index 5 is something else.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(texts[i]->size(), lengths[i]) << i;
        EXPECT_TRUE(texts[i]->starts_with(u"     ")) << i;
        EXPECT_NE((*texts[i])[5], u' ') << i;
    }
    EXPECT_NE(f.help2.find(u"sentence\\words"), std::u16string::npos);
    EXPECT_TRUE(f.help1.starts_with(u"     To change case"));
    EXPECT_TRUE(f.help5.starts_with(u"     Pressing About"));
}

TEST_F(LifecycleTest, LoadMirrorsTheActiveCellsFormula) {
    put(*user, u"A1", u"=1+2");
    connect->Show();
    // The box holds the formula as typed, not its result, which would be 3.
    EXPECT_EQ(control<toolkit::TextBox>(u"Text1").text(), u"=1+2");
}

TEST_F(LifecycleTest, ShowWhileDisplayedDoesNotLoadAgain) {
    put(*user, u"A1", u"first");
    connect->Show();
    QWidget* window = form().window();
    Form1* dialog = connect->dialog();
    const toolkit::Colour colour = form().backColor();
    // The typed text differs from the cell's "first", so finding it after the second Show proves
    // that the box was not filled again.
    control<toolkit::TextBox>(u"Text1").setText(u"typed");

    connect->Show();
    EXPECT_EQ(connect->dialog(), dialog);
    EXPECT_EQ(form().window(), window);
    EXPECT_EQ(draws, 3);
    EXPECT_EQ(form().backColor(), colour);
    EXPECT_EQ(control<toolkit::TextBox>(u"Text1").text(), u"typed");
}

TEST_F(LifecycleTest, CloseThenShowLoadsTheSameDialogAgain) {
    put(*user, u"A1", u"before");
    connect->Show();
    Form1* dialog = connect->dialog();
    const toolkit::Colour first = form().backColor();
    // These values differ from what a load sets, so the checks for 1 after the second Show can
    // pass only if the load resets them.
    form1().helpindex = 4;
    form1().scrollstep = 3;
    form1().keptselection = u"kept";
    auto& text1 = control<toolkit::TextBox>(u"Text1");
    text1.setSelStart(1);
    text1.setSelLength(3);

    click(control(u"CancelButton"));
    // The reference to the control stays usable after the close, and its selection, set to start 1
    // and length 3 above, has to be cleared by it.
    EXPECT_EQ(text1.selLength(), 0);
    EXPECT_EQ(text1.selStart(), 0);
    EXPECT_EQ(connect->FormDisplayed().raw(), 0);
    EXPECT_FALSE(form().loaded());
    EXPECT_FALSE(form1().xlapp);
    EXPECT_EQ(form1().keptselection, u"");
    // Deletion of the closed window's widgets may still be pending, so it is carried out before
    // the search for leftovers.
    flushDeletes();
    EXPECT_FALSE(anyWidgetNamed(QStringLiteral("Form1")));

    put(*user, u"A1", u"after");
    connect->Show();
    // The Form1 object outlives its window: the second Show builds new widgets for the same
    // object.
    EXPECT_EQ(connect->dialog(), dialog);
    EXPECT_EQ(draws, 6);
    EXPECT_EQ(form().backColor(), flooredColourOfDraws(4));
    EXPECT_NE(form().backColor(), first);
    EXPECT_EQ(control<toolkit::TextBox>(u"Text1").text(), u"after");
    EXPECT_EQ(form1().helpindex, 1);
    EXPECT_EQ(form1().scrollstep, 1);
    EXPECT_TRUE(form1().xlapp);
    EXPECT_EQ(connect->FormDisplayed().raw(), -1);
}

// Form1 is created directly, so no connection is there to be told of the close. The local pointer
// keeps the object alive, which lets loaded() be asked afterwards.
TEST_F(LifecycleTest, DialogWithoutAConnectionStillCloses) {
    const ComPtr<Form1> alone = Form1::create();
    alone->display();
    ASSERT_TRUE(alone->form().visible());
    EXPECT_FALSE(alone->xlapp); // nobody handed it a host
    alone->form().outerWindow()->close();
    EXPECT_FALSE(alone->loaded());
    flushDeletes();
}

// With no cell to mirror the load still finishes: caption, help texts and
// counters are set, so the help panel and the caption scrolling work.
struct NoCell {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*arrange)(sheet::UserActions& user, const ComPtr<sheet::Workbook>& book);
};

const NoCell kNoCell[] = {
    {"NoWorkbook",
     [](sheet::UserActions& user, const ComPtr<sheet::Workbook>& book) {
         user.closeWorkbook(book);
     }},
    {"ChartSheet",
     [](sheet::UserActions& user, const ComPtr<sheet::Workbook>&) {
         (void)user.addChartSheet();
     }},
};

class NoCellLoadTest : public ConnectionTest, public ::testing::WithParamInterface<NoCell> {};

TEST_P(NoCellLoadTest, LoadFinishesWithAnEmptyTextBox) {
    put(*user, u"A1", u"not shown");
    GetParam().arrange(*user, book);
    // Guards the premise: if the host could still give an active cell, the empty text box below
    // would prove nothing about the failing case.
    ASSERT_THROW(app->ActiveCell(), host::Error);

    connect->Show();
    ASSERT_TRUE(form().visible());
    EXPECT_EQ(control<toolkit::TextBox>(u"Text1").text(), u"");
    EXPECT_EQ(form1().savedcaption, u"Quillet");
    EXPECT_EQ(form1().help1.size(), 78u);
    EXPECT_EQ(form1().help5.size(), 124u);
    EXPECT_EQ(form1().helpindex, 1);
    EXPECT_EQ(form1().scrollstep, 1);
    EXPECT_EQ(form1().framewidth, 3800);
    EXPECT_TRUE(form1().xlapp);
    // The host's error must not reach the user as a message box.
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, NoCellLoadTest, ::testing::ValuesIn(kNoCell),
                         [](const auto& info) { return std::string(info.param.name); });

// The window's own close box ends the dialog as the Close button does.
struct CloseWay {
    const char* name;
    bool insideHostWindow;
};

class CloseBoxTest : public ConnectionTest, public ::testing::WithParamInterface<CloseWay> {
protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        if (GetParam().insideHostWindow) {
            // The host window has to exist before the test body calls Show, because the dialog is
            // then expected as a subwindow inside its central widget.
            m_host = std::make_unique<QMainWindow>();
            m_host->setProperty("windowClass", QStringLiteral("XLMAIN"));
            m_host->setCentralWidget(new QWidget);
            m_host->resize(800, 600);
            m_host->show();
        }
    }
    void TearDown() override {
        // The fixture is taken down while the host window still exists. A Qt parent deletes its
        // children, so resetting m_host first would destroy a dialog that is still loaded inside
        // it before the fixture could clean up.
        ConnectionTest::TearDown();
        m_host.reset();
        flushDeletes();
    }
    std::unique_ptr<QMainWindow> m_host;
};

TEST_P(CloseBoxTest, ClosingTheWindowDoesWhatCloseDoes) {
    connect->Show();
    QWidget* outer = form().outerWindow();
    ASSERT_NE(outer, nullptr);
    if (m_host) {
        ASSERT_NE(qobject_cast<QMdiSubWindow*>(outer), nullptr);
        EXPECT_EQ(outer->parentWidget(), m_host->centralWidget());
        EXPECT_EQ(outer->windowTitle(), QStringLiteral("Quillet"));
    } else {
        EXPECT_TRUE(outer->isWindow());
    }
    form1().keptselection = u"kept";

    // This closes the outer window itself and does not go through the Close button, yet the same
    // state has to be cleared below: the displayed flag, the host reference and the kept
    // selection.
    outer->close();

    EXPECT_EQ(connect->FormDisplayed().raw(), 0);
    EXPECT_FALSE(form().loaded());
    EXPECT_FALSE(form1().xlapp);
    EXPECT_EQ(form1().keptselection, u"");
    flushDeletes();
    EXPECT_FALSE(anyWidgetNamed(QStringLiteral("Form1")));

    // Host events reach nothing now, and the next Show loads again.
    put(*user, u"B2", u"later");
    connect->Show();
    EXPECT_TRUE(form().visible());
    EXPECT_EQ(draws, 6);
    EXPECT_EQ(control<toolkit::TextBox>(u"Text1").text(), u"later");
}

INSTANTIATE_TEST_SUITE_P(Windows, CloseBoxTest,
                         ::testing::Values(CloseWay{"TopLevel", false},
                                           CloseWay{"InsideHostWindow", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quillet::addin::test
