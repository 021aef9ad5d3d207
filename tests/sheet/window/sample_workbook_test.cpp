#include "sheet/io/workbook_file.h"
#include "sheet/window/sample_workbook.h"
#include "tests/sheet/window/window_fixture.h"

namespace quillet::sheet::test {
namespace {

class SampleWorkbookTest : public testing::Test {
protected:
    void TearDown() override { app->closeAll(); }
    ConfigDir config;
    com::ComPtr<sheet::Application> app = sheet::Application::create();
    sheet::UserActions user{app};
};

TEST_F(SampleWorkbookTest, HoldsOneOfEachThingAConversionMustRespect) {
    const auto book = openSampleWorkbook(user);
    com::ComPtr<host::Application> happ = app;
    ASSERT_EQ(happ->ActiveWorkbook().get(), static_cast<host::Workbook*>(book.get()));
    std::vector<std::u16string> names;
    for (const auto& s : book->sheets())
        names.push_back(s.name());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Sheet1", u"Sheet2", u"Sheet3", u"Chart1"}));
    EXPECT_TRUE(book->sheets()[3].chart);

    auto sheet1 = happ->ActiveSheet().as<host::Worksheet>();
    ASSERT_TRUE(sheet1);
    EXPECT_EQ(sheet1->Name(), u"Sheet1");
    EXPECT_EQ(happ->ActiveCell()->Address(false), u"$A$2");
    EXPECT_EQ(happ->Selection()->typeName(), u"Range");
    EXPECT_EQ(sheet1->Range(u"B2")->Formula(), u"mcdonald's dog");
    EXPECT_EQ(sheet1->Range(u"D2")->Formula(), u"'007");
    EXPECT_EQ(sheet1->Range(u"C2")->Formula(), u"7");
    EXPECT_TRUE(sheet1->Range(u"C7")->HasFormula());
    EXPECT_TRUE(sheet1->Range(u"A9:C10")->MergeCells());
    EXPECT_FALSE(sheet1->ProtectContents());
    const auto ws1 = book->sheets()[0].worksheet;
    EXPECT_EQ(ws1->hiddenRows(), (std::set<int>{6}));
    ASSERT_EQ(ws1->shapes().size(), 1u);
    EXPECT_EQ(ws1->shapes().front()->typeName(), u"Rectangle");

    const auto ws2 = book->sheets()[1].worksheet;
    EXPECT_EQ(ws2->activeCell(), (sheet::CellPos{2, 1}));
    bool upper = false, lower = false;
    for (const auto& [pos, content] : ws2->cells()) {
        const std::u16string text(content.textValue());
        upper |= text.find(u"UPPER CASE") != std::u16string::npos;
        lower |= text.find(u"lower case") != std::u16string::npos;
    }
    EXPECT_TRUE(upper && lower);

    const auto ws3 = book->sheets()[2].worksheet;
    EXPECT_TRUE(ws3->isProtected());
    EXPECT_FALSE(ws3->cells().empty());
}

TEST_F(SampleWorkbookTest, IsNotAStepToUndoButWhatIsTypedAfterIs) {
    user.newWorkbook();
    user.typeInto(u"A1", u"in another book");
    openSampleWorkbook(user);
    // The other workbook's step stays; the sample itself added none.
    EXPECT_TRUE(user.undo());
    EXPECT_FALSE(user.canUndo());
    EXPECT_EQ(app->workbooks().front()->sheets().front().worksheet->cellAt({1, 1}), nullptr);
    const auto& sample = app->workbooks().back()->sheets().front().worksheet;
    EXPECT_NE(sample->cellAt({2, 1}), nullptr);

    user.activateWorkbook(app->workbooks().back());
    user.typeInto(u"E1", u"mine");
    EXPECT_TRUE(user.undo());
    EXPECT_FALSE(user.canUndo());
    EXPECT_EQ(sample->cellAt({1, 5}), nullptr);
    EXPECT_EQ(com::ComPtr<host::Application>(app)
                  ->ActiveSheet()
                  .as<host::Worksheet>()
                  ->Range(u"A2")
                  ->Formula(),
              u"mary mcdonald");
}

// What a person gets back from Save As .xlsx and opening the file again.
TEST_F(SampleWorkbookTest, ItsShapeComesBackFromAnXlsxFile) {
    const auto book = openSampleWorkbook(user);
    const auto& shapes = book->sheets().front().worksheet->shapes();
    ASSERT_EQ(shapes.size(), 1u);
    const com::ComPtr<sheet::Shape> shape = shapes.front();
    ASSERT_FALSE(shape->text().empty());
    const auto path = config.path() / "book1.xlsx";
    sheet::io::saveWorkbook(*book, path);
    app->closeWorkbook(book);

    const auto back = sheet::io::openWorkbookFile(*app, path);
    const auto& read = back->sheets().front().worksheet->shapes();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.front()->name(), u"Rectangle 1");
    EXPECT_EQ(read.front()->kind(), u"Rectangle");
    EXPECT_TRUE(read.front()->anchor() == shape->anchor());
    EXPECT_EQ(read.front()->text(), shape->text());
    EXPECT_FALSE(back->isModified());
}

} // namespace
} // namespace quillet::sheet::test
