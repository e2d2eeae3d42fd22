// The INI facility against real files: read statuses, and the write that replaces a file in one
// step or leaves it as it was.
#include "tests/app/ini_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t ModeOf(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

IniPtr SmallObject()
{
    IniPtr ini(Ini_New(0));
    Ini_PutInt(ini.get(), "vt_zezezo", "CommPort", 9);
    return ini;
}

const std::string kOldFile = "; keep me\r\n\r\n[vt_zezezo]\r\nCommPort = 2\r\n\r\n";

class IniFile : public testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("vt_zezezo.ini");
};

TEST_F(IniFile, ReadStatuses)
{
    std::string folder = dir.file("folder");
    std::string fifo = dir.file("fifo");
    std::string plain = dir.file("plain");
    std::string huge = dir.file("huge.ini");
    std::string empty = dir.file("empty.ini");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // nobody writes to it: a blocking open would hang
    Spit(plain, "x");
    Spit(empty, "");
    Spit(huge, "");
    ASSERT_EQ(truncate(huge.c_str(), INI_MAX_FILE_SIZE + 1), 0);

    struct {
        std::string path;
        int status;
    } cases[] = {
        {dir.file("missing.ini"), INI_ERR_FILE_NOT_FOUND},
        {dir.file("no/such/folder.ini"), INI_ERR_FILE_NOT_FOUND},
        {plain + "/below.ini", INI_ERR_OPEN_READ},
        {folder, INI_ERR_OPEN_READ},
        {fifo, INI_ERR_OPEN_READ},
        {huge, INI_ERR_READ},
        {empty, 0},
    };
    for (const auto &c : cases) {
        IniPtr ini(Ini_New(0));
        EXPECT_EQ(Ini_ReadFromFile(ini.get(), c.path.c_str()), c.status) << c.path;
        EXPECT_EQ(Ini_NumberOfSections(ini.get()), 0) << c.path;
    }
    EXPECT_EQ(Ini_ReadFromFile(nullptr, plain.c_str()), INI_ERR_BAD_ARGUMENT);
    IniPtr ini(Ini_New(0));
    EXPECT_EQ(Ini_ReadFromFile(ini.get(), nullptr), INI_ERR_BAD_ARGUMENT);
}

TEST_F(IniFile, NewFileIsPrivate)
{
    mode_t saved = umask(0);  // the mode must not depend on the caller's umask
    int status = Ini_WriteToFile(SmallObject().get(), path.c_str());
    umask(saved);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(Slurp(path), "[vt_zezezo]\r\nCommPort = 9\r\n\r\n");
    EXPECT_EQ(ListFolder(dir.path()), "vt_zezezo.ini\n");
}

// The settings hold the join key and may hold a records password: a file the user made readable by others is
// the owner's alone once the tool has written it.
TEST_F(IniFile, RewriteReplacesFileAndLeavesItTheOwnersAlone)
{
    for (mode_t mode : {0600u, 0640u, 0604u, 0644u, 0666u, 0700u}) {
        Spit(path, kOldFile);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        struct stat before;
        ASSERT_EQ(stat(path.c_str(), &before), 0);

        IniPtr ini(Ini_New(0));
        ASSERT_EQ(Ini_ReadFromFile(ini.get(), path.c_str()), 0);
        ASSERT_EQ(Ini_PutInt(ini.get(), "vt_zezezo", "CommPort", 5), 0);
        ASSERT_EQ(Ini_WriteToFile(ini.get(), path.c_str()), 0);

        EXPECT_EQ(Slurp(path), "; keep me\r\n\r\n[vt_zezezo]\r\nCommPort = 5\r\n\r\n");
        EXPECT_EQ(ModeOf(path), mode & 0700u);
        struct stat after;
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the name; the old one was never truncated
        EXPECT_EQ(ListFolder(dir.path()), "vt_zezezo.ini\n");
    }
}

// Read-only means no write bit for the owner, also for root, whom access() never refuses.
TEST_F(IniFile, ReadOnlyFileStaysAsItWas)
{
    for (mode_t mode : {0444u, 0400u, 0466u}) {
        Spit(path, kOldFile);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        EXPECT_EQ(Ini_WriteToFile(SmallObject().get(), path.c_str()), INI_ERR_OPEN_WRITE) << std::oct << mode;
        EXPECT_EQ(Slurp(path), kOldFile);
        EXPECT_EQ(ModeOf(path), mode);
        EXPECT_EQ(ListFolder(dir.path()), "vt_zezezo.ini\n");
        chmod(path.c_str(), 0600);
    }
}

TEST_F(IniFile, NoFileWhereNoneCanBe)
{
    std::string folder = dir.file("folder.ini");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    EXPECT_EQ(Ini_WriteToFile(SmallObject().get(), folder.c_str()), INI_ERR_OPEN_WRITE);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(Ini_WriteToFile(SmallObject().get(), dir.file("missing/x.ini").c_str()), INI_ERR_OPEN_WRITE);
    EXPECT_EQ(Ini_WriteToFile(SmallObject().get(), ""), INI_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Ini_WriteToFile(nullptr, path.c_str()), INI_ERR_BAD_ARGUMENT);
    EXPECT_EQ(ListFolder(dir.path()), "folder.ini\n");
}

TEST_F(IniFile, BareNameInWorkingFolder)
{
    std::string saved = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    int written = Ini_WriteToFile(SmallObject().get(), "vt_zezezo.ini");
    IniPtr back(Ini_New(0));
    int read = Ini_ReadFromFile(back.get(), "vt_zezezo.ini");
    ASSERT_EQ(chdir(saved.c_str()), 0);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(Slurp(path), "[vt_zezezo]\r\nCommPort = 9\r\n\r\n");
    EXPECT_EQ(ListFolder(dir.path()), "vt_zezezo.ini\n");
}

// A folder that takes no new file: the write fails before touching anything. Root may write
// anywhere, so the attempt runs in a child process that gives up root first.
TEST_F(IniFile, FolderWithoutRoomForTemporaryFile)
{
    std::string locked = dir.file("locked");
    std::string file = locked + "/vt_zezezo.ini";
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    Spit(file, kOldFile);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);

    IniPtr ini = SmallObject();
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                _exit(3);
            _exit(Ini_WriteToFile(ini.get(), file.c_str()) == INI_ERR_OPEN_WRITE ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(Slurp(file), kOldFile);
    EXPECT_EQ(ListFolder(locked), "vt_zezezo.ini\n");
}

// The disk fills up while the new file is written: the old one stays, the partial one goes.
TEST_F(IniFile, FullDiskKeepsOldFile)
{
    Spit(path, kOldFile);
    IniPtr ini(Ini_New(0));
    ASSERT_EQ(Ini_ReadFromFile(ini.get(), path.c_str()), 0);
    ASSERT_EQ(Ini_PutString(ini.get(), "vt_zezezo", "Big", std::string(200000, 'b').c_str()), 0);
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = 64 << 10;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(3);
            _exit(Ini_WriteToFile(ini.get(), path.c_str()) == INI_ERR_WRITE ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(Slurp(path), kOldFile);
    EXPECT_EQ(ListFolder(dir.path()), "vt_zezezo.ini\n");
    // with room again the same object is written whole
    ASSERT_EQ(Ini_WriteToFile(ini.get(), path.c_str()), 0);
    IniPtr back(Ini_New(0));
    ASSERT_EQ(Ini_ReadFromFile(back.get(), path.c_str()), 0);
    EXPECT_EQ(Get(back.get(), "vt_zezezo", "Big", 300000), std::string(200000, 'b'));
}

}  // namespace
