// Reading a named file whole, and refusing what is not a regular file
// without waiting on it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/files/read_file.h"
#include "tests/support/temp_dir.h"

namespace quillet::files {
namespace {

namespace fs = std::filesystem;

class ReadFileTest : public ::testing::Test {
protected:
    test::TempDir temp;
    const fs::path& dir = temp.path();
};

TEST_F(ReadFileTest, ARegularFileIsReadWholeAfterItsSizeIsAdmitted) {
    const fs::path file = dir / "a.txt";
    std::ofstream(file, std::ios::binary) << std::string("one\0two", 7);
    std::uint64_t heard = 0;
    EXPECT_EQ(readRegularFile(file, [&](std::uint64_t size) { heard = size; }),
              std::string("one\0two", 7));
    EXPECT_EQ(heard, 7u);
    EXPECT_THROW(readRegularFile(file, [](std::uint64_t) { throw std::length_error("no"); }),
                 std::length_error);
}

// A FIFO nobody writes to would hold a blocking open for ever: these return
// at once (else the test hangs, and its time limit fails it).
TEST_F(ReadFileTest, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir / "socket").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        fs::path path;
        ReadError::Kind kind;
        std::string reason;
    };
    const Case cases[] = {
        {dir / "missing", ReadError::Kind::Missing, "the file does not exist"},
        {dir / "folder", ReadError::Kind::Folder, "it is a folder, not a file"},
        {dir / "fifo", ReadError::Kind::NotRegular,
         "it is not a regular file but a named pipe, which is never read, since it might never "
         "end"},
        {dir / "socket", ReadError::Kind::System, "No such device or address"},
        {"/dev/zero", ReadError::Kind::NotRegular,
         "it is not a regular file but a device, which is never read, since it might never end"},
    };
    for (const Case& c : cases) {
        try {
            readRegularFile(c.path);
            ADD_FAILURE() << c.path << " was read";
        } catch (const ReadError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.path;
            EXPECT_EQ(e.reason(), c.reason) << c.path;
            EXPECT_EQ(e.path(), c.path);
        }
    }
    ::close(listening);
}

} // namespace
} // namespace quillet::files
