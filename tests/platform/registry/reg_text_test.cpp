// The file format: what is written, what is accepted, and what is refused
// with which line number.

#include "platform/registry/tree.h"

#include "registry_fixture.h"

#include <functional>
#include <string>

namespace quillet::registry::test {
namespace {

const QByteArray kHeader = "Windows Registry Editor Version 5.00\n";

// A [key] line `depth` components below HKEY_CURRENT_USER.
QByteArray keyLine(int depth) {
    // Depth 2 gives [HKEY_CURRENT_USER\k\k], and depth 0 names the root itself.
    return "[HKEY_CURRENT_USER" + QByteArray("\\k").repeated(depth) + "]\n";
}

// Sections sort by key, so Classes comes before Microsoft although it is set later. Values are not
// sorted: apart from the default they keep the order in which they were set, which puts
// ThreadingModel before Big and LoadBehavior before FriendlyName.
TEST(RegText, WritesSortedSectionsDefaultValueFirstAndEscapes) {
    Tree tree;
    // Inserted in an order the file does not keep: keys sort, @ leads.
    tree.setDword(QStringLiteral("Software\\Microsoft\\Office\\Excel\\Addins\\Quillsheet.Connect"),
                  QStringLiteral("LoadBehavior"), 3);
    tree.setString(QStringLiteral("Software\\Microsoft\\Office\\Excel\\Addins\\Quillsheet.Connect"),
                   QStringLiteral("FriendlyName"), QStringLiteral("Quillet for Excel"));
    tree.setString(QStringLiteral("Software\\Classes\\CLSID\\{4EEAA8EB}\\InprocServer32"),
                   QStringLiteral("ThreadingModel"), QStringLiteral("Apartment"));
    // An empty name addresses the default value, which the file writes as @.
    tree.setString(QStringLiteral("Software\\Classes\\CLSID\\{4EEAA8EB}\\InprocServer32"), {},
                   QStringLiteral("C:\\quillet\\say \"hi\"\\"));
    tree.setDword(QStringLiteral("Software\\Classes\\CLSID\\{4EEAA8EB}\\InprocServer32"),
                  QStringLiteral("Big"), 0xDEADBEEFu);

    // In the expected text each backslash and each quote inside a string gains one backslash, and
    // a dword is padded to eight lower-case hex digits, so 3 becomes 00000003.
    EXPECT_EQ(
        tree.toRegText().toStdString(),
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Classes\\CLSID\\{4EEAA8EB}\\InprocServer32]\n"
        "@=\"C:\\\\quillet\\\\say \\\"hi\\\"\\\\\"\n"
        "\"ThreadingModel\"=\"Apartment\"\n"
        "\"Big\"=dword:deadbeef\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\Excel\\Addins\\Quillsheet.Connect]\n"
        "\"LoadBehavior\"=dword:00000003\n"
        "\"FriendlyName\"=\"Quillet for Excel\"\n");
}

TEST(RegText, EmptyTreeIsJustTheHeader) {
    EXPECT_EQ(Tree().toRegText(), kHeader);
    EXPECT_EQ(Tree::fromRegText(kHeader, QStringLiteral("x")), Tree());
    // Input of no bytes at all counts as an empty tree, although text that has content must begin
    // with the header line.
    EXPECT_EQ(Tree::fromRegText(QByteArray(), QStringLiteral("x")), Tree());
}

TEST(RegText, OutputDoesNotDependOnInsertionOrder) {
    const QStringList keys = {QStringLiteral("Software\\b"), QStringLiteral("Software\\A\\x"),
                              QStringLiteral("Software\\C"), QStringLiteral("Software\\A\\Y"),
                              QStringLiteral("Other")};
    Tree forward;
    Tree backward;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        forward.setDword(keys[i], QStringLiteral("v"), 1);
        // Walks the same list from its end, so with five keys i = 0 takes keys[4].
        backward.setDword(keys[keys.size() - 1 - i], QStringLiteral("v"), 1);
    }
    EXPECT_EQ(forward.toRegText(), backward.toRegText());
    // The order ignores case: b falls between A and C, where a plain comparison of character codes
    // would put it last.
    EXPECT_EQ(forward.subkeys(QStringLiteral("Software")),
              (QStringList{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("C")}));
}

TEST(RegText, ATreeReadBackFromItsTextIsEqualToIt) {
    // The default value set after a named one, in the tree and in a file.
    Tree tree;
    tree.setString(QStringLiteral("Software\\A"), QStringLiteral("Path"), QStringLiteral("p"));
    tree.setString(QStringLiteral("Software\\A"), {}, QStringLiteral("d"));
    const QByteArray text = kHeader + "\n[HKEY_CURRENT_USER\\Software\\A]\n"
                                      "\"Path\"=\"p\"\n@=\"d\"\n";
    // One original is built by calls and the other is read from a file that lists @ second. Both
    // must move the default value to the front, or the tree read back would differ from them in
    // value order.
    for (const Tree& original : {tree, Tree::fromRegText(text, QStringLiteral("x"))}) {
        const Tree back = Tree::fromRegText(original.toRegText(), QStringLiteral("x"));
        EXPECT_EQ(back, original);
        EXPECT_EQ(back.valueNames(QStringLiteral("Software\\A")),
                  (QStringList{QString(), QStringLiteral("Path")}));
    }
}

// A key that merely leads to others, such as Software\Full, needs no section, since reading the
// longer path creates it again. Software\Empty has neither values nor subkeys and would be lost
// without a section of its own.
TEST(RegText, OnlyKeysWithValuesOrNoSubkeysGetASection) {
    Tree tree;
    tree.createKey(QStringLiteral("Software\\Empty"));
    tree.setString(QStringLiteral("Software\\Full\\Leaf"), QStringLiteral("n"),
                   QStringLiteral("v"));
    const QByteArray text = tree.toRegText();
    EXPECT_TRUE(text.contains("\n[HKEY_CURRENT_USER\\Software\\Empty]\n"));
    EXPECT_TRUE(text.contains("\n[HKEY_CURRENT_USER\\Software\\Full\\Leaf]\n"));
    EXPECT_FALSE(text.contains("[HKEY_CURRENT_USER\\Software]"));
    EXPECT_FALSE(text.contains("[HKEY_CURRENT_USER\\Software\\Full]"));

    const Tree back = Tree::fromRegText(text, QStringLiteral("x"));
    EXPECT_EQ(back, tree);
    EXPECT_TRUE(back.hasKey(QStringLiteral("Software\\Empty")));
    EXPECT_TRUE(back.hasKey(QStringLiteral("Software\\Full")));
}

TEST(RegText, AcceptsHandEditedForms) {
    // The text mixes what an editor may leave behind: a UTF-8 byte order mark, both kinds of line
    // ending, a comment, a line of blanks, a lower-case root name, an upper-case DWORD, and a last
    // line without a line break. The key Q is also opened twice in different case.
    const QByteArray text = "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
                            "\r\n"
                            "; a comment\r\n"
                            "[hkey_current_user\\Software\\Q]\r\n"
                            "\"Upper\"=DWORD:0000ABCD\r\n"
                            "   \t\r\n"
                            "[HKEY_CURRENT_USER\\Software\\Other]\n"
                            "@=\"[not a key]\"\n"
                            "[HKEY_CURRENT_USER\\software\\q]\n"
                            "\"Name\"=\"a=b;c\"";
    const Tree tree = Tree::fromRegText(text, QStringLiteral("x"));
    EXPECT_EQ(tree.dwordValue(QStringLiteral("Software\\Q"), QStringLiteral("Upper")), 0xABCDu);
    // This value stands in the second section for Q, so finding it next to Upper shows that both
    // sections feed one key. The '=' and ';' inside the quotes are plain text.
    EXPECT_EQ(tree.stringValue(QStringLiteral("Software\\Q"), QStringLiteral("Name")),
              QStringLiteral("a=b;c"));
    EXPECT_EQ(tree.stringValue(QStringLiteral("Software\\Other"), {}),
              QStringLiteral("[not a key]"));
    EXPECT_EQ(tree.subkeys({}), QStringList{QStringLiteral("Software")});
}

TEST(RegText, KeysAsDeepAsAllowedSurviveCopiesAndTheFile) {
    // Already in the form the writer produces, with a single section because the parent keys have
    // no values, so the text can be compared byte for byte at the end.
    const QByteArray text = kHeader + "\n" + keyLine(Tree::kMaxKeyDepth) + "@=\"deep\"\n";
    const Tree tree = Tree::fromRegText(text, QStringLiteral("test"));
    const Tree copy = tree;
    EXPECT_EQ(copy, tree);
    EXPECT_EQ(copy.toRegText(), text);
}

TEST(RegText, TheTreeRefusesKeysDeeperThanTheFileTakes) {
    Tree tree;
    // kMaxKeyDepth copies of "k\" and a final k make a path exactly one level deeper than the
    // limit.
    const QString tooDeep = QStringLiteral("k\\").repeated(Tree::kMaxKeyDepth) + u'k';
    EXPECT_THROW(tree.createKey(tooDeep), RegistryError);
    EXPECT_THROW(tree.setString(tooDeep, QStringLiteral("N"), QStringLiteral("x")), RegistryError);
    // The depth has to be checked before any parent key is created; otherwise the refused calls
    // would leave k and its descendants behind.
    EXPECT_FALSE(tree.hasKey(QStringLiteral("k")));
}

struct Malformed {
    const char* label;
    // Held as a QByteArray because one row contains a NUL, at which a C string would end.
    QByteArray text;
    int line;
    const char* message;
};

// Found by gtest through the argument's namespace, so it must stay in the same one as Malformed.
// It prints the label in place of the raw bytes.
void PrintTo(const Malformed& c, std::ostream* os) {
    *os << c.label;
}

// RegistryTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class MalformedFile : public RegistryTest, public ::testing::WithParamInterface<Malformed> {};

const QByteArray kGoodStart = kHeader + "\n[HKEY_CURRENT_USER\\Software\\Q]\n\"Ok\"=\"yes\"\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedFile,
    ::testing::Values(
        Malformed{"old_header", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n", 1,
                  "expected \"Windows Registry Editor Version 5.00\" as the first line"},
        Malformed{"header_with_junk", "Windows Registry Editor Version 5.00 x\n", 1,
                  "expected \"Windows Registry Editor Version 5.00\" as the first line"},
        Malformed{"section_unclosed", kGoodStart + "[HKEY_CURRENT_USER\\Software\n", 5,
                  "key line does not end with ']'"},
        Malformed{"section_junk_after", kGoodStart + "[HKEY_CURRENT_USER\\A] x\n", 5,
                  "key line does not end with ']'"},
        Malformed{"section_other_root", kGoodStart + "[HKEY_LOCAL_MACHINE\\Software]\n", 5,
                  "key \"HKEY_LOCAL_MACHINE\\Software\" is not under HKEY_CURRENT_USER"},
        Malformed{"section_empty_name", kGoodStart + "[HKEY_CURRENT_USER\\A\\\\B]\n", 5,
                  "empty key name in \"HKEY_CURRENT_USER\\A\\\\B\""},
        Malformed{"section_trailing_separator", kGoodStart + "[HKEY_CURRENT_USER\\A\\]\n", 5,
                  "empty key name in \"HKEY_CURRENT_USER\\A\\\""},
        Malformed{"section_deletion", kGoodStart + "[-HKEY_CURRENT_USER\\A]\n", 5,
                  "key deletions ([-...]) do not belong in a stored registry"},
        Malformed{"value_before_section", kHeader + "\"A\"=\"b\"\n", 2,
                  "value before the first [key] line"},
        Malformed{"value_without_equals", kGoodStart + "\"Name\"\n", 5,
                  "expected '=' after the value name"},
        Malformed{"value_spaced_equals", kGoodStart + "\"Name\" = \"x\"\n", 5,
                  "expected '=' after the value name"},
        Malformed{"value_empty_name", kGoodStart + "\"\"=\"x\"\n", 5,
                  "empty value name (the default value is written @)"},
        Malformed{"value_no_data", kGoodStart + "@=\n", 5,
                  "expected \"text\" or dword:XXXXXXXX after '='"},
        Malformed{"value_bare_word", kGoodStart + "\"N\"=yes\n", 5,
                  "expected \"text\" or dword:XXXXXXXX after '='"},
        Malformed{"value_deletion", kGoodStart + "\"N\"=-\n", 5,
                  "value deletions (=-) do not belong in a stored registry"},
        Malformed{"value_hex", kGoodStart + "\"N\"=hex(2):41,00\n", 5,
                  "unsupported value type \"hex(2)\"; only text and dword values are stored"},
        Malformed{"value_duplicate", kGoodStart + "\"OK\"=\"again\"\n", 5,
                  "value \"OK\" appears twice in [HKEY_CURRENT_USER\\Software\\Q]"},
        Malformed{"value_after_quote", kGoodStart + "\"N\"=\"a\" x\n", 5,
                  "unexpected text after the closing quote"},
        Malformed{"dword_short", kGoodStart + "\"N\"=dword:123\n", 5,
                  "a dword needs exactly 8 hex digits after \"dword:\""},
        Malformed{"dword_long", kGoodStart + "\"N\"=dword:000000001\n", 5,
                  "a dword needs exactly 8 hex digits after \"dword:\""},
        Malformed{"dword_not_hex", kGoodStart + "\"N\"=dword:0000000g\n", 5,
                  "a dword needs exactly 8 hex digits after \"dword:\""},
        Malformed{"dword_signed", kGoodStart + "\"N\"=dword:-0000001\n", 5,
                  "a dword needs exactly 8 hex digits after \"dword:\""},
        Malformed{"string_unterminated", kGoodStart + "\"N\"=\"abc\n", 5, "unterminated string"},
        Malformed{"string_escaped_last_quote", kGoodStart + "\"N\"=\"abc\\\"\n", 5,
                  "unterminated string"},
        Malformed{"string_backslash_at_end", kGoodStart + "\"N\"=\"abc\\", 5,
                  "unterminated string"},
        Malformed{"name_unterminated", kGoodStart + "\"N=\"x\"\n", 5,
                  "expected '=' after the value name"},
        Malformed{"bad_escape", kGoodStart + "\"N\"=\"C:\\Temp\"\n", 5,
                  "bad escape \"\\T\"; only \\\\ and \\\" are allowed"},
        Malformed{"bad_escape_in_name", kGoodStart + "\"a\\n\"=\"x\"\n", 5,
                  "bad escape \"\\n\"; only \\\\ and \\\" are allowed"},
        Malformed{"key_too_deep", kGoodStart + keyLine(60000), 5,
                  "key is 60000 levels deep; at most 512 are allowed"},
        Malformed{"key_one_too_deep", kGoodStart + keyLine(513) + "@=\"x\"\n", 5,
                  "key is 513 levels deep; at most 512 are allowed"},
        Malformed{"junk", kGoodStart + "hello world\n", 5,
                  "unexpected text; expected a [key] line, a value line or a blank line"},
        Malformed{"indented_value", kGoodStart + "  \"N\"=\"x\"\n", 5,
                  "unexpected text; expected a [key] line, a value line or a blank line"},
        Malformed{"invalid_utf8", kGoodStart + "\"N\"=\"\xC3\x28\"\n", 5, "invalid UTF-8"},
        Malformed{"nul_in_text", kGoodStart + QByteArray("\"N\"=\"a\0b\"\n", 10), 5,
                  "text contains a NUL character"},
        Malformed{"stray_carriage_return", kGoodStart + "\"N\"=\"a\rb\"\n", 5,
                  "text contains a line break"},
        Malformed{"crlf_counts_lines",
                  "Windows Registry Editor Version 5.00\r\n\r\n"
                  "[HKEY_CURRENT_USER\\A]\r\n@=\"x\"\r\n@=\"y\"\r\n",
                  5, "value \"@\" appears twice in [HKEY_CURRENT_USER\\A]"}),
    [](const ::testing::TestParamInfo<Malformed>& info) { return std::string(info.param.label); });

// Runs a read and three kinds of change against the same bad file. Each must fail with the same
// position and message, and none may replace the text, since a file that cannot be parsed may
// still hold data worth repairing by hand.
TEST_P(MalformedFile, NamesTheLineAndIsNeverOverwritten) {
    const Malformed& c = GetParam();
    writeFile(c.text);

    // Runs one action and checks every part of the error it throws. An action that returns
    // normally is recorded as a failure, and the test goes on to the next one.
    const auto expectParseError = [&](const std::function<void()>& action) {
        try {
            action();
            ADD_FAILURE() << "no error";
        } catch (const RegistryError& e) {
            EXPECT_EQ(e.line(), c.line);
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
            EXPECT_EQ(e.filePath(), path());
            // what() joins the parts as path:line: message.
            EXPECT_EQ(std::string(e.what()), QStringLiteral("%1:%2: %3")
                                                 .arg(path())
                                                 .arg(c.line)
                                                 .arg(QString::fromUtf8(c.message))
                                                 .toStdString());
        }
    };
    expectParseError([&] { registry().read(); });
    expectParseError(
        [&] { registry().setString(QStringLiteral("Software\\Q"), QStringLiteral("New"), {}); });
    expectParseError([&] { registry().deleteKey(QStringLiteral("Software")); });
    // Stays false only if the file is parsed before the callback gets a tree, so a caller's change
    // never runs on partial data.
    bool changeRan = false;
    expectParseError([&] { registry().update([&](Tree&) { changeRan = true; }); });

    EXPECT_FALSE(changeRan);
    // Compares raw bytes, so even a rewrite with equivalent content would be noticed.
    EXPECT_EQ(fileBytes(), c.text);
    EXPECT_FALSE(QFile::exists(path() + QStringLiteral(".lock")));
}

} // namespace
} // namespace quillet::registry::test
