// Replacing a file whole, or not at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "platform/files/atomic_write.h"
#include "tests/support/temp_dir.h"

namespace quillet::files {
namespace {

namespace fs = std::filesystem;

class AtomicWriteTest : public ::testing::Test {
protected:
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static mode_t modeOf(const fs::path& path) {
        struct stat st;
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        // Drops the file type bits and keeps the permission, set-ID and sticky bits.
        return st.st_mode & 07777;
    }
    std::vector<fs::path> entries() const {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename());
        // A directory iterator gives no fixed order, so the names are sorted before tests compare
        // them with a list.
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir temp;
    const fs::path dir = temp.path();
};

TEST_F(AtomicWriteTest, ANewFileGetsTheModeAskedForAndTheBytesExactly) {
    // The explicit length of 6 keeps the bytes after the embedded NUL, where a plain C string
    // would end.
    const std::string bytes("a\0b\r\n\xFF", 6);
    writeFileAtomically(dir / "new", bytes, 0600);
    EXPECT_EQ(contents(dir / "new"), bytes);
    EXPECT_EQ(modeOf(dir / "new"), 0600u);
    EXPECT_EQ(entries(), std::vector<fs::path>{"new"});
}

TEST_F(AtomicWriteTest, AnExistingFileKeepsItsMode) {
    writeFileAtomically(dir / "kept", "one", 0640);
    // 0604 differs from the mode asked for in both writes, so finding it afterwards shows that it
    // came from the existing file.
    ASSERT_EQ(::chmod((dir / "kept").c_str(), 0604), 0);
    writeFileAtomically(dir / "kept", "two", 0600);
    EXPECT_EQ(contents(dir / "kept"), "two");
    EXPECT_EQ(modeOf(dir / "kept"), 0604u);
}

TEST_F(AtomicWriteTest, ALinkStaysALinkAndItsTargetIsReplaced) {
    writeFileAtomically(dir / "target", "old");
    fs::create_symlink("target", dir / "link");
    writeFileAtomically(dir / "link", "new");
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(contents(dir / "target"), "new");
}

TEST_F(AtomicWriteTest, ALinkToNothingYetCreatesItsTarget) {
    fs::create_symlink("first", dir / "link");
    // The first link is relative and must be resolved against its own folder, not the working
    // directory; this second one is absolute.
    fs::create_symlink(dir / "second", dir / "first");
    writeFileAtomically(dir / "link", "new");
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::is_symlink(dir / "first"));
    EXPECT_EQ(contents(dir / "second"), "new");
}

TEST_F(AtomicWriteTest, ALinkLoopIsAnError) {
    fs::create_symlink("b", dir / "a");
    fs::create_symlink("a", dir / "b");
    EXPECT_THROW(writeFileAtomically(dir / "a", "x"), WriteError);
    EXPECT_EQ(entries(), (std::vector<fs::path>{"a", "b"}));
}

// A rename needs write permission on the folder, not on the file it replaces, so the mode 0444 has
// to be checked for separately or the write would succeed.
TEST_F(AtomicWriteTest, AReadOnlyFileIsRefusedAndKept) {
    writeFileAtomically(dir / "kept", "old");
    ASSERT_EQ(::chmod((dir / "kept").c_str(), 0444), 0);
    fs::create_symlink("kept", dir / "link");
    for (const char* name : {"kept", "link"}) {
        try {
            writeFileAtomically(dir / name, "new");
            ADD_FAILURE() << name << ": no error";
        } catch (const WriteError& e) {
            EXPECT_EQ(e.reason(), "the file is read-only");
        }
    }
    EXPECT_EQ(contents(dir / "kept"), "old");
    EXPECT_EQ(entries(), (std::vector<fs::path>{"kept", "link"}));
}

TEST_F(AtomicWriteTest, AWriterKilledMidWriteLeavesNothingBehind) {
    writeFileAtomically(dir / "kept", "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Past this limit the kernel ends the process with SIGXFSZ.
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // 1 MiB is far beyond the 64 KiB limit, so the signal arrives during the write; a normal
        // exit would fail the WIFSIGNALED check in the parent.
        writeFileAtomically(dir / "kept", std::string(1 << 20, 'x'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    // A killed process runs no cleanup code, so a temporary file with a name in this folder would
    // show up here.
    EXPECT_EQ(entries(), std::vector<fs::path>{"kept"});
    EXPECT_EQ(contents(dir / "kept"), "old");
}

TEST_F(AtomicWriteTest, AFailedRenameLeavesNothingBehind) {
    fs::create_directory(dir / "a folder");
    try {
        writeFileAtomically(dir / "a folder", "bytes");
        FAIL() << "a folder cannot be replaced by a file";
    } catch (const WriteError& e) {
        // The error names the path the caller passed, not that of a temporary file.
        EXPECT_EQ(e.path(), dir / "a folder");
        EXPECT_FALSE(e.reason().empty());
    }
    EXPECT_EQ(entries(), std::vector<fs::path>{"a folder"});
    EXPECT_TRUE(fs::is_empty(dir / "a folder"));
}

// A file that someone else writes through its name, then commits.
TEST_F(AtomicWriteTest, AFinishedFileReplacesALinksTargetAndKeepsItsMode) {
    writeFileAtomically(dir / "target", "old");
    ASSERT_EQ(::chmod((dir / "target").c_str(), 0604), 0);
    fs::create_symlink("target", dir / "link");
    FileReplacement replacement(dir / "link");
    EXPECT_EQ(replacement.temporaryPath().parent_path(), dir);
    std::ofstream(replacement.temporaryPath(), std::ios::binary) << "new";
    EXPECT_EQ(contents(dir / "target"), "old");
    replacement.commit();
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(contents(dir / "target"), "new");
    EXPECT_EQ(modeOf(dir / "target"), 0604u);
    EXPECT_EQ(entries(), (std::vector<fs::path>{"link", "target"}));
}

TEST_F(AtomicWriteTest, AFinishedFileNeverCommittedLeavesNothingBehind) {
    writeFileAtomically(dir / "kept", "old");
    {
        FileReplacement replacement(dir / "kept");
        std::ofstream(replacement.temporaryPath(), std::ios::binary) << "new";
    }
    EXPECT_EQ(contents(dir / "kept"), "old");
    EXPECT_EQ(entries(), std::vector<fs::path>{"kept"});
}

// Refused before anyone writes, and again when the file became read-only
// while it was being written.
TEST_F(AtomicWriteTest, AFinishedFileForAReadOnlyOneIsRefused) {
    writeFileAtomically(dir / "kept", "old");
    std::optional<FileReplacement> pending(std::in_place, dir / "kept");
    std::ofstream(pending->temporaryPath(), std::ios::binary) << "new";
    ASSERT_EQ(::chmod((dir / "kept").c_str(), 0444), 0);
    try {
        pending->commit();
        ADD_FAILURE() << "committed over a read-only file";
    } catch (const WriteError& e) {
        EXPECT_EQ(e.reason(), "the file is read-only");
    }
    pending.reset();
    try {
        FileReplacement refused(dir / "kept");
        ADD_FAILURE() << "a replacement for a read-only file";
    } catch (const WriteError& e) {
        EXPECT_EQ(e.reason(), "the file is read-only");
    }
    EXPECT_EQ(contents(dir / "kept"), "old");
    EXPECT_EQ(entries(), std::vector<fs::path>{"kept"});
}

TEST_F(AtomicWriteTest, AMissingFolderIsAnError) {
    EXPECT_THROW(writeFileAtomically(dir / "nowhere" / "file", "x"), WriteError);
}

} // namespace
} // namespace quillet::files
