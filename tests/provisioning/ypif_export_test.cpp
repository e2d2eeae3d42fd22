// YPIF export around real runs: the folder, the replace question, names that would leave the folder.
#include "tests/support/panel_session.h"

#include "app/app_state.h"
#include "file_access.h"
#include "ui/callbacks.h"
#include "ui/controls.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The export name is the MAC fixed by --mac, a dash, the tag set by Prepare(), and .ypif.
const std::string FINAL_NAME = "0013a20041b7c9e5-VT-07.ypif";

// Returns 0 when stat fails, so a missing file never matches the inode of a real one.
ino_t Inode(const std::string &path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::string CurrentDirectory()
{
    return fs::current_path().string();
}

class YpifExportTest : public PanelSession {
protected:
    void StartYpif()
    {
        // --mac fixes the MAC, so every run in this fixture exports to FINAL_NAME.
        ASSERT_NO_FATAL_FAILURE(StartBench({"--scheme", "ypif", "--mac", "0013a20041b7c9e5"}));
        Prepare();
    }
    // Called again after each reconnect so that the second run of the same detector reaches the
    // same final name.
    void Prepare()
    {
        SetNumber(N_NETWORK_ID, 0x037a);
        SetText(S_DEVICE_TAG, "VT-07");
    }
    std::string Folder() const { return home.veltrona(); }
    // The key in a YPIF file's record.
    static std::string KeyIn(const std::string &file)
    {
        // ",VT-07," is 7 characters long, so the 32-character key starts at at + 7; a file without
        // the tag gives an empty string.
        std::size_t at = file.find(",VT-07,");
        return at == std::string::npos ? std::string() : file.substr(at + 7, 32);
    }
    // The output of a complete YPIF run, in which only the export message varies.
    std::vector<std::string> Exported(const std::string &message)
    {
        return {"Send rfd command.", "Send provisioning command.", message, "Provisioning is done!",
                "Device disconnected!"};
    }
};

TEST_F(YpifExportTest, FolderRemovedAfterItWasChosenGivesTheLibrarysErrorAndTheRunStillEnds)
{
    ASSERT_NO_FATAL_FAILURE(StartYpif());
    std::string chosen = home.path() + "/exports";
    fs::create_directory(chosen);
    OnNextModal(Choose(chosen));
    Click(B_SELECT_YPIF_DIR);
    ASSERT_EQ(Text(S_YPIF_DIR), chosen);
    // Choosing a folder also changes into it, which is why removing the folder afterwards makes
    // the export fail.
    ASSERT_EQ(CurrentDirectory(), chosen);
    fs::remove(chosen);
    std::size_t mark = Mark();

    Click(B_DO_PROVISIONING);

    // The export error is reported, but the run still ends normally: the key reaches the log and
    // echoComm is back to 1.
    EXPECT_EQ(Out(mark), Exported("YPIF-file creation error! error = 3"));
    EXPECT_NE(ReadFile(LogPath()).find("DeviceTag=VT-07, JoinKey=" + Text(S_JOIN_KEY)), std::string::npos);
    EXPECT_EQ(app.echoComm, 1);
}

TEST_F(YpifExportTest, SameDetectorTwiceAndReplaceDeclinedKeepsBothFiles)
{
    ASSERT_NO_FATAL_FAILURE(StartYpif());
    Click(B_DO_PROVISIONING);
    std::string firstKey = Text(S_JOIN_KEY);
    ASSERT_EQ(KeyIn(ReadFile(Folder() + "/" + FINAL_NAME)), firstKey);
    // A second run needs a new connection, and the same MAC and tag lead to the same final name.
    ASSERT_NO_FATAL_FAILURE(Connect());
    Prepare();
    std::string title;
    std::string question;
    // An ASSERT inside the lambda returns only from the lambda; title and question then stay
    // empty, and the checks after the click fail.
    OnNextModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle().toStdString();
        question = box->text().toStdString();
        box->button(QMessageBox::No)->click();
    });
    std::size_t mark = Mark();

    Click(B_DO_PROVISIONING);

    EXPECT_EQ(title, "File exists");
    EXPECT_EQ(question, "File " + FINAL_NAME + " already exists. Replace it with new file?");
    // The decline shows up as an export error, yet provisioning still completes and the detector
    // disconnects.
    EXPECT_EQ(Out(mark), Exported("YPIF-file creation error! error = -9"));
    EXPECT_EQ(KeyIn(ReadFile(Folder() + "/" + FINAL_NAME)), firstKey);
    // Declined: the new export stays, under its temporary name, as the only file of the key the detector holds.
    std::vector<std::string> kept = YpifTempFiles(Folder());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(KeyIn(ReadFile(Folder() + "/" + kept[0])), Text(S_JOIN_KEY));
    // The detector now holds the second key, which is found only in the temporary file.
    EXPECT_NE(Text(S_JOIN_KEY), firstKey);
}

// The new file takes the old one's name in one step: while the question is up the old file is
// whole, and afterwards the final name is the new file itself, not a copy of it.
TEST_F(YpifExportTest, SameDetectorTwiceAndReplaceConfirmedSwapsTheFileInOneStep)
{
    ASSERT_NO_FATAL_FAILURE(StartYpif());
    Click(B_DO_PROVISIONING);
    std::string firstFile = ReadFile(Folder() + "/" + FINAL_NAME);
    ASSERT_NO_FATAL_FAILURE(Connect());
    Prepare();
    std::string duringQuestion;
    ino_t newInode = 0;
    OnNextModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        // Read while the box is still open, when the old file must still be whole.
        duringQuestion = ReadFile(Folder() + "/" + FINAL_NAME);
        std::vector<std::string> made = YpifTempFiles(Folder());
        ASSERT_EQ(made.size(), 1u);
        // Comparing this inode with the final name's inode after the click shows that the file was
        // renamed, not copied.
        newInode = Inode(Folder() + "/" + made[0]);
        box->button(QMessageBox::Yes)->click();
    });
    std::size_t mark = Mark();

    Click(B_DO_PROVISIONING);

    EXPECT_EQ(Out(mark), Exported("YPIF-file " + FINAL_NAME + " created."));
    EXPECT_EQ(duringQuestion, firstFile);
    EXPECT_NE(newInode, 0u);
    EXPECT_EQ(Inode(Folder() + "/" + FINAL_NAME), newInode);
    EXPECT_EQ(YpifTempFiles(Folder()), std::vector<std::string>{});
    EXPECT_EQ(KeyIn(ReadFile(Folder() + "/" + FINAL_NAME)), Text(S_JOIN_KEY));
}

// The new file is gone by the time the user confirms: the replace fails, and the old file,
// which a delete-then-rename would already have lost, is still there.
TEST_F(YpifExportTest, ReplaceThatFailsLeavesTheOldFile)
{
    ASSERT_NO_FATAL_FAILURE(StartYpif());
    // A file already under the final name is enough to raise the replace question, without an
    // earlier run.
    WriteFile(Folder() + "/" + FINAL_NAME, "the earlier export");
    OnNextModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        // Deleting the temporary files before answering Yes makes the rename fail.
        for (const std::string &name : YpifTempFiles(Folder()))
            fs::remove(Folder() + "/" + name);
        box->button(QMessageBox::Yes)->click();
    });
    std::size_t mark = Mark();

    Click(B_DO_PROVISIONING);

    EXPECT_EQ(Out(mark), Exported("YPIF-file creation error! error = -1"));
    // The old content survives the failed replace.
    EXPECT_EQ(ReadFile(Folder() + "/" + FINAL_NAME), "the earlier export");
}

// A tag that would lead the YPIF file outside its folder is refused by the tag rule before anything is sent.
TEST_F(YpifExportTest, TagThatWouldLeaveTheFolderIsRefusedBeforeAnythingIsSent)
{
    ASSERT_NO_FATAL_FAILURE(StartYpif());
    // A folder named MAC-.. exists, so joining the MAC with "../VT-07" would name a real path; the
    // refusal must therefore come from the tag rule.
    fs::create_directory(Folder() + "/0013a20041b7c9e5-..");
    SetText(S_DEVICE_TAG, "../VT-07");
    std::size_t mark = Mark();
    std::size_t sent = SentMark();

    Click(B_DO_PROVISIONING);

    EXPECT_EQ(Received(sent), "");
    EXPECT_EQ(Out(mark), std::vector<std::string>{
                             "Error: Device Tag holds a character a file name cannot hold (/ \\ : * ? \" < > |)!"});
    EXPECT_FALSE(fs::exists(Folder() + "/VT-07.ypif"));
    EXPECT_EQ(YpifTempFiles(Folder()), std::vector<std::string>{});
    // No export file name was ever set.
    EXPECT_STREQ(app.ypifFileName, "");
}

class YpifFolderTest : public PanelSession {};

TEST_F(YpifFolderTest, ChosenFolderBecomesTheWorkingDirectoryOnlyWhenItCanBeEntered)
{
    ASSERT_NO_FATAL_FAILURE(StartPanelOnly());
    std::string start = Text(S_YPIF_DIR);
    std::string startDirectory = CurrentDirectory();
    std::string locked = home.path() + "/locked";
    fs::create_directory(locked);
    // Mode 0600 grants no search permission, so the folder cannot be entered.
    chmod(locked.c_str(), 0600);
    // Two levels of 200 characters each.
    std::string deep = home.path() + "/" + std::string(200, 'a') + "/" + std::string(200, 'b');
    fs::create_directories(deep);
    std::size_t mark = Mark();

    OnNextModal(Cancel());
    Click(B_SELECT_YPIF_DIR);
    EXPECT_EQ(Text(S_YPIF_DIR), start);

    {
        WithoutFileAccessOverride asUser;
        ASSERT_TRUE(asUser.ok());
        OnNextModal(Choose(locked));
        Click(B_SELECT_YPIF_DIR);
    }
    EXPECT_EQ(Text(S_YPIF_DIR), start);
    EXPECT_EQ(CurrentDirectory(), startDirectory);
    // Neither the cancel nor the locked folder writes anything to the output.
    EXPECT_EQ(Out(mark), std::vector<std::string>{});

    OnNextModal(Choose(deep));
    Click(B_SELECT_YPIF_DIR);
    // Only the too-long path produces a message, and the field keeps the previous folder.
    EXPECT_EQ(Out(mark), (std::vector<std::string>{"Select file error: The path is too long."}));
    EXPECT_EQ(Text(S_YPIF_DIR), start);

    std::string chosen = home.path() + "/exports";
    fs::create_directory(chosen);
    OnNextModal(Choose(chosen));
    Click(B_SELECT_YPIF_DIR);
    EXPECT_EQ(Text(S_YPIF_DIR), chosen);
    EXPECT_STREQ(app.ypifDir, chosen.c_str());
    // Only a folder that can be entered updates the field, app.ypifDir and the working directory,
    // all together.
    EXPECT_EQ(CurrentDirectory(), chosen);
}

}  // namespace
