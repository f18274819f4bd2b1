// Reading a whole user-named file: only regular files, never past the limit, never a wait.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "base/errors.h"
#include "base/regular_file.h"
#include "temp_folder.h"

namespace valdane {
namespace {

using testing::TempFolder;

// Each accepted file comes back whole. Each refused one throws FileError with errnum, reason and
// the path exactly as passed, and overLimit() is true only for the EFBIG rows.
TEST(RegularFile, OnlyRegularFilesWithinTheLimitAreRead) {
    TempFolder folder;
    folder.write("ten", "0123456789");
    folder.write("eleven", "0123456789A");
    folder.write("empty", "");
    const std::string fifo = (folder / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: opening it would block

    // The limit is inclusive: ten bytes pass with limit 10, while the eleven-byte file below is
    // refused with the same limit.
    EXPECT_EQ(readRegularFile((folder / "ten").string(), 10, "Script file"), "0123456789");
    EXPECT_EQ(readRegularFile((folder / "empty").string(), 10, "Script file"), "");
    // /proc files say 0 bytes and hold more: they are read, up to the limit.
    EXPECT_NE(readRegularFile("/proc/self/status", 1 << 20, "Script file").find("Pid:"), std::string::npos);

    // The FIFO and the character device are refused for their file type rather than by a failing
    // call, so their errnum is 0 and the reason names the type.
    const struct {
        std::string path;
        std::size_t limit;
        int errnum;
        std::string reason;
    } refused[] = {
        {(folder / "eleven").string(), 10, EFBIG, "Script file larger than 10 bytes"},
        {"/proc/self/status", 100, EFBIG, "Script file larger than 100 bytes"},  // found by reading
        {(folder / "missing").string(), 10, ENOENT, "No such file or directory"},
        {folder.path().string(), 10, EISDIR, "Is a directory"},
        {fifo, 10, 0, "Not a regular file (a FIFO)"},
        {"/dev/zero", 10, 0, "Not a regular file (a character device)"},
        {"/proc/self/mem", 10, EIO, "Input/output error"},
        {(folder / "ten").string() + std::string(1, '\0') + "x", 10, EINVAL, "File name holds a zero byte"},
    };
    for (const auto& c : refused) {
        try {
            readRegularFile(c.path, c.limit, "Script file");
            ADD_FAILURE() << c.path << " was read";
        } catch (const FileError& error) {
            EXPECT_EQ(error.errnum, c.errnum) << c.path;
            EXPECT_EQ(error.reason, c.reason) << c.path;
            EXPECT_EQ(error.path, c.path);
            // Both EFBIG rows count as over the limit: the file measured by its size and the /proc
            // file found too long only by reading it.
            EXPECT_EQ(error.overLimit(), c.errnum == EFBIG) << c.path;
        }
    }
    // The third argument only names the file in the message. what() gives the errno in brackets,
    // then the reason built from that name and the limit, then the path in quotes.
    try {
        readRegularFile((folder / "eleven").string(), 10, "Firmware image");
        ADD_FAILURE();
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "[Errno 27] Firmware image larger than 10 bytes: '" + (folder / "eleven").string() + "'");
    }
}

}  // namespace
}  // namespace valdane
