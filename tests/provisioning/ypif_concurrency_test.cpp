// YPIF exports from several processes into one folder, and the final name never taken from another file.
#include "app/app_state.h"
#include "app/fixed_text.h"
#include "app/utility.h"
#include "provisioning/ypif_export.h"
#include "provisioning/ypif_library.h"
#include "tests/support/at_once.h"
#include "tests/support/temp_home.h"
#include "ui/uil_qt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Detector {
    std::string mac;
    std::string tag;
    std::string key;
};

Detector DetectorOf(int process, int index)
{
    char mac[17];
    char tag[15];
    char key[33];
    std::snprintf(mac, sizeof mac, "0013A2004100%02X%02X", process, index);
    std::snprintf(tag, sizeof tag, "W%d-%d", process, index);
    std::snprintf(key, sizeof key, "%016x%08x%08x", 0xabcdefu + process, process, index);
    return {mac, tag, key};
}

void SetDetector(const Detector &detector)
{
    app.networkId = 0x37a;
    CopyText(app.macAddress, detector.mac.c_str());
    CopyText(app.deviceTag, detector.tag.c_str());
    CopyText(app.joinKey, detector.key.c_str());
}

std::vector<std::string> TempFiles(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("new_created_ypif_file"))
            names.push_back(entry.path().filename().string());
    return names;
}

// The record in a YPIF file: behind the 24-byte header.
std::string RecordIn(const std::string &path)
{
    std::string file = ReadFile(path);
    return file.size() > 24 ? file.substr(24) : std::string();
}

class YpifConcurrencyTest : public testing::Test {
protected:
    TempHome home;
    std::string folder = home.path() + "/ypif";

    void SetUp() override
    {
        fs::create_directory(folder);
        ASSERT_EQ(chdir(folder.c_str()), 0);
        int status = 0;
        ASSERT_NE(LoadYPIFLibrary(&status), nullptr) << status;  // loaded before the processes part
    }
};

// Four processes export 25 detectors each into one folder, all starting together: every file holds the
// record of the detector it is named after, and no temporary file is left.
TEST_F(YpifConcurrencyTest, ExportsAtOnceIntoOneFolderEachKeepTheirOwnRecord)
{
    constexpr int PROCESSES = 4;
    constexpr int EACH = 25;
    int failed = RunAtOnce(PROCESSES, [](int p) {
        int failures = 0;
        for (int i = 0; i < EACH; ++i) {
            SetDetector(DetectorOf(p, i));
            failures += CreateYPIF() != 0 ? 1 : 0;
        }
        return failures == 0;
    });
    EXPECT_EQ(failed, 0) << "an export failed";

    int files = 0;
    for (const auto &entry : fs::directory_iterator(folder))
        files += entry.path().extension() == ".ypif" ? 1 : 0;
    EXPECT_EQ(files, PROCESSES * EACH);
    for (int p = 0; p < PROCESSES; ++p)
        for (int i = 0; i < EACH; ++i) {
            Detector detector = DetectorOf(p, i);
            std::string record = RecordIn(folder + "/" + detector.mac + "-" + detector.tag + ".ypif");
            EXPECT_TRUE(record.starts_with("037a," + detector.mac + "," + detector.tag + "," + detector.key + ","))
                << detector.mac << ": " << record;
        }
    EXPECT_EQ(TempFiles(folder), std::vector<std::string>{});
}

// A file of the final name that is there already (another export got there first) is never replaced
// unless the user says so; declined, the new export keeps its own temporary file.
struct ExistingNameCase {
    const char *name;
    int answer;
    int status;
    bool finalIsNew;
    std::size_t tempLeft;
};

class ExistingNameTest : public YpifConcurrencyTest, public testing::WithParamInterface<ExistingNameCase> {};

int answer = 0;

TEST_P(ExistingNameTest, FinalNameIsTakenOnlyWhenTheUserSaysReplace)
{
    const ExistingNameCase &c = GetParam();
    Detector detector = DetectorOf(7, 1);
    const std::string finalPath = folder + "/" + detector.mac + "-" + detector.tag + ".ypif";
    WriteFile(finalPath, "the other export");
    answer = c.answer;
    SetConfirmAnswerer([](const char *, const char *, void *) { return answer; }, nullptr);
    SetDetector(detector);

    int status = CreateYPIF();
    SetConfirmAnswerer(nullptr, nullptr);

    EXPECT_EQ(status, c.status);
    const std::string expected = "037a," + detector.mac + "," + detector.tag + "," + detector.key + ",";
    if (c.finalIsNew)
        EXPECT_TRUE(RecordIn(finalPath).starts_with(expected));
    else
        EXPECT_EQ(ReadFile(finalPath), "the other export");
    std::vector<std::string> temps = TempFiles(folder);
    ASSERT_EQ(temps.size(), c.tempLeft);
    for (const std::string &temp : temps)
        EXPECT_TRUE(RecordIn(folder + "/" + temp).starts_with(expected));
}

INSTANTIATE_TEST_SUITE_P(Answers, ExistingNameTest,
                         testing::Values(ExistingNameCase{"Declined", 0, RENAME_TARGET_EXISTS, false, 1},
                                         ExistingNameCase{"Replaced", 1, 0, true, 0}),
                         [](const testing::TestParamInfo<ExistingNameCase> &info) { return info.param.name; });

// The rename itself: a free name is taken, an existing one never, whatever is in it.
TEST_F(YpifConcurrencyTest, RenameNeverReplacesAnExistingFile)
{
    WriteFile("new", "new bytes");
    WriteFile("taken", "");
    EXPECT_EQ(RenameFile("new", "taken"), RENAME_TARGET_EXISTS);
    EXPECT_EQ(ReadFile("taken"), "");
    EXPECT_EQ(ReadFile("new"), "new bytes");
    EXPECT_EQ(RenameFile("new", "free"), 0);
    EXPECT_EQ(ReadFile("free"), "new bytes");
    EXPECT_FALSE(fs::exists("new"));
}

}  // namespace
