// The YPIF library: its file format, its refusals, and how the tool finds (or misses) it.
#include "app/app_state.h"
#include "app/fixed_text.h"
#include "provisioning/ypif_export.h"
#include "provisioning/ypif_library.h"
#include "tests/support/temp_home.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The parameter block these tests give the library; the run test expects the same 12 bytes at
// offset 8 of every export.
const unsigned char PARAMETERS[YPIF_PARAM_BLOCK_SIZE] = {0x59, 0x30, 0x59, 0x30, 0x01, 0x02,
                                                         0x04, 0x00, 0x01, 0x01, 0x00, 0x00};

class YpifLibraryTest : public testing::Test {
protected:
    TempHome home;
    MakeYPIFFileFn make = nullptr;

    void SetUp() override
    {
        // Starts at -1, so a loader that returns a function without writing 0 still fails the
        // check below.
        int status = -1;
        make = LoadYPIFLibrary(&status);
        ASSERT_NE(make, nullptr) << "status " << status;
        ASSERT_EQ(status, 0);
        // The library creates the name it is given relative to the working directory, so the tests
        // move into home to find and remove its files.
        ASSERT_EQ(chdir(home.path().c_str()), 0);
    }
};

TEST_F(YpifLibraryTest, FileHoldsVersionedHeaderWithTheParameterBlockThenTheRecord)
{
    // The exact comparison below passes only if this 500-byte leftover is truncated rather than
    // partly overwritten.
    WriteFile(home.path() + "/new_created_ypif_file", std::string(500, 'o'));  // a leftover gets replaced
    const std::string record = "037a,0013a20041b7c9e5,VT-07,0123456789abcdef0123456789abcdef,1765000000,DefaultUser\r\n";
    unsigned char out[YPIF_OUT_AREA_SIZE] = {};
    // YPIF_TEMP_FILE_NAME_WIDE names new_created_ypif_file, the file read back below.
    ASSERT_EQ(make(YPIF_TEMP_FILE_NAME_WIDE, record.c_str(), static_cast<int>(record.size()), PARAMETERS, out), 0);

    // The header is 8 fixed bytes, the 12-byte block, one length byte and three zero bytes, 24 in
    // all, followed by the record. This record is 85 bytes, so the file is 109.
    std::string expected("YPIF\x01\x00\x18\x00", 8);
    expected += std::string(reinterpret_cast<const char *>(PARAMETERS), sizeof PARAMETERS);
    expected += static_cast<char>(record.size());
    expected += std::string(3, '\0');
    expected += record;
    EXPECT_EQ(ReadFile(home.path() + "/new_created_ypif_file"), expected);
    // The out area starts with the file size in four bytes, low byte first: 109, 0, 0, 0.
    unsigned char size[4] = {static_cast<unsigned char>(expected.size()), 0, 0, 0};
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 4), std::string(reinterpret_cast<char *>(size), 4));
    EXPECT_EQ(out[4], 1);

    // A new file carries the join key: its owner alone reads it.
    fs::remove(home.path() + "/new_created_ypif_file");
    // The file was removed first, so this call creates it anew and the permission check applies to
    // a freshly made file.
    ASSERT_EQ(make(YPIF_TEMP_FILE_NAME_WIDE, record.c_str(), static_cast<int>(record.size()), PARAMETERS, out), 0);
    // Masking with perms::all compares only the permission bits, which must be owner read and
    // write alone.
    EXPECT_EQ(fs::status(home.path() + "/new_created_ypif_file").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(YpifLibraryTest, RefusesWhatItCannotWriteFaithfully)
{
    unsigned char out[YPIF_OUT_AREA_SIZE] = {};
    unsigned char unsigned_block[YPIF_PARAM_BLOCK_SIZE] = {};
    const char record[] = "r\r\n";
    struct Case {
        const char16_t *name;
        const unsigned char *parameters;
        int length;
        int result;
    };
    // Null, empty, climbing, backslash, drive-colon and lone-surrogate names, and a negative
    // length, give YPIF_BAD_ARGUMENT; a zeroed block gives YPIF_BAD_PARAMETERS.
    const Case cases[] = {
        {nullptr, PARAMETERS, 3, YPIF_BAD_ARGUMENT},
        {u"", PARAMETERS, 3, YPIF_BAD_ARGUMENT},
        {u"../escaped", PARAMETERS, 3, YPIF_BAD_ARGUMENT},
        {u"sub\\name", PARAMETERS, 3, YPIF_BAD_ARGUMENT},
        {u"c:name", PARAMETERS, 3, YPIF_BAD_ARGUMENT},
        {u"bad\xd800surrogate", PARAMETERS, 3, YPIF_BAD_ARGUMENT},
        {u"plain", PARAMETERS, -1, YPIF_BAD_ARGUMENT},
        {u"plain", unsigned_block, 3, YPIF_BAD_PARAMETERS},
    };
    for (const Case &c : cases) {
        // &c - cases is the row's index, which is shown with any failure.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(make(c.name, record, c.length, c.parameters, out), c.result);
    }
    // No refused call may leave a file in home, nor one beside it through "../escaped".
    EXPECT_TRUE(fs::is_empty(home.path()));
    EXPECT_FALSE(fs::exists(home.path() + "/../escaped"));

    // The current directory has gone.
    fs::create_directory(home.path() + "/gone");
    ASSERT_EQ(chdir((home.path() + "/gone").c_str()), 0);
    // The process stays in a directory that no longer exists, so creating any file there fails.
    fs::remove(home.path() + "/gone");
    EXPECT_EQ(make(u"plain", record, 3, PARAMETERS, out), YPIF_CANNOT_CREATE);
}

TEST(YpifLibraryLoader, MissingBrokenOrForeignLibraryGivesAnErrorNumberNotACrash)
{
    TempHome home;
    std::string empty = home.path() + "/empty";
    std::string broken = home.path() + "/broken";
    fs::create_directory(empty);
    fs::create_directory(broken);
    // The file starts with the ELF magic byte but is no library, so it is found yet cannot be
    // loaded.
    WriteFile(broken + "/" + YPIFLibraryFileName(), "\x7f" "ELF but not really");
    struct Case {
        std::string directory;
        int status;
    };
    // Both the empty folder and the 5000-character path give NOT_FOUND, so an oversized path
    // yields a status rather than a crash.
    const Case cases[] = {
        {empty, YPIF_LIBRARY_NOT_FOUND},
        {broken, YPIF_LIBRARY_NOT_LOADED},
        {VT_BINARY_DIR "/bin/ypif-without-entry", YPIF_LIBRARY_NO_ENTRY},
        {std::string(5000, 'd'), YPIF_LIBRARY_NOT_FOUND},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.directory.substr(0, 80));
        int status = 0;
        EXPECT_EQ(LoadYPIFLibraryFrom(c.directory.c_str(), &status), nullptr);
        EXPECT_EQ(status, c.status);
    }
    int status = -1;
    // The build's own bin folder loads and sets status to 0.
    EXPECT_NE(LoadYPIFLibraryFrom(VT_BINARY_DIR "/bin", &status), nullptr);
    EXPECT_EQ(status, 0);
}

TEST(YpifFileName, OnlyPlainNamesInTheFolderPass)
{
    struct Case {
        const char *name;
        bool plain;
    };
    // The rows pass only names without path separators, "..", a colon or control characters;
    // single dots inside a tag are fine.
    const Case cases[] = {
        {"0013a20041b7c9e5-VT-07.ypif", true},
        {"0013A20041B7C9E5-tag_with.dots.ypif", true},
        {"", false},
        {"0013-../x.ypif", false},
        {"0013-..x.ypif", false},
        {"0013-a/b.ypif", false},
        {"0013-a\\b.ypif", false},
        {"C:x.ypif", false},
        {"0013-x.ypif:stream", false},
        {"0013-\tx.ypif", false},
        {"0013-\x1bx.ypif", false},
        {"0013-\x7fx.ypif", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsPlainYPIFFileName(c.name), c.plain) << c.name;
}

// CreateYPIF in a copy of this test program that stands in a folder without the library,
// or beside a broken one. The copy runs the test below, registered only there.
class CreateYpifWithoutLibrary : public testing::Test {
public:
    // Runs only inside the copied program, where CreateYPIF must fail with the loader's status and
    // create nothing in the folder.
    void TestBody() override
    {
        TempHome home;
        ASSERT_EQ(chdir(home.path().c_str()), 0);
        CopyText(app.macAddress, "0013a20041b7c9e5");
        CopyText(app.deviceTag, "VT-07");
        // The parent test below sets both environment variables before starting the copy.
        int expected = std::atoi(std::getenv("VT_YPIF_CHILD_EXPECT"));
        int status = CreateYPIF();
        EXPECT_EQ(status, expected);
        EXPECT_TRUE(fs::is_empty(home.path()));
        EXPECT_STREQ(app.ypifFileName, "");
        // The user learns which file is wrong and where it must be, not only the number.
        const std::string trouble = YPIFLibraryTrouble(status);
        const std::string said = std::getenv("VT_YPIF_CHILD_SAYS");
        // said ends with the folder, so only the beginning of the message is compared; the message
        // may continue after it.
        EXPECT_EQ(trouble.substr(0, said.size()), said);
    }
};

// Runs during static initialisation, before gtest applies its filter, so the child test exists
// only in a process started with VT_YPIF_CHILD_EXPECT.
const bool childRegistered = [] {
    if (!std::getenv("VT_YPIF_CHILD_EXPECT"))
        return false;
    testing::RegisterTest("YpifChild", "CreateYPIF", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test * { return new CreateYpifWithoutLibrary; });
    return true;
}();

TEST(CreateYpif, WithoutAUsableLibraryReturnsTheLoaderStatus)
{
    TempHome home;
    char self[4096] = {};
    // readlink adds no NUL; reading at most sizeof self - 1 bytes into the zeroed buffer keeps the
    // path terminated.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    struct Case {
        const char *folder;
        bool brokenLibrary;
        int expected;
        const char *says;  // after the library's name; the folder follows
    };
    const Case cases[] = {{"missing", false, YPIF_LIBRARY_NOT_FOUND, " is missing beside copy in "},
                          {"broken", true, YPIF_LIBRARY_NOT_LOADED, " beside copy in "}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        std::string folder = home.path() + "/" + c.folder;
        fs::create_directory(folder);
        // The copy looks for the library beside itself, where there is either none or a broken
        // one.
        fs::copy_file(self, folder + "/copy");
        if (c.brokenLibrary)
            WriteFile(folder + "/" + YPIFLibraryFileName(), "not a library");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VT_YPIF_CHILD_EXPECT", QString::number(c.expected));
        // For the first row this gives the library's file name, " is missing beside copy in ", and
        // then <home>/missing.
        const std::string says = YPIFLibraryFileName() + std::string(c.says) + folder;
        environment.insert("VT_YPIF_CHILD_SAYS", QString::fromStdString(says));
        // The child is a Qt program as well; the offscreen platform lets it start without a
        // display.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QString::fromStdString(folder + "/copy"), {"--gtest_filter=YpifChild.*"});
        ASSERT_TRUE(child.waitForFinished(60000));
        std::string output = child.readAll().toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(child.exitCode(), 0) << output;
        // An exit code of 0 would also fit a run with no tests, so the summary line proves that
        // the child test ran and passed.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    }
}

}  // namespace
