// The log's file services: CR LF line ends, append only, private new files, every failure told.
#include "file_access.h"
#include "provisioning/fmtio.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace {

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

TEST_F(FmtIOTest, NewFileIsPrivateAndAnExistingFileKeepsItsMode)
{
    int handle = open(path);
    ASSERT_GE(handle, 0);
    CVI_CloseFile(handle);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    std::string shared = home.path() + "/shared.log";
    WriteFile(shared, "");
    chmod(shared.c_str(), 0644);
    handle = open(shared);
    ASSERT_GE(handle, 0);
    CVI_CloseFile(handle);
    ASSERT_EQ(stat(shared.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(FmtIOTest, WriteToAFullDeviceFailsWithItsReason)
{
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
    WithoutFileAccessOverride asUser;
    ASSERT_TRUE(asUser.ok());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_LT(open(c.path), 0);
        EXPECT_EQ(GetFmtIOError(), c.error);
        EXPECT_STRNE(GetFmtIOErrorString(GetFmtIOError()), "");
    }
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
    for (int foreign : {-1, 1 << 20}) {
        EXPECT_LT(CVI_WriteFile(foreign, "x\n", 2), 0);
        EXPECT_LT(CVI_CloseFile(foreign), 0);
    }
    EXPECT_EQ(ReadFile(path), "");
}

}  // namespace
