// Folders that take no new file: the settings folder at Exit and the YPIF folder during a run.
// The tests run as root, so each refused write happens with root's file-access override taken away.
#include "tests/support/panel_session.h"
#include "tests/provisioning/file_access.h"

#include "app/app_state.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <QMessageBox>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Collects the bare names of the entries directly in one folder. Comparing the set taken before a
// refused write with the one taken after shows whether a stray or temporary file appeared beside
// the target.
std::set<std::string> Names(const std::string &folder)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Fixture that takes the write bit away from folders and remembers each one, so it can hand the
// bit back when the test ends.
class RefusedWrites : public PanelSession {
protected:
    // Puts mode 0755 back on every folder Lock recorded, so the temporary home can be cleared
    // afterwards. The chmod result is not checked.
    ~RefusedWrites() override
    {
        for (const std::string &folder : locked_)
            chmod(folder.c_str(), 0755);
    }
    // Mode 0555 keeps reading and listing but refuses new files. A failed ASSERT only returns from
    // this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE. The folder is recorded
    // only after chmod succeeded.
    void Lock(const std::string &folder)
    {
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        locked_.push_back(folder);
    }

private:
    std::vector<std::string> locked_;
};

TEST_F(RefusedWrites, ReadOnlySettingsFolderKeepsTheOldFileTellsTheTechnicianAndEndsWithStatusOne)
{
    const std::string settings = home.veltrona() + "/vt_zezezo.ini";
    // The file holds a comment and a section of another name, so the byte comparison later proves
    // the refused save left the user's parts untouched.
    const std::string old = "; the user's\r\n[vt_zezezo]\r\nCommPort = 2\r\nNetworkID = 1234\r\n\r\n[other]\r\nx = 1\r\n";
    fs::create_directories(home.veltrona());
    WriteFile(settings, old);
    ASSERT_NO_FATAL_FAILURE(StartPanelOnly());
    // Taken before the lock and the Exit press, so any file the save attempt leaves behind shows
    // up as a difference.
    std::set<std::string> before = Names(home.veltrona());
    ASSERT_NO_FATAL_FAILURE(Lock(home.veltrona()));
    std::size_t mark = Mark();
    std::string told;
    // Installed before the click, because Exit shows the message box modally. The handler records
    // the text and accepts the box so the click can return.
    OnNextModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        told = box->text().toStdString();
        box->accept();
    });
    {
        // Root could write into a 0555 folder anyway. The override is dropped only around the
        // click and comes back when asUser leaves its scope, before the checks run.
        WithoutFileAccessOverride asUser;
        ASSERT_TRUE(asUser.ok());
        Click(B_EXIT);
    }
    EXPECT_EQ(told, "The settings could not be saved to " + settings + ".");
    EXPECT_EQ(RunUserInterface(), 1) << "Exit ends the loop, with the status of a failed save";
    EXPECT_EQ(ReadFile(settings), old);
    EXPECT_EQ(Names(home.veltrona()), before) << "no temporary file left behind";
    EXPECT_EQ(Out(mark), std::vector<std::string>{}) << "the message box is the window's, not a line of the log box";
}

TEST_F(RefusedWrites, ReadOnlyYpifFolderGivesTheLibrarysErrorTheRecordIsKeptAndTheRunEnds)
{
    ASSERT_NO_FATAL_FAILURE(StartBench({"--scheme", "ypif", "--mac", "0013a20041b7c9e5"}));
    SetNumber(N_NETWORK_ID, 0x037a);
    SetText(S_DEVICE_TAG, "VT-07");
    const std::string chosen = home.path() + "/exports";
    fs::create_directory(chosen);
    // Answers the folder dialog that the next click opens. The folder is locked only after it has
    // been chosen.
    OnNextModal(Choose(chosen));
    Click(B_SELECT_YPIF_DIR);
    ASSERT_EQ(Text(S_YPIF_DIR), chosen);
    ASSERT_NO_FATAL_FAILURE(Lock(chosen));
    std::size_t mark = Mark();
    {
        WithoutFileAccessOverride asUser;
        ASSERT_TRUE(asUser.ok());
        Click(B_DO_PROVISIONING);
    }
    // The failed export is reported with its error code, yet the run still reaches its success
    // line and disconnects.
    EXPECT_EQ(Out(mark), (std::vector<std::string>{"Send rfd command.", "Send provisioning command.",
                                                   "YPIF-file creation error! error = 3", "Provisioning is done!",
                                                   "Device disconnected!"}));
    EXPECT_TRUE(Names(chosen).empty());
    // Read back after the run, so the log check matches whatever key this run generated.
    const std::string key = Text(S_JOIN_KEY);  // made by the run
    EXPECT_NE(ReadFile(LogPath()).find("DeviceTag=VT-07, JoinKey=" + key), std::string::npos) << ReadFile(LogPath());
    EXPECT_STREQ(app.ypifFileName, "");
    EXPECT_EQ(Caption(B_CONNECT), "Connect");

    // Writable again, the next run exports.
    chmod(chosen.c_str(), 0755);
    // The run ended with a disconnect, so the second provisioning press needs a fresh connection
    // first.
    ASSERT_NO_FATAL_FAILURE(Connect());
    Click(B_DO_PROVISIONING);
    // The export name is the MAC given with --mac, a dash, the tag and ".ypif".
    EXPECT_EQ(Names(chosen), std::set<std::string>{"0013a20041b7c9e5-VT-07.ypif"});
}

}  // namespace
