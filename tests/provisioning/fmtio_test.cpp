// The log's file services: CR LF line ends, append only, private new files, every failure told.
#include "file_access.h"
#include "provisioning/fmtio.h"
#include "tests/support/at_once.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <string>
#include <sys/stat.h>

namespace {

// Each test gets its own TempHome, and open() always asks for write-only, append and text mode
// together.
class FmtIOTest : public testing::Test {
protected:
    TempHome home;
    std::string path = home.path() + "/records.log";

    int open(const std::string &file)
    {
        return CVI_OpenFile(file.c_str(), FMTIO_WRITE_ONLY, FMTIO_APPEND, FMTIO_TEXT);
    }
};

TEST_F(FmtIOTest, TextModeStoresEveryLineFeedAsCrLfAndAppendsBehindWhatIsThere)
{
    WriteFile(path, "old line\r\n");
    int handle = open(path);
    ASSERT_GE(handle, 0);
    // CVI_WriteFile must return the 14 bytes it was given here, not the 16 that reach the file
    // once both line feeds become CR LF.
    const std::string first = "a: one\nb: two\n";
    EXPECT_EQ(CVI_WriteFile(handle, first.data(), static_cast<long>(first.size())), static_cast<long>(first.size()));
    // Larger than any internal chunk, with line feeds on both sides of every boundary.
    std::string many;
    for (int i = 0; i < 700; ++i)
        many += "x\n";
    EXPECT_EQ(CVI_WriteFile(handle, many.data(), static_cast<long>(many.size())), static_cast<long>(many.size()));
    // Runs of line feeds behind prefixes of every parity, so one lands on the last byte of a chunk.
    std::string runs;
    for (int prefix = 0; prefix < 4; ++prefix)
        runs += std::string(prefix, 'p') + std::string(600, '\n');
    EXPECT_EQ(CVI_WriteFile(handle, runs.data(), static_cast<long>(runs.size())), static_cast<long>(runs.size()));
    EXPECT_EQ(CVI_CloseFile(handle), 0);

    // The old line comes first because the file is opened to append. Its CR LF was written
    // directly, so it stays as it was.
    std::string expected = "old line\r\na: one\r\nb: two\r\n";
    for (int i = 0; i < 700; ++i)
        expected += "x\r\n";
    for (int prefix = 0; prefix < 4; ++prefix) {
        expected += std::string(prefix, 'p');
        for (int i = 0; i < 600; ++i)
            expected += "\r\n";
    }
    EXPECT_EQ(ReadFile(path), expected);
}

// The log holds join keys: a new one is the owner's alone, and so is one the user made readable by others
// once the tool has opened it to write.
TEST_F(FmtIOTest, NewAndExistingFilesAreTheOwnersAlone)
{
    int handle = open(path);
    ASSERT_GE(handle, 0);
    CVI_CloseFile(handle);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Masking with 0777 drops the file-type bits, leaving only the permission bits to compare.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    std::string shared = home.path() + "/shared.log";
    // Each mode is set before the open, so the open itself must bring the file back to 0600; 0600
    // itself checks that a private file stays private.
    for (mode_t mode : {0644u, 0640u, 0666u, 0600u}) {
        WriteFile(shared, "");
        chmod(shared.c_str(), mode);
        handle = open(shared);
        ASSERT_GE(handle, 0);
        CVI_CloseFile(handle);
        ASSERT_EQ(stat(shared.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << std::oct << mode;
    }
}

TEST_F(FmtIOTest, WriteToAFullDeviceFailsWithItsReason)
{
    // Opening /dev/full succeeds, but every write to it fails with ENOSPC, so the failure comes
    // from the write.
    int handle = open("/dev/full");
    ASSERT_GE(handle, 0);
    const char record[] = "record\n";
    EXPECT_LT(CVI_WriteFile(handle, record, 7), 0);
    EXPECT_EQ(GetFmtIOError(), ENOSPC);
    EXPECT_STREQ(GetFmtIOErrorString(GetFmtIOError()), "No space left on device");
    EXPECT_EQ(CVI_CloseFile(handle), 0);
}

TEST_F(FmtIOTest, OpenFailuresTellWhy)
{
    struct Case {
        std::string path;
        int error;
    };
    std::string readOnly = home.path() + "/read-only.log";
    WriteFile(readOnly, "kept\r\n");
    chmod(readOnly.c_str(), 0444);
    const Case cases[] = {
        {home.path() + "/no such folder/x.log", ENOENT},
        {home.path(), EISDIR},
        {readOnly, EACCES},
        {"", ENOENT},
    };
    // Root would pass the 0444 check through CAP_DAC_OVERRIDE and the EACCES case would open, so
    // the capabilities are dropped before the loop.
    WithoutFileAccessOverride asUser;
    ASSERT_TRUE(asUser.ok());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_LT(open(c.path), 0);
        EXPECT_EQ(GetFmtIOError(), c.error);
        EXPECT_STRNE(GetFmtIOErrorString(GetFmtIOError()), "");
    }
    // The refused open has neither truncated nor appended to the read-only file.
    EXPECT_EQ(ReadFile(readOnly), "kept\r\n");
}

TEST_F(FmtIOTest, ClosedOrForeignHandlesAreRefused)
{
    int handle = open(path);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(CVI_CloseFile(handle), 0);
    EXPECT_LT(CVI_WriteFile(handle, "x\n", 2), 0);
    EXPECT_EQ(GetFmtIOError(), EBADF);
    EXPECT_LT(CVI_CloseFile(handle), 0);
    // Neither -1 nor 1 << 20 came from open here, so both must be refused like the closed handle.
    for (int foreign : {-1, 1 << 20}) {
        EXPECT_LT(CVI_WriteFile(foreign, "x\n", 2), 0);
        EXPECT_LT(CVI_CloseFile(foreign), 0);
    }
    // The refused writes left nothing behind; the file was created by the open and stays empty.
    EXPECT_EQ(ReadFile(path), "");
}

}  // namespace

namespace {

// Four processes append records of up to 3 000 bytes (more than any buffer of the log's) to one file, all
// at once: every line of the file is one whole record.
TEST_F(FmtIOTest, AppendsFromSeveralProcessesStayWholeRecords)
{
    constexpr int PROCESSES = 4;
    constexpr int EACH = 60;
    int failed = RunAtOnce(PROCESSES, [this](int p) {
        int handle = open(path);
        if (handle < 0)
            return false;
        for (int i = 0; i < EACH; ++i) {
            // Lengths run from 100 to 2999. For p = 1 and i = 3 the sum is 2931 + 331 = 3262,
            // which is 362 modulo 2900, so the record holds 462 letters.
            std::size_t length = 100 + static_cast<std::size_t>((i * 977 + p * 331) % 2900);
            std::string record = "P" + std::to_string(p) + "-" + std::to_string(i) + ":" +
                                 std::string(length, static_cast<char>('a' + p)) + "\n";
            // A short write counts as a failure of that process.
            if (CVI_WriteFile(handle, record.data(), static_cast<long>(record.size())) !=
                static_cast<long>(record.size()))
                return false;
        }
        return true;
    });
    EXPECT_EQ(failed, 0);

    std::string log = ReadFile(path);
    std::set<std::string> seen;
    std::size_t start = 0;
    while (start < log.size()) {
        // Lines are split at CR LF, so a record that did not end in CR LF stops the check at this
        // assertion.
        std::size_t end = log.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "a record without its line end";
        std::string line = log.substr(start, end - start);
        start = end + 2;
        std::size_t colon = line.find(':');
        ASSERT_TRUE(line.size() > 3 && line[0] == 'P' && colon != std::string::npos) << line.substr(0, 40);
        // p is a single digit because only four processes write, and i runs from index 3 up to the
        // colon.
        int p = line[1] - '0';
        int i = std::stoi(line.substr(3, colon - 3));
        std::size_t length = 100 + static_cast<std::size_t>((i * 977 + p * 331) % 2900);
        // Recomputing the length from p and i makes a torn or interleaved record show up as a body
        // of the wrong length or letters.
        EXPECT_EQ(line.substr(colon + 1), std::string(length, static_cast<char>('a' + p))) << line.substr(0, colon);
        EXPECT_TRUE(seen.insert(line.substr(0, colon)).second) << "twice: " << line.substr(0, colon);
    }
    // 240 distinct names, with duplicates caught above, mean that no record was lost.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(PROCESSES * EACH));
}

}  // namespace
