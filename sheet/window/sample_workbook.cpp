#include "sheet/window/sample_workbook.h"

namespace quillet::sheet {

namespace {

struct Entry {
    const char16_t* cell;
    const char16_t* text;
};

void typeAll(sheet::UserActions& user, std::initializer_list<Entry> entries) {
    for (const Entry& e : entries)
        user.typeInto(e.cell, e.text);
}

} // namespace

com::ComPtr<sheet::Workbook> openSampleWorkbook(sheet::UserActions& user) {
    auto book = user.newWorkbook();

    // Sheet1: names and possessives, numbers, a look-alike number, a formula.
    typeAll(user, {
                      {u"A1", u"Name"},
                      {u"B1", u"Pet"},
                      {u"C1", u"Age"},
                      {u"D1", u"Code"},
                      {u"A2", u"mary mcdonald"},
                      {u"B2", u"mcdonald's dog"},
                      {u"C2", u"7"},
                      {u"D2", u"'007"},
                      {u"A3", u"SEAN MCCARTHY"},
                      {u"B3", u"THE MCINTYRES' CAT"},
                      {u"C3", u"12"},
                      {u"D3", u"'0042"},
                      {u"A4", u"Angus MacLeod"},
                      {u"B4", u"james's parrot"},
                      {u"C4", u"3.5"},
                      {u"D4", u"TRUE"},
                      {u"A5", u"o'brien mcgregor"},
                      {u"B5", u"mr mcgregor's garden"},
                      {u"C5", u"40"},
                      {u"A6", u"this row is hidden"},
                      {u"A7", u"Total age"},
                      {u"C7", u"=SUM(C2:C5)"},
                      {u"A9", u"a merged block: three columns, two rows"},
                  });
    user.merge(u"A9:C10");
    user.hideRows(u"6:6");
    // A shape's text is not a cell's: a run leaves it as it is.
    user.addShape(u"Rectangle", u"a shape, not a cell:\nno run changes this text");

    // Sentences in every case.
    user.addWorksheet();
    typeAll(user, {
                      {u"A1", u"Sentences"},
                      {u"A2", u"the quick brown fox. it jumped! did it? yes: it did."},
                      {u"A3", u"THIS SENTENCE IS IN UPPER CASE. SO IS THIS ONE."},
                      {u"A4", u"this one is in lower case, and i'm fine with that."},
                      {u"A5", u"Every Word Of This Sentence Starts With A Capital."},
                      {u"A6", u"mIxEd CaSe Is HaRd To ReAd, IsN'T iT?"},
                      {u"A7", u"mrs mcdonald said \"hello\" to mr o'hara."},
                      {u"A8", u"i think i'm done. are you?"},
                  });
    user.select(u"A2");

    // A protected sheet: every write to it is refused.
    user.addWorksheet();
    typeAll(user, {
                      {u"A1", u"This sheet is protected."},
                      {u"A2", u"its cells refuse every change until tools, unprotect sheet."},
                  });
    user.select(u"A1");
    user.protectSheet();

    user.addChartSheet();

    user.activateSheet(u"Sheet1");
    user.select(u"A2");
    // Nobody has changed it yet: quitting right away asks nothing, and
    // there is nothing to undo, as for a file just opened.
    book->setModified(false);
    user.app().history().forget(book.get());
    return book;
}

} // namespace quillet::sheet
