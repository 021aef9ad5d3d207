// Opening and saving from the window, and asking before changes are lost.

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <fstream>
#include <sstream>

#include "platform/text/qstring.h"
#include "sheet/io/workbook_file.h"
#include "tests/sheet/window/window_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace quillet::sheet::test {
namespace {

namespace fs = std::filesystem;

// A directory of its own for the files a test writes.
class FileDir {
public:
    fs::path file(const std::string& name, const std::string& content) const {
        std::ofstream(m_dir.path() / name, std::ios::binary) << content;
        return m_dir.path() / name;
    }
    fs::path operator/(const std::string& name) const { return m_dir.path() / name; }

private:
    quillet::test::TempDir m_dir;
};

QString qs(const fs::path& p) {
    return QString::fromStdString(p.string());
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class FileMenuTest : public WindowTest {
protected:
    QString shownText(int row, int column) {
        window->refreshNow();
        return window->gridModel()
            ->data(window->gridModel()->index(row, column), Qt::DisplayRole)
            .toString();
    }
    // Answers the next SaveChangesBox with `button`; `asked` records that it
    // came up.
    void answerSaveChanges(QMessageBox::StandardButton button) {
        asked = false;
        QTimer::singleShot(0, window.get(), [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            ASSERT_EQ(box->objectName(), QStringLiteral("SaveChangesBox"));
            asked = true;
            box->button(button)->click();
        });
    }
    // Types `path` into the next Save As dialog and accepts it.
    void answerSaveAs(const fs::path& path) {
        QTimer::singleShot(0, window.get(), [this, path] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialogFilter = dialog->nameFilters().join(u';');
            dialog->selectFile(qs(path));
            static_cast<QDialog*>(dialog)->accept();
        });
    }
    // Chooses `path` in the next Open dialog.
    void answerOpen(const fs::path& path) {
        QTimer::singleShot(0, window.get(), [this, path] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialogFilter = dialog->nameFilters().join(u';');
            dialog->selectFile(qs(path));
            static_cast<QDialog*>(dialog)->accept();
        });
    }
    QAction* fileAction(const QString& text) {
        openMenu(QStringLiteral("FileMenu"));
        return menuAction(QStringLiteral("FileMenu"), text);
    }

    FileDir dir;
    bool asked = false;
    QString dialogFilter;
    QString oneSheetText;
};

TEST_F(FileMenuTest, AFileOpenedBeforeTheWindowIsWhatItShows) {
    // As the executable does with a FILE argument.
    window.reset();
    const fs::path csv = dir.file("people.csv", "Name,Pet\nmary mcdonald,\"dog, old\"\n");
    sheet::io::openWorkbookFile(*app, csv);
    window = std::make_unique<MainWindow>(app);
    show();
    EXPECT_EQ(shownText(0, 0), QStringLiteral("Name"));
    EXPECT_EQ(shownText(0, 1), QStringLiteral("Pet"));
    EXPECT_EQ(shownText(1, 0), QStringLiteral("mary mcdonald"));
    EXPECT_EQ(shownText(1, 1), QStringLiteral("dog, old"));
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("people")))
        << window->windowTitle().toStdString();
}

// What an add-in's WindowActivate handler finds of the workbook it is told of.
struct ActiveCellAtActivation final : host::ApplicationEvents {
    explicit ActiveCellAtActivation(com::ComPtr<host::Application> app) : app(std::move(app)) {}
    void WindowActivate(const com::ComPtr<host::Workbook>& wb,
                        const com::ComPtr<host::Window>&) override {
        seen.push_back(wb->Name() + u" " + app->ActiveCell()->Address(false) + u" " +
                       app->ActiveCell()->Formula());
    }
    com::ComPtr<host::Application> app;
    std::vector<std::u16string> seen;
};

// Qt's own UTF-16 decoding drops a leading U+FEFF; the grid, the formula bar
// and a save must keep every code unit a cell holds.
TEST_F(FileMenuTest, ALeadingByteOrderMarkAndALoneSurrogateSurviveTheGridTheBarAndASave) {
    openBook();
    const std::u16string kept = u"\uFEFFmark \xD800 lone";
    window->user().typeInto(u"B2", kept);
    window->user().select(u"B2");
    window->refreshNow();
    EXPECT_EQ(text::fromQString(shownText(1, 1)), kept);
    EXPECT_EQ(text::fromQString(window->formulaBar()->text()), kept);

    // Enter in the formula bar writes back what it shows.
    window->formulaBar()->setFocus();
    QTest::keyClick(window->formulaBar(), Qt::Key_Return);
    EXPECT_EQ(range(u"B2")->Formula(), kept);

    const fs::path xlsx = dir / "kept.xlsx";
    ASSERT_TRUE(window->saveWorkbookTo(app->activeWorkbook(), qs(xlsx)));
    auto other = sheet::Application::create();
    const auto back = sheet::io::openWorkbookFile(*other, xlsx);
    EXPECT_EQ(back->sheets().front().worksheet->shownText({2, 2}), kept);
    other->closeAll();
}

TEST_F(FileMenuTest, AnOpenedFileIsAnnouncedOnceItsCellsAreIn) {
    openBook();
    window->user().typeInto(u"B2", u"saved text");
    window->user().select(u"B2");
    const fs::path xlsx = dir / "kept.xlsx";
    ASSERT_TRUE(window->saveWorkbookTo(app->activeWorkbook(), qs(xlsx)));
    window->user().closeWorkbook(app->activeWorkbook());
    const fs::path csv = dir.file("people.csv", "mary mcdonald,dog\n");

    ActiveCellAtActivation sink(app);
    app->advise(&sink);
    EXPECT_TRUE(window->openFile(qs(xlsx)));
    EXPECT_TRUE(window->openFile(qs(csv)));
    app->unadvise(&sink);
    EXPECT_EQ(sink.seen, (std::vector<std::u16string>{u"kept.xlsx $B$2 saved text",
                                                      u"people.csv $A$1 mary mcdonald"}));
}

TEST_F(FileMenuTest, TheFileCommandsHaveTheirShortcuts) {
    const std::pair<QString, QKeySequence> cases[] = {
        {QStringLiteral("&Open..."), QKeySequence(Qt::CTRL | Qt::Key_O)},
        {QStringLiteral("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S)},
        {QStringLiteral("Save &As..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
    };
    for (const auto& [text, keys] : cases) {
        QAction* action = fileAction(text);
        ASSERT_NE(action, nullptr) << text.toStdString();
        EXPECT_EQ(action->shortcut(), keys) << text.toStdString();
    }
}

TEST_F(FileMenuTest, OpenShowsTheFileAndAnUnreadableOneOpensNothing) {
    show();
    const fs::path first = dir.file("a.csv", "x,y\n1,two\n");
    answerOpen(first);
    fileAction(QStringLiteral("&Open..."))->trigger();
    EXPECT_EQ(dialogFilter, QStringLiteral("Spreadsheets (*.xlsx *.ods *.csv)"));
    EXPECT_EQ(app->workbooks().size(), 1u);
    EXPECT_EQ(shownText(1, 1), QStringLiteral("two"));

    const fs::path broken = dir.file("broken.xlsx", "this is no package");
    std::u16string expected;
    try {
        auto other = sheet::Application::create();
        sheet::io::openWorkbookFile(*other, broken);
    } catch (const sheet::io::FileError& e) {
        expected = e.message();
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_FALSE(window->openFile(qs(broken)));
    EXPECT_EQ(window->statusMessage(), QString::fromStdU16String(expected));
    EXPECT_EQ(app->workbooks().size(), 1u);
    EXPECT_EQ(shownText(1, 1), QStringLiteral("two"));
}

// What the person picked in File ▸ Open and could not be opened is said in
// a box of its own, with the reason, not only on the status line.
TEST_F(FileMenuTest, AFileChosenInOpenThatCannotBeReadSaysWhyInABox) {
    show();
    const fs::path truncated = dir.file("truncated.xlsx", std::string("PK\x03\x04\x14\0", 6));
    std::u16string reason;
    try {
        auto other = sheet::Application::create();
        sheet::io::openWorkbookFile(*other, truncated);
    } catch (const sheet::io::FileError& e) {
        reason = e.message();
    }
    ASSERT_FALSE(reason.empty());
    QString boxName;
    QString boxText;
    QTimer::singleShot(0, window.get(), [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(qs(truncated));
        QTimer::singleShot(0, window.get(), [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            boxName = box->objectName();
            boxText = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        static_cast<QDialog*>(dialog)->accept();
    });
    fileAction(QStringLiteral("&Open..."))->trigger();
    EXPECT_EQ(boxName, QStringLiteral("OpenFailedBox"));
    EXPECT_EQ(boxText, QString::fromStdU16String(reason));
    EXPECT_EQ(window->statusMessage(), QString::fromStdU16String(reason));
    EXPECT_TRUE(app->workbooks().empty());
}

TEST_F(FileMenuTest, SaveAsWritesACsvThatReadsBackWithTheCells) {
    openBook();
    window->user().typeInto(u"A1", u"hello world");
    window->user().typeInto(u"B2", u"a, b");
    const auto book = app->activeWorkbook();
    ASSERT_TRUE(sheet::io::isModified(*book));
    const fs::path target = dir / "out.csv";
    answerSaveAs(target);
    fileAction(QStringLiteral("Save &As..."))->trigger();
    EXPECT_EQ(dialogFilter, QStringLiteral("Spreadsheets (*.xlsx *.ods *.csv)"));
    ASSERT_TRUE(fs::exists(target)) << window->statusMessage().toStdString();
    EXPECT_FALSE(sheet::io::isModified(*book));
    EXPECT_EQ(book->filePath(), target.string());
    window->refreshNow();
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("out")))
        << window->windowTitle().toStdString();

    auto other = sheet::Application::create();
    const auto back = sheet::io::openWorkbookFile(*other, target);
    const auto& ws = *back->sheets().front().worksheet;
    EXPECT_EQ(ws.shownText({1, 1}), u"hello world");
    EXPECT_EQ(ws.shownText({2, 2}), u"a, b");
    other->closeAll();

    // Save now goes to the same file without asking.
    window->user().typeInto(u"A1", u"changed");
    fileAction(QStringLiteral("&Save"))->trigger();
    EXPECT_FALSE(sheet::io::isModified(*book));
    EXPECT_NE(readAll(target).find("changed"), std::string::npos) << readAll(target);
}

// A CSV holds only the active sheet: the save says so and may be cancelled,
// and what it did not write keeps the workbook unsaved.
TEST_F(FileMenuTest, SavingSeveralSheetsAsCsvAsksAndLeavesTheRestUnsaved) {
    openBook();
    window->user().typeInto(u"A1", u"on the first sheet");
    window->user().addWorksheet();
    window->user().typeInto(u"A1", u"on the second sheet");
    const auto book = app->activeWorkbook();
    const fs::path target = dir / "x.csv";
    const auto answerOneSheet = [this](const QString& button) {
        QTimer::singleShot(0, window.get(), [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            ASSERT_EQ(box->objectName(), QStringLiteral("CsvOneSheetBox"));
            oneSheetText = box->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button)
                    b->click();
        });
    };

    answerOneSheet(QStringLiteral("Cancel"));
    EXPECT_FALSE(window->saveWorkbookTo(book, qs(target)));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(book->filePath().empty());
    EXPECT_TRUE(oneSheetText.contains(QStringLiteral("Sheet2"))) << oneSheetText.toStdString();

    answerOneSheet(QStringLiteral("Keep CSV"));
    EXPECT_TRUE(window->saveWorkbookTo(book, qs(target)));
    EXPECT_EQ(readAll(target), "on the second sheet\r\n");
    EXPECT_TRUE(sheet::io::isModified(*book));

    // Closing asks, as the first sheet is in no file.
    answerSaveChanges(QMessageBox::Cancel);
    window->closeActiveWorkbook();
    EXPECT_TRUE(asked);
    EXPECT_EQ(app->workbooks().size(), 1u);
}

// A format that leaves shapes out says so before the file is written, and
// the save may be cancelled; one that keeps them asks nothing.
TEST_F(FileMenuTest, SavingASheetWithAShapeSaysSoOnlyWhereTheFormatLeavesItOut) {
    for (const std::string name : {"book1.ods", "book1.csv"}) {
        SCOPED_TRACE(name);
        openBook();
        window->user().typeInto(u"A1", u"beside a rectangle");
        window->user().addShape(u"Rectangle");
        const auto book = app->activeWorkbook();
        const fs::path target = dir / name;
        QString said;
        const auto answer = [&](const QString& button) {
            QTimer::singleShot(0, window.get(), [&, button] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                ASSERT_EQ(box->objectName(), QStringLiteral("ShapesLeftOutBox"));
                said = box->text();
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == button)
                        b->click();
            });
        };
        answer(QStringLiteral("Cancel"));
        EXPECT_FALSE(window->saveWorkbookTo(book, qs(target)));
        EXPECT_FALSE(fs::exists(target));
        EXPECT_TRUE(said.contains(QStringLiteral("Rectangle 1"))) << said.toStdString();
        EXPECT_TRUE(sheet::io::isModified(*book));

        answer(QStringLiteral("Save Without Them"));
        EXPECT_TRUE(window->saveWorkbookTo(book, qs(target)));
        EXPECT_TRUE(fs::exists(target));
        app->closeWorkbook(book);
    }

    openBook();
    window->user().addShape(u"Rectangle");
    const auto book = app->activeWorkbook();
    EXPECT_TRUE(sheet::io::isModified(*book));
    const fs::path target = dir / "book1.xlsx";
    bool asked = false;
    QTimer::singleShot(0, window.get(), [&] {
        if (QApplication::activeModalWidget()) {
            asked = true;
            QApplication::activeModalWidget()->close();
        }
    });
    EXPECT_TRUE(window->saveWorkbookTo(book, qs(target)));
    EXPECT_FALSE(asked);
    app->closeWorkbook(book);
    const auto back = sheet::io::openWorkbookFile(*app, target);
    const auto& shapes = back->sheets().front().worksheet->shapes();
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes.front()->name(), u"Rectangle 1");
}

TEST_F(FileMenuTest, SaveOfANewWorkbookAsksForANameAndAFailedSaveKeepsTheChanges) {
    openBook();
    window->user().typeInto(u"A1", u"keep me");
    const auto book = app->activeWorkbook();
    const fs::path nowhere = dir / "missing-folder" / "out.csv";
    answerSaveAs(nowhere);
    fileAction(QStringLiteral("&Save"))->trigger();
    EXPECT_FALSE(fs::exists(nowhere));
    EXPECT_TRUE(sheet::io::isModified(*book));
    EXPECT_TRUE(book->filePath().empty());
    EXPECT_NE(window->statusMessage(), QStringLiteral("Ready"));
    EXPECT_FALSE(window->statusMessage().isEmpty());
}

TEST_F(FileMenuTest, ClosingAChangedWorkbookAsksAndCancelKeepsIt) {
    openBook();
    window->user().typeInto(u"A1", u"unsaved");
    const auto book = app->activeWorkbook();

    answerSaveChanges(QMessageBox::Cancel);
    fileAction(QStringLiteral("&Close"))->trigger();
    EXPECT_TRUE(asked);
    ASSERT_EQ(app->workbooks().size(), 1u);
    EXPECT_EQ(app->activeWorkbook(), book);
    EXPECT_EQ(shownText(0, 0), QStringLiteral("unsaved"));

    answerSaveChanges(QMessageBox::Discard);
    fileAction(QStringLiteral("&Close"))->trigger();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(app->workbooks().empty());
}

TEST_F(FileMenuTest, SaveInTheQuestionSavesThenCloses) {
    const fs::path csv = dir.file("kept.csv", "old\n");
    show();
    ASSERT_TRUE(window->openFile(qs(csv)));
    window->user().typeInto(u"A1", u"new");
    answerSaveChanges(QMessageBox::Save);
    window->closeActiveWorkbook();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(app->workbooks().empty());
    EXPECT_EQ(readAll(csv).rfind("new", 0), 0u) << readAll(csv);
}

TEST_F(FileMenuTest, ASaveThatFailsWhileClosingKeepsTheWorkbookOpen) {
    openBook();
    window->user().typeInto(u"A1", u"precious");
    const auto book = app->activeWorkbook();
    const fs::path nowhere = dir / "missing-folder" / "out.xlsx";
    asked = false;
    QTimer::singleShot(0, window.get(), [this, nowhere] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        asked = true;
        // A new workbook has no file yet: Save goes on to ask for a name.
        answerSaveAs(nowhere);
        box->button(QMessageBox::Save)->click();
    });
    window->closeActiveWorkbook();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(dialogFilter.isEmpty());
    ASSERT_EQ(app->workbooks().size(), 1u);
    EXPECT_EQ(app->activeWorkbook(), book);
    EXPECT_TRUE(sheet::io::isModified(*book));
    EXPECT_FALSE(fs::exists(nowhere));
}

TEST_F(FileMenuTest, AnUnchangedWorkbookClosesWithoutAsking) {
    show();
    ASSERT_TRUE(window->openFile(qs(dir.file("plain.csv", "a\n"))));
    // Any box would be left standing and fail the answer's checks.
    window->closeActiveWorkbook();
    EXPECT_TRUE(app->workbooks().empty());
}

TEST_F(FileMenuTest, ClosingTheWindowWithChangesCanBeCancelled) {
    openBook();
    window->user().typeInto(u"A1", u"unsaved");
    answerSaveChanges(QMessageBox::Cancel);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(asked);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(app->workbooks().size(), 1u);

    answerSaveChanges(QMessageBox::Discard);
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(asked);
    EXPECT_FALSE(window->isVisible());
}

TEST(QuilletSheetFileArgumentTest, AFileThatCannotBeReadEndsTheRunWithItsMessage) {
    FileDir dir;
    const fs::path cases[] = {dir / "absent.csv", dir.file("junk.xlsx", "not a zip at all")};
    for (const fs::path& file : cases) {
        std::u16string message;
        try {
            auto app = sheet::Application::create();
            sheet::io::openWorkbookFile(*app, file);
        } catch (const sheet::io::FileError& e) {
            message = e.message();
        }
        ASSERT_FALSE(message.empty()) << file;
        const auto result =
            quillet::test::runProcess(QUILLET_SHEET_PATH, {"--no-add-ins", file.string()}, "");
        EXPECT_EQ(result.exitCode, 2) << file;
        EXPECT_EQ(result.out, "");
        // Qt may warn about its environment first; ours is the end of the output.
        const std::string expected =
            "quillet-sheet: " + QString::fromStdU16String(message).toStdString() + "\n";
        ASSERT_GE(result.err.size(), expected.size()) << result.err;
        EXPECT_EQ(result.err.substr(result.err.size() - expected.size()), expected) << result.err;
    }
}

} // namespace
} // namespace quillet::sheet::test
