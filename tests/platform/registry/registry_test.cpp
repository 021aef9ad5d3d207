// The registry file as a store: round trips, names, deletion, batches,
// concurrent writers and where the per-user file lives.

#include "platform/registry/registry.h"

#include "registry_fixture.h"

#include <QDir>
#include <QFileInfo>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillet::registry::test {
namespace {

// One value to store and look up again. An empty key stands for the root and an empty name for the
// default value.
struct Stored {
    QString key;
    QString name;
    Value value;
};

// Gathers values that put the file's syntax under strain: quotes and backslashes at the end of a
// string, a ']' inside a key name, text that looks like a whole section, and the dword limits 0
// and 0xFFFFFFFF. The UTF-8 literal for Unicode is split before its 'e' because that letter is a
// hex digit and would otherwise extend the \x9F escape.
std::vector<Stored> everyKindOfValue() {
    const QString clsid =
        QStringLiteral("Software\\Classes\\CLSID\\{4EEAA8EB-43CB-4021-A657-F707A303725D}");
    return {
        {clsid + QStringLiteral("\\InprocServer32"),
         {},
         QStringLiteral("C:\\Program Files\\Quillet\\quillet.dll")},
        {clsid + QStringLiteral("\\InprocServer32"), QStringLiteral("ThreadingModel"),
         QStringLiteral("Apartment")},
        {clsid, {}, QStringLiteral("Quillsheet.Connect")},
        {QStringLiteral("Software\\Q"), QStringLiteral("Quotes"),
         QStringLiteral("say \"hi\" \\\" and \"\"")},
        {QStringLiteral("Software\\Q"), QStringLiteral("TrailingBackslash"),
         QStringLiteral("C:\\dir\\")},
        {QStringLiteral("Software\\Q"), QStringLiteral("Unicode"),
         QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                           "e \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x99\x82")},
        {QStringLiteral("Software\\Q"), QStringLiteral("Empty"), QString()},
        {QStringLiteral("Software\\Q"), QStringLiteral("Looks like syntax"),
         QStringLiteral("; [HKEY_CURRENT_USER\\X]\t\"a\"=dword:00000001")},
        {QStringLiteral("Software\\Q"), QStringLiteral("we\"ird\\name=x"), QStringLiteral("v")},
        {QStringLiteral("Software\\Q"), QStringLiteral("Zero"), std::uint32_t{0}},
        {QStringLiteral("Software\\Q"), QStringLiteral("Three"), std::uint32_t{3}},
        {QStringLiteral("Software\\Q"), QStringLiteral("Max"), std::uint32_t{0xFFFFFFFFu}},
        {QStringLiteral("Software\\Q"), QStringLiteral("HighBit"), std::uint32_t{0x80000000u}},
        {QStringLiteral("Software\\odd]name[ \"x\""), {}, std::uint32_t{7}},
        {QString::fromUtf8("Software\\\xC3\x89t\xC3\xA9"), QStringLiteral("n"),
         QStringLiteral("non-ASCII key")},
        {QString(), QStringLiteral("OnTheRoot"), QStringLiteral("root value")},
    };
}

// Chooses the setter by the type the variant holds. Anything that is not text is taken as a dword,
// and std::get would throw for a further type.
void store(Tree& tree, const Stored& s) {
    if (const auto* text = std::get_if<QString>(&s.value)) {
        tree.setString(s.key, s.name, *text);
    } else {
        tree.setDword(s.key, s.name, std::get<std::uint32_t>(s.value));
    }
}

// registry() builds a new object for every write, so no Registry instance carries values from one
// write to the next, and a write that dropped earlier ones would show up in the final read.
TEST_F(RegistryTest, EveryValueKindSurvivesTheFile) {
    const std::vector<Stored> values = everyKindOfValue();
    for (const Stored& s : values) {
        if (const auto* text = std::get_if<QString>(&s.value)) {
            registry().setString(s.key, s.name, *text);
        } else {
            registry().setDword(s.key, s.name, std::get<std::uint32_t>(s.value));
        }
    }
    const Tree back = Registry(path()).read();
    for (const Stored& s : values) {
        SCOPED_TRACE((s.key + u'|' + s.name).toStdString());
        EXPECT_EQ(back.value(s.key, s.name), std::optional<Value>(s.value));
    }
    // And the text form is stable: saving what was read gives the same bytes.
    EXPECT_EQ(back.toRegText(), fileBytes());
}

// The same values go through one update() call and into a tree in memory. Comparing the two shows
// that a batch gives the result of the single calls after a trip through the file.
TEST_F(RegistryTest, BatchedUpdateMatchesSingleWrites) {
    registry().update([](Tree& tree) {
        for (const Stored& s : everyKindOfValue()) {
            store(tree, s);
        }
    });
    Tree expected;
    for (const Stored& s : everyKindOfValue()) {
        store(expected, s);
    }
    EXPECT_EQ(registry().read(), expected);
}

TEST_F(RegistryTest, TypedGettersDoNotConvert) {
    registry().setDword(QStringLiteral("Software\\Q"), QStringLiteral("Number"), 1);
    registry().setString(QStringLiteral("Software\\Q"), QStringLiteral("Text"),
                         QStringLiteral("1"));
    const Tree tree = registry().read();
    EXPECT_EQ(tree.dwordValue(QStringLiteral("Software\\Q"), QStringLiteral("Number")), 1u);
    EXPECT_EQ(tree.stringValue(QStringLiteral("Software\\Q"), QStringLiteral("Text")),
              QStringLiteral("1"));
    // A value of the other type is an error, while a missing value or key gives nullopt, so a
    // caller can tell the two situations apart.
    EXPECT_THROW(tree.stringValue(QStringLiteral("Software\\Q"), QStringLiteral("Number")),
                 RegistryError);
    EXPECT_THROW(tree.dwordValue(QStringLiteral("Software\\Q"), QStringLiteral("Text")),
                 RegistryError);
    EXPECT_EQ(tree.stringValue(QStringLiteral("Software\\Q"), QStringLiteral("Missing")),
              std::nullopt);
    EXPECT_EQ(tree.dwordValue(QStringLiteral("Software\\Missing"), QStringLiteral("Number")),
              std::nullopt);

    // Setting the other type replaces the value and its type.
    registry().setString(QStringLiteral("Software\\Q"), QStringLiteral("number"),
                         QStringLiteral("now text"));
    // The text was set as "number" and is found as "Number": names ignore case, so it replaced the
    // dword and did not add a second value.
    EXPECT_EQ(registry().read().value(QStringLiteral("Software\\Q"), QStringLiteral("Number")),
              std::optional<Value>(QStringLiteral("now text")));
}

TEST_F(RegistryTest, KeysAndValueNamesIgnoreCaseAndKeepTheFirstSpelling) {
    registry().setString(QStringLiteral("Software\\Quillet\\Settings"), QStringLiteral("Mode"),
                         QStringLiteral("a"));
    // Differs from the first write in case alone, so it must update that value without creating
    // new keys or changing how the names are spelled.
    registry().setString(QStringLiteral("SOFTWARE\\quillet\\SETTINGS"), QStringLiteral("mODE"),
                         QStringLiteral("b"));
    registry().setDword(QStringLiteral("software\\QUILLET"), QStringLiteral("Count"), 2);

    const Tree tree = registry().read();
    EXPECT_EQ(tree.subkeys({}), QStringList{QStringLiteral("Software")});
    EXPECT_EQ(tree.subkeys(QStringLiteral("sOfTwArE")), QStringList{QStringLiteral("Quillet")});
    EXPECT_EQ(tree.valueNames(QStringLiteral("software\\quillet\\settings")),
              QStringList{QStringLiteral("Mode")});
    EXPECT_EQ(
        tree.stringValue(QStringLiteral("Software\\Quillet\\Settings"), QStringLiteral("MODE")),
        QStringLiteral("b"));
    EXPECT_EQ(tree.dwordValue(QStringLiteral("SOFTWARE\\QUILLET"), QStringLiteral("count")), 2u);
    // The file combines the spelling of the first write with the text of the second.
    EXPECT_TRUE(fileBytes()->contains("[HKEY_CURRENT_USER\\Software\\Quillet\\Settings]\n"
                                      "\"Mode\"=\"b\"\n"));
}

TEST_F(RegistryTest, ListsValuesDefaultFirstThenInOrderSet) {
    registry().update([](Tree& tree) {
        tree.setString(QStringLiteral("K"), QStringLiteral("z"), {});
        tree.setDword(QStringLiteral("K"), QStringLiteral("a"), 1);
        tree.setString(QStringLiteral("K"), {}, QStringLiteral("default"));
        tree.createKey(QStringLiteral("K\\Sub"));
    });
    const Tree tree = registry().read();
    // The default value leads although it was set third. z stays ahead of a because the other
    // names follow the order of setting and not the alphabet.
    EXPECT_EQ(tree.valueNames(QStringLiteral("K")),
              (QStringList{QString(), QStringLiteral("z"), QStringLiteral("a")}));
    EXPECT_EQ(tree.subkeys(QStringLiteral("K")), QStringList{QStringLiteral("Sub")});
    EXPECT_TRUE(tree.subkeys(QStringLiteral("K\\Sub")).isEmpty());
    // A missing key gives an empty list and no error, the same answer as for a key that has no
    // children; hasKey tells them apart.
    EXPECT_TRUE(tree.subkeys(QStringLiteral("Nowhere")).isEmpty());
    EXPECT_TRUE(tree.valueNames(QStringLiteral("Nowhere")).isEmpty());
}

TEST_F(RegistryTest, DeletingAKeyTakesItsWholeSubtreeAndNothingElse) {
    registry().update([](Tree& tree) {
        tree.setString(QStringLiteral("A\\B\\C"), QStringLiteral("v"), QStringLiteral("1"));
        tree.setString(QStringLiteral("A\\B\\C\\D"), QStringLiteral("v"), QStringLiteral("2"));
        tree.setString(QStringLiteral("A\\B"), QStringLiteral("v"), QStringLiteral("3"));
        // Shares the leading text A\B with the deleted key without being below it, so a deletion
        // that compared plain prefixes would take it too.
        tree.setString(QStringLiteral("A\\Bx"), QStringLiteral("v"), QStringLiteral("4"));
        tree.setString(QStringLiteral("A\\E"), QStringLiteral("v"), QStringLiteral("5"));
        tree.setString(QStringLiteral("B"), QStringLiteral("v"), QStringLiteral("6"));
    });
    EXPECT_TRUE(registry().deleteKey(QStringLiteral("a\\b")));

    const Tree tree = registry().read();
    EXPECT_FALSE(tree.hasKey(QStringLiteral("A\\B")));
    EXPECT_FALSE(tree.hasKey(QStringLiteral("A\\B\\C")));
    EXPECT_FALSE(tree.hasKey(QStringLiteral("A\\B\\C\\D")));
    EXPECT_EQ(tree.subkeys(QStringLiteral("A")),
              (QStringList{QStringLiteral("Bx"), QStringLiteral("E")}));
    EXPECT_EQ(tree.stringValue(QStringLiteral("A\\Bx"), QStringLiteral("v")), QStringLiteral("4"));
    EXPECT_EQ(tree.stringValue(QStringLiteral("B"), QStringLiteral("v")), QStringLiteral("6"));
    // Looks for the section of the key itself, and the next check for sections below it. The
    // section for A\Bx matches neither, because an x follows the B.
    EXPECT_FALSE(fileBytes()->contains("\\A\\B]"));
    EXPECT_FALSE(fileBytes()->contains("\\A\\B\\"));

    // Deleting a key that does not exist reports false.
    EXPECT_FALSE(registry().deleteKey(QStringLiteral("A\\B")));
    EXPECT_FALSE(registry().deleteKey(QStringLiteral("Nowhere\\At\\All")));
    // The empty path is the root. Deleting it is refused with an error, so a path left empty by
    // mistake cannot clear the whole store.
    EXPECT_THROW(registry().deleteKey({}), RegistryError);
}

TEST_F(RegistryTest, DeletingAKeyTakesTheKeysThatOnlyLedToItButNoneMadeOnTheirOwn) {
    registry().createKey(QStringLiteral("Made\\On\\Its\\Own"));
    // Taken while the file holds just the explicitly created key, as the state that the later
    // deletions must lead back to.
    const std::optional<QByteArray> before = fileBytes();
    registry().setString(QStringLiteral("Made\\On\\Its\\Own\\Added\\Deep"), {},
                         QStringLiteral("x"));
    registry().setString(QStringLiteral("Path\\Only\\Leaf"), {}, QStringLiteral("y"));

    ASSERT_TRUE(registry().deleteKey(QStringLiteral("Path\\Only\\Leaf")));
    // Path and Only existed solely because of Leaf, so they go along with it.
    EXPECT_FALSE(registry().read().hasKey(QStringLiteral("Path")));
    ASSERT_TRUE(registry().deleteKey(QStringLiteral("Made\\On\\Its\\Own\\Added")));
    // Own was made by createKey, so it stays when Added and everything below it is deleted, and
    // the file returns to its earlier bytes.
    EXPECT_EQ(fileBytes(), before);

    // The last key gone, no file is left.
    ASSERT_TRUE(registry().deleteKey(QStringLiteral("Made")));
    EXPECT_EQ(fileBytes(), std::nullopt);
}

TEST_F(RegistryTest, DeletingAValueKeepsTheKeyAndItsOtherValues) {
    registry().setString(QStringLiteral("K"), QStringLiteral("Keep"), QStringLiteral("1"));
    registry().setString(QStringLiteral("K"), QStringLiteral("Drop"), QStringLiteral("2"));
    EXPECT_TRUE(registry().deleteValue(QStringLiteral("k"), QStringLiteral("DROP")));
    // The value went in the call above, which matched it in another case, so a second attempt
    // finds nothing and returns false.
    EXPECT_FALSE(registry().deleteValue(QStringLiteral("K"), QStringLiteral("Drop")));
    EXPECT_FALSE(registry().deleteValue(QStringLiteral("Nowhere"), QStringLiteral("Drop")));
    EXPECT_EQ(registry().read().valueNames(QStringLiteral("K")),
              QStringList{QStringLiteral("Keep")});

    // The last value gone, the key stays, as an empty section.
    EXPECT_TRUE(registry().deleteValue(QStringLiteral("K"), QStringLiteral("Keep")));
    EXPECT_TRUE(registry().read().hasKey(QStringLiteral("K")));
    EXPECT_TRUE(fileBytes()->contains("\n[HKEY_CURRENT_USER\\K]\n"));
}

TEST_F(RegistryTest, MissingFileIsEmptyAndNoOpWritesCreateNothing) {
    EXPECT_EQ(registry().read(), Tree());
    // Neither deletion has anything to remove, so no file may appear. The setDword below then
    // shows that a real change does create one, with its header.
    EXPECT_FALSE(registry().deleteKey(QStringLiteral("Software")));
    EXPECT_FALSE(registry().deleteValue(QStringLiteral("Software"), QStringLiteral("x")));
    EXPECT_EQ(fileBytes(), std::nullopt);

    registry().setDword(QStringLiteral("Software\\Q"), QStringLiteral("n"), 1);
    ASSERT_TRUE(fileBytes().has_value());
    EXPECT_TRUE(fileBytes()->startsWith("Windows Registry Editor Version 5.00\n"));
}

TEST_F(RegistryTest, NoOpWriteLeavesAHandEditedFileAlone) {
    const QByteArray text = "Windows Registry Editor Version 5.00\r\n; kept\r\n"
                            "[HKEY_CURRENT_USER\\K]\r\n\"n\"=dword:0000000A\r\n";
    writeFile(text);
    // 0000000A is already 10, and both names match when case is ignored, so nothing changes and
    // nothing is saved. A save would be visible at once, because the writer uses lower-case
    // digits.
    registry().setDword(QStringLiteral("k"), QStringLiteral("N"), 10);
    EXPECT_FALSE(registry().deleteKey(QStringLiteral("Other")));
    EXPECT_EQ(fileBytes(), text);
}

TEST_F(RegistryTest, AFileThatCannotBeReadIsNotTakenForAnEmptyOne) {
    // A directory where the file belongs cannot be read, whoever runs this.
    ASSERT_TRUE(QDir().mkpath(path()));
    EXPECT_THROW(registry().read(), RegistryError);
    // A write reads the existing content first. If a failed read passed for an empty file, the
    // write would go ahead and the previous content would be lost.
    EXPECT_THROW(registry().setString(QStringLiteral("K"), QStringLiteral("n"), {}), RegistryError);
    EXPECT_TRUE(QFileInfo(path()).isDir());
}

// A named pipe in the file's place, with nobody writing to it, is refused at
// once, by reads and writes alike, and stays as it was.
TEST_F(RegistryTest, ANamedPipeForTheFileIsRefusedWithoutWaiting) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
    for (const auto& attempt : std::vector<std::function<void()>>{
             [&] { registry().read(); },
             [&] {
                 registry().setString(QStringLiteral("K"), QStringLiteral("n"), {});
             }}) {
        try {
            attempt();
            ADD_FAILURE() << "the pipe was read";
        } catch (const RegistryError& e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("cannot read the registry: it is not a regular file but a "
                                     "named pipe, which is never read, since it might never end"));
        }
    }
    EXPECT_TRUE(QFileInfo(path()).isFile() == false && QFileInfo::exists(path()));
}

TEST_F(RegistryTest, FailedBatchSavesNothing) {
    registry().setString(QStringLiteral("K"), QStringLiteral("n"), QStringLiteral("before"));
    const std::optional<QByteArray> before = fileBytes();
    // The callback changes the tree twice before it throws. The exception must reach the caller
    // with its own type, and neither change may reach the file.
    EXPECT_THROW(registry().update([](Tree& tree) {
        tree.setString(QStringLiteral("K"), QStringLiteral("n"), QStringLiteral("after"));
        tree.setDword(QStringLiteral("Other"), QStringLiteral("m"), 1);
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(fileBytes(), before);
    // The lock went with the failed batch: the next write still works.
    registry().setString(QStringLiteral("K"), QStringLiteral("n"), QStringLiteral("later"));
    EXPECT_EQ(registry().read().stringValue(QStringLiteral("K"), QStringLiteral("n")),
              QStringLiteral("later"));
}

// A write that must be refused. The label names the case in test output.
struct BadWrite {
    const char* label;
    QString key;
    QString name;
    QString text;
};

void PrintTo(const BadWrite& c, std::ostream* os) {
    *os << c.label;
}

class RefusedWrite : public RegistryTest, public ::testing::WithParamInterface<BadWrite> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedWrite,
    ::testing::Values(BadWrite{"newline_in_text", QStringLiteral("K"), QStringLiteral("n"),
                               QStringLiteral("two\nlines")},
                      BadWrite{"carriage_return_in_text", QStringLiteral("K"), QStringLiteral("n"),
                               QStringLiteral("a\rb")},
                      BadWrite{"nul_in_text", QStringLiteral("K"), QStringLiteral("n"),
                               QString(QChar(u'\0'))},
                      BadWrite{"lone_surrogate_in_text", QStringLiteral("K"), QStringLiteral("n"),
                               QString(QChar(0xD800)) + u'x'},
                      BadWrite{"swapped_surrogates_in_text", QStringLiteral("K"),
                               QStringLiteral("n"), QString(QChar(0xDC00)) + QChar(0xD800)},
                      BadWrite{"newline_in_name", QStringLiteral("K"), QStringLiteral("a\nb"),
                               QStringLiteral("v")},
                      BadWrite{"newline_in_key", QStringLiteral("K\nL"), QStringLiteral("n"),
                               QStringLiteral("v")},
                      BadWrite{"leading_separator", QStringLiteral("\\K"), QStringLiteral("n"),
                               QStringLiteral("v")},
                      BadWrite{"trailing_separator", QStringLiteral("K\\"), QStringLiteral("n"),
                               QStringLiteral("v")},
                      BadWrite{"double_separator", QStringLiteral("K\\\\L"), QStringLiteral("n"),
                               QStringLiteral("v")}),
    [](const ::testing::TestParamInfo<BadWrite>& info) { return std::string(info.param.label); });

TEST_P(RefusedWrite, ThrowsAndLeavesTheFileAsItWas) {
    const BadWrite& c = GetParam();
    // Puts a good value in place first, under the key and name that the bad-text rows also use, so
    // a refused write that still got through would show as changed text.
    registry().setString(QStringLiteral("K"), QStringLiteral("n"), QStringLiteral("old"));
    const std::optional<QByteArray> before = fileBytes();
    EXPECT_THROW(registry().setString(c.key, c.name, c.text), RegistryError);
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(registry().read().stringValue(QStringLiteral("K"), QStringLiteral("n")),
              QStringLiteral("old"));
}

TEST_F(RegistryTest, AWriteTheDiskRefusesFailsAndLeavesTheFileWhole) {
    registry().setString(QStringLiteral("Software\\Keep"), QStringLiteral("n"),
                         QStringLiteral("old"));
    const std::optional<QByteArray> before = fileBytes();
    // The existing file must lie below the 512-byte limit set in the child, so that the limit is
    // reached by the new, larger save alone.
    ASSERT_TRUE(before && before->size() < 512);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A file-size limit makes the disk refuse the rest of the write, as a
        // full disk would; the child reports whether the save was refused.
        std::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with an error code and does not kill
        // the process, which gives the save a chance to report it.
        const rlimit limit{512, 512};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The value 2 remains if the save returns normally; 0 means it was refused with the
        // expected error, and 3 that something else was thrown.
        int status = 2;
        try {
            // 4000 characters cannot fit into 512 bytes, so the save has to fail before it is
            // complete.
            registry().setString(QStringLiteral("Software\\Big"), QStringLiteral("n"),
                                 QString(4000, QLatin1Char('x')));
        } catch (const RegistryError&) {
            status = 0;
        } catch (...) {
            status = 3;
        }
        // Leaves without running destructors or the rest of the test program. The child holds a
        // copy of the fixture, whose temporary directory object would otherwise delete the
        // directory the parent still needs.
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the refused save was reported as done";
    EXPECT_EQ(fileBytes(), before);
}

// Two child processes write to the same file at once, 150 values each. A write is a read, a change
// and a save of the whole file, so without a lock around all three, one process could save an
// older state over the other's value.
TEST_F(RegistryTest, ConcurrentWritersFromTwoProcessesLoseNothing) {
    constexpr int kWriters = 2;
    constexpr int kWritesEach = 150;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each exception is caught and turned into an exit status, so that none leaves the
            // child's block and carries it on through its copy of the test.
            int status = 0;
            try {
                const Registry reg(path());
                for (int i = 0; i < kWritesEach; ++i) {
                    // Each writer has a key of its own, so a value that was lost can be traced to
                    // the process that wrote it.
                    const QString key = QStringLiteral("Software\\Writer%1").arg(writer);
                    const QString name = QStringLiteral("v%1").arg(i);
                    if (i % 2 == 0) {
                        reg.setString(key, name, QStringLiteral("%1:%2").arg(writer).arg(i));
                    } else {
                        // Writer 1 stores 1005 for i = 5, while for the even i = 4 it stores the
                        // text "1:4". The parent derives the expected values from the same rule.
                        reg.setDword(key, name, static_cast<std::uint32_t>(writer * 1000 + i));
                    }
                }
            } catch (...) {
                status = 1;
            }
            _exit(status);
        }
        children.push_back(pid);
    }
    // Both children are started before either is waited for, so they overlap. Waiting here also
    // makes sure that all writes are finished before the file is read.
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    const Tree tree = registry().read();
    for (int writer = 0; writer < kWriters; ++writer) {
        const QString key = QStringLiteral("Software\\Writer%1").arg(writer);
        // The count catches lost values and surplus ones, which the lookups by name below would
        // not notice.
        EXPECT_EQ(tree.valueNames(key).size(), kWritesEach);
        for (int i = 0; i < kWritesEach; ++i) {
            const QString name = QStringLiteral("v%1").arg(i);
            const std::optional<Value> expected =
                i % 2 == 0 ? Value(QStringLiteral("%1:%2").arg(writer).arg(i))
                           : Value(static_cast<std::uint32_t>(writer * 1000 + i));
            EXPECT_EQ(tree.value(key, name), expected) << writer << ' ' << i;
        }
    }
}

TEST_F(RegistryTest, UserFileFollowsXdgConfigHomeElseHomeConfig) {
    // Has to come before the first qputenv, because it saves the values it finds at that moment
    // and puts them back at the end of the test.
    const EnvGuard guard({"XDG_CONFIG_HOME", "HOME"});
    const QString home = dirPath() + QStringLiteral("/home");
    const QString xdg = dirPath() + QStringLiteral("/xdg");
    qputenv("HOME", home.toLocal8Bit());
    const QString fromHome = home + QStringLiteral("/.config/quillet/hkcu.reg");
    const QString fromXdg = xdg + QStringLiteral("/quillet/hkcu.reg");

    struct Case {
        const char* label;
        // nullopt removes the variable, whereas an empty array sets it to an empty value; both
        // must lead to the path under HOME.
        std::optional<QByteArray> xdgValue;
        QString expected;
    };
    // Only an absolute value is used, and a slash at its end does not double the separator. A
    // relative one is ignored and does not depend on the working directory.
    const Case cases[] = {
        {"set", xdg.toLocal8Bit(), fromXdg},
        {"trailing_slash", (xdg + u'/').toLocal8Bit(), fromXdg},
        {"unset", std::nullopt, fromHome},
        {"empty", QByteArray(""), fromHome},
        {"relative", QByteArray("relative/config"), fromHome},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.xdgValue) {
            qputenv("XDG_CONFIG_HOME", *c.xdgValue);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
        // Checks the computed path and the path of an opened registry, so the two cannot drift
        // apart.
        EXPECT_EQ(Registry::userFilePath(), c.expected);
        EXPECT_EQ(Registry::openUser().filePath(), c.expected);
    }

    // The loop ended with the relative value, so the absolute one is set again before the write.
    qputenv("XDG_CONFIG_HOME", xdg.toLocal8Bit());
    // Neither the xdg folder nor the one inside it exists yet, so the write has to create both.
    Registry::openUser().setString(QStringLiteral("Software\\Q"), QStringLiteral("n"),
                                   QStringLiteral("v"));
    EXPECT_EQ(
        Registry(fromXdg).read().stringValue(QStringLiteral("Software\\Q"), QStringLiteral("n")),
        QStringLiteral("v"));
    // The write must land in one place only, so nothing may appear under HOME while the other
    // variable is in force.
    EXPECT_FALSE(QFile::exists(fromHome));
}

} // namespace
} // namespace quillet::registry::test
