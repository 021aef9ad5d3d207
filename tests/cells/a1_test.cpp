#include "cells/a1.h"

#include "tests/support/utf.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillet::formula {
namespace {

using test::u16;
using test::u8;

TEST(ColumnLetters, KnownColumnsBothWays) {
    struct Case {
        const char* letters;
        int index;
    };
    const Case cases[] = {{"A", 1},    {"Z", 26},    {"AA", 27},     {"AZ", 52},    {"BA", 53},
                          {"ZZ", 702}, {"AAA", 703}, {"XFC", 16383}, {"XFD", 16384}};
    for (const auto& c : cases) {
        EXPECT_EQ(columnIndex(u16(c.letters)), c.index) << c.letters;
        EXPECT_EQ(columnLetters(c.index), u16(c.letters)) << c.index;
    }
    EXPECT_EQ(columnIndex(u"xfd"), 16384);
}

TEST(ColumnLetters, EveryColumnRoundTrips) {
    for (int column = 1; column <= kMaxColumn; ++column) {
        auto letters = columnLetters(column);
        ASSERT_TRUE(letters) << column;
        ASSERT_EQ(columnIndex(*letters), column) << u8(*letters);
    }
}

TEST(ColumnLetters, OutOfBoundsAndMalformedRefused) {
    for (const char* text : {"", "XFE", "ZZZ", "AAAA", "A1", "$A", "Ä", " A"})
        EXPECT_FALSE(columnIndex(u16(text))) << text;
    for (int index : {0, -1, kMaxColumn + 1})
        EXPECT_FALSE(columnLetters(index)) << index;
}

TEST(CellReference, ParsesWithFlags) {
    struct Case {
        const char* text;
        CellRef cell;
        const char* formatted;
    };
    const Case cases[] = {
        {"B3", {3, 2, false, false}, "B3"},
        {"$B$3", {3, 2, true, true}, "$B$3"},
        {"b$3", {3, 2, true, false}, "B$3"},
        {"$b3", {3, 2, false, true}, "$B3"},
        {"XFD1048576", {kMaxRow, kMaxColumn, false, false}, "XFD1048576"},
        {"A1", {1, 1, false, false}, "A1"},
    };
    for (const auto& c : cases) {
        auto cell = parseCell(u16(c.text));
        ASSERT_TRUE(cell) << c.text;
        EXPECT_EQ(*cell, c.cell) << c.text;
        EXPECT_EQ(u8(formatCell(*cell)), c.formatted);
    }
}

TEST(CellReference, MalformedOrOutOfBoundsRefused) {
    for (const char* text : {"XFE1", "A1048577", "A0", "A01", "A", "1", "", "$", "$$A1", "A$$1",
                             "A1$", "A-1", "A1 ", " A1", "1A", "AAAA1", "A99999999999"})
        EXPECT_FALSE(parseCell(u16(text))) << text;
}

TEST(AreaReference, ParsesAndFormats) {
    struct Case {
        const char* text;
        const char* formatted;
        int rows;
        int columns;
    };
    const Case cases[] = {
        {"B2:C9", "B2:C9", 8, 2},
        {"C9:B2", "B2:C9", 8, 2},
        {"$C$9:B2", "B2:$C$9", 8, 2},
        {"C2:B9", "B2:C9", 8, 2},
        {"B3", "B3", 1, 1},
        {"B3:B3", "B3", 1, 1},
        {"A:C", "A:C", kMaxRow, 3},
        {"$C:a", "A:$C", kMaxRow, 3},
        {"2:5", "2:5", 4, kMaxColumn},
        {"$1:$1048576", "$1:$1048576", kMaxRow, kMaxColumn},
        {"A1:A1048576", "A:A", kMaxRow, 1},
    };
    for (const auto& c : cases) {
        auto area = parseArea(u16(c.text));
        ASSERT_TRUE(area) << c.text;
        EXPECT_EQ(u8(formatArea(*area)), c.formatted) << c.text;
        EXPECT_EQ(area->rowCount(), c.rows) << c.text;
        EXPECT_EQ(area->columnCount(), c.columns) << c.text;
        EXPECT_LE(area->first.row, area->last.row);
        EXPECT_LE(area->first.column, area->last.column);
    }
}

TEST(AreaReference, MalformedRefused) {
    for (const char* text : {"A1:", ":A1", "A1:B", "A:1", "1:A", "A1:B2:C3", "0:1", "A:XFE",
                             "1:1048577", "A1:XFE1", "A1,B2", ""})
        EXPECT_FALSE(parseArea(u16(text))) << text;
}

TEST(Reference, ParsesPrefixesAndAreas) {
    struct Case {
        const char* text;
        std::optional<std::string> book;
        std::optional<std::string> sheet;
        size_t areas;
        const char* formatted;
    };
    const Case cases[] = {
        {"A1", std::nullopt, std::nullopt, 1, "A1"},
        {"A1:A3,C1", std::nullopt, std::nullopt, 2, "A1:A3,C1"},
        {"Sheet2!A1", std::nullopt, "Sheet2", 1, "Sheet2!A1"},
        {"'My Sheet'!B2", std::nullopt, "My Sheet", 1, "'My Sheet'!B2"},
        {"'It''s'!A1", std::nullopt, "It's", 1, "'It''s'!A1"},
        {"'Sheet2'!A1", std::nullopt, "Sheet2", 1, "Sheet2!A1"},
        {"[Book1]Sheet1!$B$3", "Book1", "Sheet1", 1, "[Book1]Sheet1!$B$3"},
        {"'[My Book]My Sheet'!$B$3", "My Book", "My Sheet", 1, "'[My Book]My Sheet'!$B$3"},
        {"Sheet2!A1:A3,C1", std::nullopt, "Sheet2", 2, "Sheet2!A1:A3,Sheet2!C1"},
        {"Sheet2!A1:A3,sheet2!C1", std::nullopt, "Sheet2", 2, "Sheet2!A1:A3,Sheet2!C1"},
        {"'A1'!B2", std::nullopt, "A1", 1, "'A1'!B2"},
    };
    for (const auto& c : cases) {
        auto reference = parseReference(u16(c.text));
        ASSERT_TRUE(reference) << c.text;
        EXPECT_EQ(reference->book ? std::optional(u8(*reference->book)) : std::nullopt, c.book)
            << c.text;
        EXPECT_EQ(reference->sheet ? std::optional(u8(*reference->sheet)) : std::nullopt, c.sheet)
            << c.text;
        EXPECT_EQ(reference->areas.size(), c.areas) << c.text;
        EXPECT_EQ(u8(formatReference(*reference)), c.formatted) << c.text;
        EXPECT_EQ(parseReference(formatReference(*reference)), reference) << c.text;
    }
}

TEST(Reference, MalformedRefused) {
    for (const char* text : {"",
                             ",",
                             "A1,",
                             ",A1",
                             "A1,,B2",
                             "My Sheet!A1",
                             "'My Sheet!A1",
                             "'My Sheet'A1",
                             "'It's'!A1",
                             "''!A1",
                             "!A1",
                             "Sheet1!",
                             "Sheet1!XFE1",
                             "[Book1]!A1",
                             "[]Sheet1!A1",
                             "[Book1Sheet1!A1",
                             "1Sheet!A1",
                             "Sheet1!A1,Sheet2!B1",
                             "A1,Sheet1!B1",
                             "[B1]Sheet1!A1,[B2]Sheet1!A2",
                             "Sheet1!Sheet1!A1",
                             "A1 ,B1"})
        EXPECT_FALSE(parseReference(u16(text))) << text;
}

TEST(Reference, RefusalSaysWhy) {
    struct Case {
        const char* text;
        ReferenceFault fault;
    };
    const Case cases[] = {
        {"'My Sheet!A1", ReferenceFault::UnterminatedQuote},
        {"A1,'My Sheet", ReferenceFault::UnterminatedQuote},
        {"'My Sheet'A1", ReferenceFault::NoBangAfterQuote},
        {"'My Sheet'", ReferenceFault::NoBangAfterQuote},
        {"My Sheet!A1", ReferenceFault::MalformedPrefix},
        {"[Book1]!A1", ReferenceFault::MalformedPrefix},
        {"'[]x'!A1", ReferenceFault::MalformedPrefix},
        {"!A1", ReferenceFault::MalformedPrefix},
        {"B2:", ReferenceFault::MalformedArea},
        {"Sheet1!", ReferenceFault::MalformedArea},
        {"A1,,B2", ReferenceFault::MalformedArea},
        {"A1 ,B1", ReferenceFault::MalformedArea},
        {"Sheet1!A1,Sheet2!B1", ReferenceFault::MoreThanOneSheet},
        {"A1,Sheet1!B1", ReferenceFault::MoreThanOneSheet},
        {"[B1]Sheet1!A1,[B2]Sheet1!A2", ReferenceFault::MoreThanOneSheet},
    };
    for (const auto& c : cases) {
        // A fault the parse does not set would show as this one.
        ReferenceFault fault = ReferenceFault(-1);
        EXPECT_FALSE(parseReference(u16(c.text), fault)) << c.text;
        EXPECT_EQ(int(fault), int(c.fault)) << c.text;
    }
}

TEST(Reference, AListTypedOnACommandLineMaySpaceItsCommas) {
    struct Case {
        const char* text;
        const char* formatted; // empty: refused
    };
    const Case cases[] = {
        {" A1 , C1 ", "A1,C1"},
        {"\tSheet2!A1:B2 ,\tSheet2!C3", "Sheet2!A1:B2,Sheet2!C3"},
        // A quoted name keeps its own spaces and commas, after a space too.
        {"'My Sheet'!B2 , 'My Sheet'!C3", "'My Sheet'!B2,'My Sheet'!C3"},
        {"'a, b'!B2, C3", "'a, b'!B2,'a, b'!C3"},
        // Spaces inside an area or a name are still no reference.
        {"A 1", ""},
        {"Sheet2! A1", ""},
        {"My Sheet!A1", ""},
        {"A1, ", ""},
    };
    for (const auto& c : cases) {
        ReferenceFault fault{};
        const auto reference = parseReference(u16(c.text), fault, ListSpacing::AroundCommas);
        if (*c.formatted == 0) {
            EXPECT_FALSE(reference) << c.text;
            continue;
        }
        ASSERT_TRUE(reference) << c.text;
        EXPECT_EQ(u8(formatReference(*reference)), c.formatted) << c.text;
        // The host's own references take no spaces.
        EXPECT_FALSE(parseReference(u16(c.text))) << c.text;
    }
}

TEST(Address, QuotesWhereTheHostWould) {
    struct Case {
        const char* book;
        const char* sheet;
        const char* expected;
    };
    const Case cases[] = {
        {"Book1", "Sheet1", "[Book1]Sheet1!$B$3"},
        {"My Book", "My Sheet", "'[My Book]My Sheet'!$B$3"},
        {"Book1", "My Sheet", "'[Book1]My Sheet'!$B$3"},
        {"My Book", "Sheet1", "'[My Book]Sheet1'!$B$3"},
        {"Book1.xlsx", "Data_2", "[Book1.xlsx]Data_2!$B$3"},
        {"Book1", "It's", "'[Book1]It''s'!$B$3"},
        {"Book1", "2024", "'[Book1]2024'!$B$3"},
        {"1Book", "Sheet1", "'[1Book]Sheet1'!$B$3"},
        {"Book1", "A1", "'[Book1]A1'!$B$3"},
        {"Book1", "xfd99", "'[Book1]xfd99'!$B$3"},
        {"Book1", "R1C1", "'[Book1]R1C1'!$B$3"},
        {"Book1", "rc", "'[Book1]rc'!$B$3"},
        {"Book1", "R", "'[Book1]R'!$B$3"},
        {"Book1", "C3", "'[Book1]C3'!$B$3"},
        {"Book1", "RCA", "[Book1]RCA!$B$3"},
        {"Book1", "ABCD1", "[Book1]ABCD1!$B$3"},
        {"Book1", "Sheet-1", "'[Book1]Sheet-1'!$B$3"},
        {"Book1", "Café", "'[Book1]Café'!$B$3"},
        {"", "Sheet1", "Sheet1!$B$3"},
        {"", "My Sheet", "'My Sheet'!$B$3"},
    };
    const std::vector<AreaRef> area{*parseArea(u"B3")};
    for (const auto& c : cases) {
        EXPECT_EQ(u8(externalAddress(u16(c.book), u16(c.sheet), area)), c.expected)
            << c.book << " / " << c.sheet;
        EXPECT_EQ(parseReference(externalAddress(u16(c.book), u16(c.sheet), area))->sheet,
                  u16(c.sheet));
    }
}

TEST(Address, RangesAndAreasAreAbsolute) {
    auto areasOf = [](const char* text) {
        return parseReference(u16(text))->areas;
    };
    struct Case {
        const char* reference;
        const char* local;
        const char* external;
    };
    const Case cases[] = {
        {"B2:C9", "$B$2:$C$9", "[Book1]Sheet1!$B$2:$C$9"},
        {"b3", "$B$3", "[Book1]Sheet1!$B$3"},
        {"A1:A3,C1", "$A$1:$A$3,$C$1", "[Book1]Sheet1!$A$1:$A$3,[Book1]Sheet1!$C$1"},
        {"A:A", "$A:$A", "[Book1]Sheet1!$A:$A"},
        {"3:4", "$3:$4", "[Book1]Sheet1!$3:$4"},
    };
    for (const auto& c : cases) {
        auto areas = areasOf(c.reference);
        EXPECT_EQ(u8(address(areas)), c.local) << c.reference;
        EXPECT_EQ(u8(externalAddress(u"Book1", u"Sheet1", areas)), c.external) << c.reference;
        auto back = parseReference(externalAddress(u"Book1", u"Sheet1", areas));
        ASSERT_TRUE(back) << c.reference;
        EXPECT_EQ(back->areas.size(), areas.size());
        for (size_t i = 0; i < areas.size(); ++i) {
            EXPECT_EQ(back->areas[i].first.row, areas[i].first.row);
            EXPECT_EQ(back->areas[i].last.column, areas[i].last.column);
        }
    }
}

} // namespace
} // namespace quillet::formula
