#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "app/window/addin_session.h"
#include "tests/app/window/window_fixture.h"

namespace quillet::app::test {
namespace {

// Stands in for the loader where what matters is what the window asks of it.
struct RecordingAddIns final : AddInSession {
    void startUp() override {}
    void shutDown() override { ++shutDowns; }
    std::vector<Row> addIns() const override { return rows; }
    bool connect(const std::u16string& progId) override {
        connected.push_back(progId);
        return true;
    }
    bool disconnect(const std::u16string& progId) override {
        disconnected.push_back(progId);
        return true;
    }
    bool available() const override { return true; }

    std::vector<Row> rows;
    std::vector<std::u16string> connected;
    std::vector<std::u16string> disconnected;
    int shutDowns = 0;
};

using Names = std::vector<std::u16string>;

TEST_F(WindowTest, TheAddInsDialogConnectsAndDisconnectsWhatThePersonTicks) {
    openBook();
    RecordingAddIns addIns;
    addIns.rows = {{u"Alpha.Connect", u"Alpha tools", u"Cases text", 2, false},
                   {u"Beta.Connect", u"Beta tools", u"Counts words", 3, true},
                   {u"Gamma.Connect", u"", u"", 77, false}};
    window->setAddInSession(&addIns);
    QStringList listed;
    std::vector<QStringList> shown;
    QTimer::singleShot(0, window.get(), [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* list = dialog->findChild<QTreeWidget*>();
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            listed << item->text(0);
            shown.push_back({item->text(1), item->text(2), item->text(3),
                             item->checkState(0) == Qt::Checked ? "ticked" : "clear"});
        }
        list->topLevelItem(0)->setCheckState(0, Qt::Checked);
        list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    openMenu(QStringLiteral("ToolsMenu"));
    menuAction(QStringLiteral("ToolsMenu"), QStringLiteral("COM Add-&Ins..."))->trigger();
    // A registration without a friendly name is listed by its ProgID.
    EXPECT_EQ(listed, (QStringList{"Alpha tools", "Beta tools", "Gamma.Connect"}));
    // Description, load behaviour and whether it is loaded, each row its own.
    EXPECT_EQ(shown,
              (std::vector<QStringList>{{"Cases text", "Unloaded (2)", "Not loaded", "clear"},
                                        {"Counts words", "Load at Startup (3)", "Loaded", "ticked"},
                                        {"", "Unknown (77)", "Not loaded", "clear"}}));
    EXPECT_EQ(addIns.connected, (Names{u"Alpha.Connect"}));
    EXPECT_EQ(addIns.disconnected, (Names{u"Beta.Connect"}));

    // Closing the window ends the add-ins while it still stands.
    window->close();
    EXPECT_EQ(addIns.shutDowns, 1);
    window->setAddInSession(nullptr);
}

TEST_F(WindowTest, AButtonNamingAnAddInAsksTheSessionToConnectIt) {
    openBook();
    std::vector<std::u16string> reports;
    auto session = makeAddInSession(app, [&](const std::u16string& m) { reports.push_back(m); });
    window->setAddInSession(session.get());
    auto button =
        happ()->CommandBars()->Item(u"Format")->Controls()->Add(host::msoControlButton, u"", true);
    button->setCaption(u"&Missing");
    button->setOnAction(u"!<Missing.Connect>");
    window->refreshNow();
    openMenu(QStringLiteral("FormatMenu"));
    menuAction(QStringLiteral("FormatMenu"), QStringLiteral("&Missing"))->trigger();
    if (session->available()) {
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports.front().find(u"Missing.Connect"), std::u16string::npos);
    } else {
        EXPECT_TRUE(reports.empty());
    }
    window->setAddInSession(nullptr);
    session.reset();
    // The session took its hook with it: the button is only a button now.
    const std::size_t before = reports.size();
    menuAction(QStringLiteral("FormatMenu"), QStringLiteral("&Missing"))->trigger();
    EXPECT_EQ(reports.size(), before);
}

} // namespace
} // namespace quillet::app::test
