/*
 * Checks a form through its whole life: building controls on load, finding them by name,
 * unloading, drawing, clicks, and sitting inside a host window. The fixture only registers a load
 * handler, so controls exist after load() or show() and are built afresh after each unload.
 * Unloading takes the controls out of lookup at once, while their widgets live on until
 * flushDeletes() lets Qt's deferred deletes run. Tests that follow an object past that point hold
 * it in a QPointer, which turns null when the object dies.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QTest>

#include "gui_support.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/form.h"
#include "platform/toolkit/window.h"

namespace quillet::toolkit {
namespace {

using testing::click;
using testing::flushDeletes;

// The form starts unloaded, so each test decides whether to load it, show it or replace the load
// handler first. The number of handler runs is kept in m_loads, which tells a second show from a
// second load.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_form.setCaption(u"Quillet");
        m_form.setClientSize(7051, 3014);
        m_form.setOnLoad([this] {
            ++m_loads;
            m_form.add<CommandButton>(u"OKButton").move(120, 1925, 855, 375);
            m_form.add<TextBox>(u"Text1").move(120, 693, 6775, 735);
            auto& frame = m_form.add<Frame>(u"Frame1");
            frame.move(2760, 1850, 3800, 400);
            // Positions are relative to the frame. The eleven blocks reach 35 + 374 * 11 = 4149
            // twips, past the frame's width of 3800, which the clipping test needs.
            for (int k = 0; k <= 10; ++k)
                m_form.addElement<Label>(u"Label2", k, &frame).move(35 + 374 * k, 132, 374, 330);
            m_form.add<Timer>(u"Timer1");
        });
    }

    Form m_form{u"Form1"};
    int m_loads = 0;
};

TEST_F(FormTest, LookupIgnoresCase) {
    m_form.load();
    Control* ok = m_form.control(u"OKButton");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(m_form.control(u"okbutton"), ok);
    EXPECT_EQ(m_form.control(u"OKBUTTON"), ok);
    EXPECT_EQ(m_form.find<TextBox>(u"text1"), m_form.control(u"Text1"));
    EXPECT_EQ(m_form.find<Label>(u"text1"), nullptr); // wrong kind
    // The whole name must match: one letter too few or one character too many finds nothing.
    EXPECT_EQ(m_form.control(u"OKButto"), nullptr);
    EXPECT_EQ(m_form.control(u"OKButton2"), nullptr);
}

TEST_F(FormTest, LookupFollowsTheControlsPresent) {
    m_form.load();
    // These names are asked for before they exist, so a lookup that remembered the misses would
    // fail once the controls are added.
    EXPECT_EQ(m_form.control(u"Label9"), nullptr);
    EXPECT_EQ(m_form.control(u"Label2", 11), nullptr);
    Label& added = m_form.add<Label>(u"Label9");
    Label& element = m_form.addElement<Label>(u"Label2", 11);
    EXPECT_EQ(m_form.control(u"Label9"), &added);
    EXPECT_EQ(m_form.control(u"LABEL9"), &added);
    EXPECT_EQ(m_form.control(u"Label2", 11), &element);
    m_form.unload();
    // After the unload the same names must miss again, although the old controls have not been
    // deleted yet.
    EXPECT_EQ(m_form.control(u"Label9"), nullptr);
    EXPECT_EQ(m_form.control(u"Label2", 11), nullptr);
    // The retired controls live on until Qt deletes their window: a new
    // control of the same name is another object.
    m_form.load();
    EXPECT_EQ(m_form.control(u"Label9"), nullptr);
    Label& again = m_form.add<Label>(u"Label9");
    ASSERT_NE(&again, &added);
    EXPECT_EQ(m_form.control(u"label9"), &again);
    flushDeletes();
}

TEST_F(FormTest, LookupInEverySpelling) {
    m_form.load();
    Control* ok = m_form.control(u"OKButton");
    ASSERT_NE(ok, nullptr);
    const std::u16string name = u"okbutton";
    // Every upper/lower spelling, twice: more than a lookup remembers.
    for (int round = 0; round < 2; ++round) {
        // Each bit raises one of the eight letters, giving 256 spellings. For example, bits = 5
        // sets letters 0 and 2 and asks for "OkButton".
        for (unsigned bits = 0; bits < (1u << name.size()); ++bits) {
            std::u16string asked = name;
            for (std::size_t i = 0; i < asked.size(); ++i)
                if (bits & (1u << i))
                    asked[i] = static_cast<char16_t>(asked[i] - u'a' + u'A');
            ASSERT_EQ(m_form.control(asked), ok) << bits;
            // OKButton is not an array element, so asking for index 0 must miss even right after
            // the plain name was found.
            ASSERT_EQ(m_form.control(asked, 0), nullptr) << bits;
        }
    }
}

TEST(FormLookup, CaseFoldsLettersOnly) {
    Form form;
    form.setOnLoad([&form] {
        form.add<Label>(u"\u00C9tiquette");
        form.add<Label>(u"Label[");
        form.add<Label>(u"Zone@");
    });
    form.load();
    // In ASCII, [ and { as well as @ and ` differ by 0x20, just as upper and lower case letters
    // do. A fold that only flipped that bit would mix them up. The accented letter must fold too,
    // but must not match a plain E.
    const struct {
        const char16_t* asked;
        const char16_t* found; // null: nothing
    } cases[] = {
        {u"\u00E9TIQUETTE", u"\u00C9tiquette"},
        {u"\u00C9tiquettes", nullptr},
        {u"Etiquette", nullptr},
        {u"label[", u"Label["},
        {u"Label{", nullptr},
        {u"zone@", u"Zone@"},
        {u"Zone`", nullptr},
        {u"ZONE@", u"Zone@"},
    };
    for (const auto& c : cases) {
        Control* control = form.control(c.asked);
        if (!c.found) {
            EXPECT_EQ(control, nullptr) << QString::fromUtf16(c.asked).toStdString();
            continue;
        }
        ASSERT_NE(control, nullptr) << QString::fromUtf16(c.asked).toStdString();
        // The control keeps the spelling it was added with, whatever spelling was asked for.
        EXPECT_EQ(control->name(), c.found);
    }
}

TEST_F(FormTest, ArrayElementsByIndexAndObjectName) {
    m_form.load();
    Control* element = m_form.control(u"label2", 3);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->name(), u"Label2");
    EXPECT_EQ(element->index(), 3);
    // An element's widget is named after the array and the index joined by an underscore, which
    // keeps object names distinct within the array.
    EXPECT_EQ(element->widget()->objectName(), QStringLiteral("Label2_3"));
    EXPECT_EQ(m_form.control(u"Label2"), nullptr); // the array itself is no control
    EXPECT_EQ(m_form.control(u"Label2", 11), nullptr);
    EXPECT_EQ(m_form.controlArray<Label>(u"LABEL2")(10), m_form.control(u"Label2", 10));
    EXPECT_EQ(m_form.controlArray<Label>(u"Label2").elements().size(), 11u);
    // Everyone finds the controls by object name, as on screen.
    EXPECT_EQ(m_form.window()->findChild<QWidget*>("OKButton"),
              m_form.control(u"OKButton")->widget());
    EXPECT_EQ(m_form.window()->objectName(), QStringLiteral("Form1"));
}

TEST_F(FormTest, DuplicateNamesAndUnloadedFormsAreRefused) {
    // Before loading, even an unused name is refused. Once loaded, a name that differs only in
    // case counts as a duplicate, and so does an index already taken.
    EXPECT_THROW(m_form.add<Label>(u"Label9"), std::logic_error);
    m_form.load();
    EXPECT_THROW(m_form.add<Label>(u"okbutton"), std::logic_error);
    EXPECT_THROW(m_form.addElement<Label>(u"Label2", 4), std::logic_error);
}

TEST_F(FormTest, VisibleFlagIsTheFormsOwn) {
    EXPECT_FALSE(m_form.visible());
    m_form.show();
    EXPECT_EQ(m_loads, 1);
    EXPECT_TRUE(m_form.visible());
    m_form.show(); // shown again, not loaded again
    EXPECT_EQ(m_loads, 1);

    // Inside a host window that is never shown, Qt calls it invisible; the
    // form still counts as shown.
    QMainWindow host;
    host.setCentralWidget(new QWidget);
    setParent(m_form, &host);
    EXPECT_FALSE(m_form.window()->isVisible());
    EXPECT_TRUE(m_form.visible());
    // Hiding clears only the visible flag. The form stays loaded with its controls.
    m_form.hide();
    EXPECT_FALSE(m_form.visible());
    EXPECT_TRUE(m_form.loaded());
}

TEST_F(FormTest, UnloadClearsNamesAndDeletesLater) {
    m_form.show();
    // Guarded pointers show whether the widgets are still alive after the unload, without touching
    // freed memory.
    QPointer<QWidget> window = m_form.window();
    QPointer<QWidget> ok = m_form.control(u"OKButton")->widget();
    m_form.unload();
    EXPECT_FALSE(m_form.loaded());
    EXPECT_FALSE(m_form.visible());
    EXPECT_EQ(m_form.window(), nullptr);
    EXPECT_EQ(m_form.control(u"OKButton"), nullptr);
    ASSERT_TRUE(window); // deleted later, not now
    EXPECT_TRUE(window->objectName().isEmpty());
    EXPECT_TRUE(window->isHidden());
    // The retired window may still be among the top-level widgets, so a search by object name must
    // not turn up its old button.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_EQ(top->findChild<QWidget*>("OKButton"), nullptr);
    flushDeletes();
    EXPECT_FALSE(window);
    EXPECT_FALSE(ok);
}

TEST_F(FormTest, ReloadBuildsNewControls) {
    m_form.show();
    QPointer<QWidget> first = m_form.control(u"OKButton")->widget();
    m_form.find<TextBox>(u"Text1")->setText(u"kept?");
    m_form.unload();
    m_form.show();
    EXPECT_EQ(m_loads, 2);
    Control* second = m_form.control(u"OKButton");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->widget(), nullptr);
    // The old widget has not been deleted yet, so its address cannot have been reused and the
    // comparison is a real one.
    EXPECT_NE(second->widget(), first.data());
    // Text typed before the unload is gone, because the load handler ran again and made a new text
    // box.
    EXPECT_EQ(m_form.find<TextBox>(u"Text1")->text(), u"");
    EXPECT_TRUE(m_form.visible());
    flushDeletes();
    EXPECT_FALSE(first);
}

TEST_F(FormTest, HandlerMayUnloadItsOwnForm) {
    // Replaces the fixture's load handler. The click handler is set inside it, so the button built
    // by the second load gets one too.
    m_form.setOnLoad([this] {
        m_form.add<CommandButton>(u"CancelButton").move(0, 0, 900, 375);
        m_form.find<CommandButton>(u"CancelButton")->setOnClick([this] {
            m_form.unload();
            // The retired control is still there to finish the handler.
            m_form.show();
        });
    });
    ASSERT_TRUE(testing::showActive(m_form));
    QPointer<QWidget> old = m_form.control(u"CancelButton")->widget();
    click(*m_form.control(u"CancelButton"));
    flushDeletes();
    EXPECT_FALSE(old);
    ASSERT_NE(m_form.control(u"CancelButton"), nullptr);
    // The old widget is deleted by now and the guarded pointer is null, so this checks that the
    // new button has a widget.
    EXPECT_NE(m_form.control(u"CancelButton")->widget(), old.data());
}

TEST_F(FormTest, ExceptionsStopAtTheHandlerBoundary) {
    std::string caught;
    m_form.setErrorHook([&caught](std::exception_ptr error) {
        try {
            // Rethrowing is the way to get at the message, since an exception_ptr gives no direct
            // access to it.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            caught = e.what();
        }
    });
    m_form.show();
    auto* ok = m_form.find<CommandButton>(u"OKButton");
    ok->setOnClick([] { throw std::runtime_error("boom"); });
    click(*ok);
    EXPECT_EQ(caught, "boom");

    // Without a hook the error is dropped; the event loop goes on.
    m_form.setErrorHook({});
    // This click throws again, now with nobody to report to. The next one, with a harmless
    // handler, shows that clicks still get through.
    click(*ok);
    bool later = false;
    ok->setOnClick([&later] { later = true; });
    click(*ok);
    EXPECT_TRUE(later);
}

TEST_F(FormTest, LoadHandlerErrorsGoToTheHookAndTheFormStillShows) {
    bool reported = false;
    m_form.setErrorHook([&reported](std::exception_ptr) { reported = true; });
    // The handler fails before adding any control. The error goes to the hook, and show() carries
    // on.
    m_form.setOnLoad([] { throw std::runtime_error("no active cell"); });
    m_form.show();
    EXPECT_TRUE(reported);
    EXPECT_TRUE(m_form.visible());
}

TEST_F(FormTest, ClientSizeInTwips) {
    m_form.load();
    EXPECT_EQ(m_form.clientWidth(), 7051);
    EXPECT_EQ(m_form.clientHeight(), 3014);
    // At 15 twips a pixel, 7051 / 15 = 470.07 gives 470 and 3014 / 15 = 200.93 gives 201, so sizes
    // round to the nearest pixel. The form still reports the exact twips.
    EXPECT_EQ(m_form.window()->width(), 470);
    EXPECT_EQ(m_form.window()->height(), 201);
    Control* frame = m_form.control(u"Frame1");
    // The right edge, 4660 / 15 = 310.67, rounds to 311, and the left edge is at 184, which leaves
    // 127 pixels. The width in twips reads back unrounded.
    frame->setWidth(1900);
    EXPECT_EQ(frame->width(), 1900);
    EXPECT_EQ(frame->widget()->width(), 127); // (2760 + 1900) / 15 - 2760 / 15
    frame->setWidth(0);
    EXPECT_EQ(frame->widget()->width(), 0);
}

TEST_F(FormTest, FrameClipsTheLastBlock) {
    m_form.show();
    QWidget* last = m_form.control(u"Label2", 10)->widget();
    last->setVisible(true);
    QWidget* first = m_form.control(u"Label2", 0)->widget();
    first->setVisible(true);
    // The first block must show in full, so that the narrow strip left of the last one is down to
    // the frame's edge.
    EXPECT_EQ(first->visibleRegion().boundingRect().width(), first->width());
    // 3773 to 4147 twips in a frame 3800 wide: about two pixels show.
    EXPECT_LE(last->visibleRegion().boundingRect().width(), 2);
}

TEST_F(FormTest, CaptionAndIcon) {
    m_form.show();
    EXPECT_EQ(m_form.window()->windowTitle(), QStringLiteral("Quillet"));
    m_form.setCaption(u"uillet");
    EXPECT_EQ(m_form.caption(), u"uillet");
    EXPECT_EQ(m_form.window()->windowTitle(), QStringLiteral("uillet"));
    const QIcon icon = m_form.window()->windowIcon();
    EXPECT_FALSE(icon.pixmap(16, 16).isNull());
    EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
    EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
}

TEST_F(FormTest, CirclesPersistUntilTheBackgroundIsSet) {
    // No controls are built, so nothing can cover the pixels that are sampled.
    m_form.setOnLoad({});
    // Colours hold red in the lowest byte, then green, then blue: 0x00C0FFFF is red FF, green FF,
    // blue C0.
    m_form.setBackColor(0x00C0FFFF);
    m_form.show();
    const QColor background(0xFF, 0xFF, 0xC0);
    const Colour red = 0x000000FF;
    // Centre (1500, 1500) twips = (100, 100) px, radius 450 twips = 30 px.
    m_form.circle(1500, 1500, 450, red);
    // A radius of 300 twips is 20 pixels, so this blue circle crosses x = 120 at the height of the
    // centre, and the red one crosses x = 130.
    m_form.circle(1500, 1500, 300, 0x00FF0000);

    auto pixel = [this](int x, int y) {
        return m_form.window()->grab().toImage().pixelColor(x, y);
    };
    EXPECT_EQ(pixel(130, 100), QColor(255, 0, 0));
    EXPECT_EQ(pixel(120, 100), QColor(0, 0, 255));
    EXPECT_EQ(pixel(100, 100), background); // outlines only
    m_form.window()->repaint();
    EXPECT_EQ(pixel(130, 100), QColor(255, 0, 0)) << "a repaint keeps the drawing";

    // Setting the background wipes the drawing: both sampled points take the new colour, 0x80 of
    // red.
    m_form.setBackColor(0x00000080);
    EXPECT_EQ(pixel(130, 100), QColor(0x80, 0, 0));
    EXPECT_EQ(pixel(120, 100), QColor(0x80, 0, 0));
}

TEST_F(FormTest, FormClickOnTheBackgroundOnly) {
    int clicks = 0;
    m_form.setOnClick([&clicks] { ++clicks; });
    m_form.show();
    // The point (5, 5) is in pixels and clear of every control, the nearest of which starts 8
    // pixels from the left. A click there counts with either mouse button, but one on OKButton
    // does not reach the form's handler.
    testing::clickAt(m_form.window(), QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    testing::clickAt(m_form.window(), QPoint(5, 5), Qt::RightButton);
    EXPECT_EQ(clicks, 2);
    testing::clickAt(m_form.window(), testing::centreOf(*m_form.control(u"OKButton"), m_form));
    EXPECT_EQ(clicks, 2);
}

TEST_F(FormTest, FindWindowByClassSeesHiddenWindows) {
    QMainWindow host;
    // The class name is a dynamic property on the widget. It must match exactly, case included,
    // and the window need not be shown.
    host.setProperty("windowClass", QStringLiteral("XLMAIN"));
    QWidget plain;
    EXPECT_EQ(findWindowByClass("XLMAIN"), &host);
    EXPECT_EQ(findWindowByClass("XLMAIN2"), nullptr);
    EXPECT_EQ(findWindowByClass("xlmain"), nullptr);
    // An invalid QVariant removes the dynamic property, so the window can no longer be found.
    host.setProperty("windowClass", QVariant());
    EXPECT_EQ(findWindowByClass("XLMAIN"), nullptr);
}

TEST_F(FormTest, SetParentWrapsTheFormInASubWindowWithItsCaption) {
    QMainWindow host;
    host.setProperty("windowClass", QStringLiteral("XLMAIN"));
    auto* central = new QWidget;
    host.setCentralWidget(central);
    host.resize(800, 600);
    host.show();

    m_form.setPosition(1826, 1738);
    m_form.load();
    setParent(m_form, findWindowByClass("XLMAIN"));
    m_form.show();

    auto* sub = qobject_cast<QMdiSubWindow*>(m_form.outerWindow());
    ASSERT_NE(sub, nullptr);
    // The sub-window sits directly on the host's central widget, with no QMdiArea in between.
    EXPECT_EQ(sub->parentWidget(), central);
    EXPECT_EQ(host.findChild<QMdiArea*>(), nullptr);
    EXPECT_EQ(sub->widget(), m_form.window());
    EXPECT_EQ(sub->windowTitle(), QStringLiteral("Quillet"));
    EXPECT_FALSE(m_form.window()->isWindow());
    EXPECT_TRUE(m_form.window()->isVisible());
    // The form's position carries over to the sub-window: 1826 / 15 = 121.7 rounds to 122, and
    // 1738 / 15 = 115.9 rounds to 116.
    EXPECT_EQ(sub->pos(), QPoint(122, 116));
    EXPECT_EQ(m_form.window()->size(), QSize(470, 201));
    EXPECT_EQ(m_form.clientWidth(), 7051);

    m_form.setCaption(u"illet");
    EXPECT_EQ(sub->windowTitle(), QStringLiteral("illet"));

    // The sub-window's close box does not destroy the form behind its back.
    bool asked = false;
    m_form.setOnCloseRequest([&asked] { asked = true; });
    // Closing only calls the close request handler. Unloading is left to whoever handles it, and
    // the form here stays loaded.
    sub->close();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(m_form.loaded());

    QPointer<QMdiSubWindow> guard = sub;
    m_form.unload();
    flushDeletes();
    EXPECT_FALSE(guard);
    // Unloading takes the sub-window away with the form, and the host's central widget is left
    // with no child widgets.
    EXPECT_EQ(central->findChildren<QWidget*>().size(), 0);
}

TEST_F(FormTest, TheSubWindowIsAFixedDialogThatCannotCoverTheHost) {
    QMainWindow host;
    host.setProperty("windowClass", QStringLiteral("XLMAIN"));
    host.setCentralWidget(new QWidget);
    host.resize(800, 600);
    host.show();
    m_form.load();
    setParent(m_form, findWindowByClass("XLMAIN"));
    m_form.show();
    auto* sub = qobject_cast<QMdiSubWindow*>(m_form.outerWindow());
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    EXPECT_FALSE(sub->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(sub->windowFlags() & Qt::WindowCloseButtonHint);
    const QSize size = sub->size();
    // Equal minimum and maximum sizes are what fix the size of the frame.
    EXPECT_EQ(sub->minimumSize(), size);
    EXPECT_EQ(sub->maximumSize(), size);
    // A double click on the title bar maximises a sub-window that may be.
    const int titleHeight = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub);
    QTest::mouseDClick(sub, Qt::LeftButton, {}, QPoint(sub->width() / 2, titleHeight / 2));
    EXPECT_FALSE(sub->isMaximized());
    EXPECT_EQ(sub->size(), size);
    // Gathers the system menu entries a user could pick, with the mnemonic marks removed so that
    // the texts compare plainly.
    QStringList offered;
    for (QAction* a : sub->systemMenu()->actions())
        if (a->isVisible() && a->isEnabled())
            offered << a->text().remove(u'&');
    EXPECT_FALSE(offered.contains(QStringLiteral("Maximize"))) << offered.join(u',').toStdString();

    // A new client size still fits the frame to it.
    m_form.setClientSize(m_form.clientWidth() + 1500, m_form.clientHeight());
    EXPECT_EQ(sub->width(), size.width() + 100);
}

TEST_F(FormTest, WithoutAHostTheFormStaysTopLevel) {
    m_form.load();
    // No window carries the class here, so the lookup gives null and setParent leaves the form as
    // a window of its own.
    setParent(m_form, findWindowByClass("XLMAIN"));
    m_form.show();
    EXPECT_EQ(m_form.outerWindow(), m_form.window());
    EXPECT_TRUE(m_form.window()->isWindow());
}

TEST_F(FormTest, HostWindowGoingAwayUnloadsTheForm) {
    auto host = std::make_unique<QMainWindow>();
    host->setCentralWidget(new QWidget);
    m_form.show();
    setParent(m_form, host.get());
    // Shows that the button can be found before the host goes, so the null afterwards is the
    // effect of losing the host.
    Control* ok = m_form.control(u"OKButton");
    ASSERT_NE(ok, nullptr);
    // Destroying the host destroys the form's window inside it. The form must notice and drop its
    // window and controls, not keep pointers to them.
    host.reset();
    EXPECT_FALSE(m_form.loaded());
    EXPECT_EQ(m_form.window(), nullptr);
    EXPECT_EQ(m_form.control(u"OKButton"), nullptr);
    flushDeletes();
    // Showing the form again loads it anew, as a top-level window without the old host.
    m_form.show();
    EXPECT_TRUE(m_form.window()->isWindow());
}

} // namespace
} // namespace quillet::toolkit
