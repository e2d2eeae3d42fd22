// The port ring: what the ports folder and the system offer, in port-number order, and the selection.
#include "app/app_state.h"
#include "app/fixed_text.h"
#include "link/port_discovery.h"
#include "link/port_names.h"
#include "link/port_list_posix.h"
#include "link/registry.h"
#include "tests/link/pty.h"
#include "tests/support/temp_home.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"
#include "ui/uil_qt.h"

#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Item = std::pair<std::string, int>;

// Each test gets a temporary home whose ports folder SetUp creates; panel stays 0 until a test
// calls StartTool, so the destructor stops the tool only for tests that started it.
class PortRing : public testing::Test {
protected:
    TempHome home;
    // Holding each Pty keeps its master open, so the slave path a link points at stays a device
    // for the whole test.
    std::vector<std::unique_ptr<Pty>> ptys;
    int panel = 0;

    void SetUp() override { std::filesystem::create_directories(home.portsDir()); }
    ~PortRing() override
    {
        if (panel > 0)
            StopTool();
    }

    // An ASSERT failing here returns only from this helper; gtest records the failure, but the
    // test body goes on.
    void LinkToNewPty(const std::string &name)
    {
        ptys.push_back(std::make_unique<Pty>());
        ASSERT_TRUE(ptys.back()->ok());
        ASSERT_TRUE(MakeLink(ptys.back()->slavePath(), home.portsDir() + "/" + name));
    }

    // Reads every entry of the N_COMMPORT ring in shown order as a label and value pair; each
    // label goes into a 64-byte buffer whose size is passed along.
    std::vector<Item> Items()
    {
        std::vector<Item> items;
        int count = 0;
        GetNumListItems(panel, N_COMMPORT, &count);
        for (int i = 0; i < count; ++i) {
            char label[64] = "";
            int value = 0;
            GetLabelFromIndexText(panel, N_COMMPORT, i, label, sizeof label);
            GetValueFromIndex(panel, N_COMMPORT, i, &value);
            items.emplace_back(label, value);
        }
        return items;
    }

    // The ring without the serial devices of this machine, which the test cannot know in advance.
    std::vector<Item> ItemsFromPortsFolder()
    {
        // rfind with position 0 is a prefix test, so this collects the names of entries whose
        // device path lies outside the ports folder.
        std::vector<std::string> systemNames;
        for (const SerialPortEntry &entry : ListSerialPorts())
            if (entry.devicePath.rfind(home.portsDir(), 0) != 0)
                systemNames.push_back(entry.name);
        std::vector<Item> items = Items();
        // Items are removed by label, so a ports-folder item is dropped too if its name equals a
        // system device's name.
        std::erase_if(items, [&](const Item &item) {
            return std::find(systemNames.begin(), systemNames.end(), item.first) != systemNames.end();
        });
        return items;
    }

    // Stays -1 if GetCtrlVal writes nothing.
    int Selected()
    {
        int value = -1;
        GetCtrlVal(panel, N_COMMPORT, &value);
        return value;
    }
};

TEST_F(PortRing, ListsTheComLinksThatLeadToDevicesInNumberOrder)
{
    // Both COMX and com4 lead to live ptys; the expectation below keeps COMX with number 0 and
    // leaves com4 out.
    for (const char *name : {"COM3", "COM1", "COM10", "COM2", "COMX", "com4", "COM2147483648"})
        LinkToNewPty(name);
    // Together with COM8 (a link to a regular file) and COM9 (a regular file), this is a COM name
    // with no device behind it, and the expected ring omits all three.
    std::filesystem::create_symlink("/nonexistent/tty", home.portsDir() + "/COM7");  // dangling
    WriteFile(home.portsDir() + "/plain", "not a device");
    std::filesystem::create_symlink(home.portsDir() + "/plain", home.portsDir() + "/COM8");
    WriteFile(home.portsDir() + "/COM9", "a file, not a link");
    LinkToNewPty("COM" + std::string(29, '1'));  // 32 characters: does not fit the 32-byte buffer
    LinkToNewPty("ttyCOM5");

    app.comPort = 3;
    panel = StartTool();

    // Ordered by number, not by name: COM10 follows COM3. COM2147483648 is 2^31, one past the int
    // range, and is expected as INT_MAX rather than a wrapped negative value.
    EXPECT_EQ(ItemsFromPortsFolder(), (std::vector<Item>{{"COMX", 0},
                                                         {"COM1", 1},
                                                         {"COM2", 2},
                                                         {"COM3", 3},
                                                         {"COM10", 10},
                                                         {"COM2147483648", INT_MAX}}));
    std::vector<Item> all = Items();
    // The whole ring, system devices included, must be in number order; a strict comparison still
    // lets equal numbers stand side by side.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                               [](const Item &a, const Item &b) { return a.second < b.second; }));
    // The system's own devices never take a number a link holds (com4 holds 4 though the ring leaves it out).
    for (const SerialPortEntry &entry : ListSerialPorts()) {
        // Ports-folder entries are skipped; only the system's own devices are checked below.
        if (entry.devicePath.rfind(home.portsDir(), 0) == 0)
            continue;
        EXPECT_EQ(entry.name, "COM" + std::to_string(entry.number));
        // 0 is in the list because COMX holds number 0.
        for (int taken : {0, 1, 2, 3, 4, 10, INT_MAX})
            EXPECT_NE(entry.number, taken) << entry.name;
    }
    // app.comPort was set to 3 before StartTool, and the ring starts with that number selected.
    EXPECT_EQ(Selected(), 3);
}

TEST_F(PortRing, EqualNumbersKeepTheirOrderAndTheNewOneComesAfter)
{
    LinkToNewPty("COM3");
    LinkToNewPty("COM03");
    LinkToNewPty("COM+3");
    panel = StartTool();
    // All three names parse to 3, through a leading zero and a plus sign. They were linked as
    // COM3, COM03, COM+3, yet the expected order matches their byte order: '+' (43) before '0'
    // (48) before '3' (51).
    EXPECT_EQ(ItemsFromPortsFolder(), (std::vector<Item>{{"COM+3", 3}, {"COM03", 3}, {"COM3", 3}}));
}

TEST_F(PortRing, LeftClickRescansAndKeepsTheSavedPortSelected)
{
    LinkToNewPty("COM2");
    LinkToNewPty("COM5");
    app.comPort = 5;
    panel = StartTool();
    ASSERT_EQ(ItemsFromPortsFolder(), (std::vector<Item>{{"COM2", 2}, {"COM5", 5}}));

    // The folder changes only after the tool started, so the ring still shows the old scan until
    // the click.
    LinkToNewPty("COM4");
    std::filesystem::remove(home.portsDir() + "/COM2");
    auto *ring = qobject_cast<QComboBox *>(ControlWidget(panel, N_COMMPORT));
    ASSERT_NE(ring, nullptr);
    QTest::mouseClick(ring, Qt::LeftButton, Qt::NoModifier, ring->rect().center());
    // Closes the popup the click opened, so it does not stay open over the later checks.
    ring->hidePopup();

    EXPECT_EQ(ItemsFromPortsFolder(), (std::vector<Item>{{"COM4", 4}, {"COM5", 5}}));
    EXPECT_EQ(Selected(), 5);
    EXPECT_EQ(app.comPort, 5);
}

TEST_F(PortRing, CommitTakesTheChosenPortAtOnce)
{
    LinkToNewPty("COM2");
    LinkToNewPty("COM6");
    app.comPort = 2;
    panel = StartTool();
    auto *ring = qobject_cast<QComboBox *>(ControlWidget(panel, N_COMMPORT));
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(app.comPort, 2);
    // The user steps through the list with the keyboard; each step is a commit.
    for (int step = 0; step < ring->count() && ring->currentText() != "COM6"; ++step) {
        QTest::keyClick(ring, Qt::Key_Down);
        // After each step, comPort must already equal the number stored with the current item.
        EXPECT_EQ(app.comPort, ring->currentData().toInt());
    }
    ASSERT_EQ(ring->currentText(), "COM6");
    EXPECT_EQ(app.comPort, 6);

    // Other events change nothing.
    OnSelectPort(panel, N_COMMPORT, 2, nullptr, 0, 0);
    EXPECT_EQ(app.comPort, 6);
}

TEST_F(PortRing, SavedPortMissingLeavesComPortAsItWas)
{
    LinkToNewPty("COM2");
    panel = StartTool();
    // 42 has no entry in the ring, so the scan returns a negative value. The test sets no comPort
    // and expects it to keep its starting value of 1.
    EXPECT_LT(ScanSerialComm(panel, N_COMMPORT, 42), 0);
    EXPECT_EQ(app.comPort, 1);
}

TEST(PortNames, NoHomeFolderServesOnlyTheSystemDevices)
{
    TempHome home;
    std::filesystem::create_directories(home.portsDir());
    Pty pty;
    ASSERT_TRUE(MakeLink(pty.slavePath(), home.portsDir() + "/COM3"));
    // With an empty home folder, no listed entry may come from the ports folder, even though COM3
    // is linked there.
    app.homeDir[0] = '\0';
    for (const SerialPortEntry &entry : ListSerialPorts())
        EXPECT_EQ(entry.devicePath.find(home.portsDir()), std::string::npos);

    CopyText(app.homeDir, home.veltrona().c_str());
    char path[300] = "";
    // The path returned is the link inside the ports folder, not the pty slave path it leads to.
    ASSERT_EQ(ComPortDevicePath(3, path, sizeof path), 0);
    EXPECT_EQ(std::string(path), home.portsDir() + "/COM3");
    // A 10-byte buffer cannot hold the link path, so the call must fail rather than return a cut
    // path.
    EXPECT_LT(ComPortDevicePath(3, path, 10), 0) << "a path that does not fit";
}

TEST(PortNames, DevicePathIsTheFirstLinkOfTheNumberInTheRingsOrder)
{
    TempHome home;
    std::filesystem::create_directories(home.portsDir());
    Pty first, second;
    ASSERT_TRUE(MakeLink(second.slavePath(), home.portsDir() + "/com3"));
    // The second pty is linked first (com3) and the first one after (COM03), so the expected
    // result does not follow the order of creation.
    ASSERT_TRUE(MakeLink(first.slavePath(), home.portsDir() + "/COM03"));
    ASSERT_TRUE(MakeLink("/nonexistent/tty", home.portsDir() + "/COM20001"));
    CopyText(app.homeDir, home.veltrona().c_str());

    // Takes the device path of the first entry numbered 3 in ListSerialPorts' order, so Connect
    // and the ring are checked to agree.
    std::string listed;
    for (const SerialPortEntry &entry : ListSerialPorts())
        if (entry.number == 3 && listed.empty())
            listed = entry.devicePath;
    char path[300] = "";
    ASSERT_EQ(ComPortDevicePath(3, path, sizeof path), 0);
    EXPECT_EQ(std::string(path), home.portsDir() + "/COM03");
    EXPECT_EQ(std::string(path), listed) << "Connect opens what the ring lists first for the number";
    EXPECT_LT(ComPortDevicePath(20001, path, sizeof path), 0) << "a dangling link names no device";
}

TEST(PortNames, NarrowedListHoldsItsPortAloneUntilWidenedAgain)
{
    TempHome home;
    std::filesystem::create_directories(home.portsDir());
    Pty three, five;
    ASSERT_TRUE(MakeLink(three.slavePath(), home.portsDir() + "/COM3"));
    ASSERT_TRUE(MakeLink(five.slavePath(), home.portsDir() + "/COM5"));
    CopyText(app.homeDir, home.veltrona().c_str());
    // Its destructor runs on every way out, including an early ASSERT return, so later tests see
    // the full list again.
    struct Widen {
        ~Widen() { NarrowPortList(std::nullopt); }
    } widen;

    NarrowPortList(5);
    // Narrowed to 5, only COM5 is listed, with its ports-folder path, even though COM3 also
    // exists.
    std::vector<SerialPortEntry> narrowed = ListSerialPorts();
    ASSERT_EQ(narrowed.size(), 1u);
    EXPECT_EQ(narrowed[0].name, "COM5");
    EXPECT_EQ(narrowed[0].devicePath, home.portsDir() + "/COM5");
    EXPECT_EQ(ListComPorts(), std::vector<std::string>{"COM5"});

    // A number no link has is looked for among the system's devices, and only that number is kept.
    NarrowPortList(4);
    for (const SerialPortEntry &entry : ListSerialPorts())
        EXPECT_EQ(entry.number, 4) << entry.name;

    NarrowPortList(std::nullopt);
    // After widening, both links are listed again; other names may sit beside them.
    std::vector<std::string> all = ListComPorts();
    for (const char *name : {"COM3", "COM5"})
        EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;
}

TEST(Registry, ServesTheKeyWithItsSizeRules)
{
    TempHome home;
    std::filesystem::create_directories(home.portsDir());
    CopyText(app.homeDir, home.veltrona().c_str());
    Pty pty;
    ASSERT_TRUE(MakeLink(pty.slavePath(), home.portsDir() + "/COM12"));

    unsigned values = 0;
    // values counts the entries under the key. It is at least 1 because of COM12, and the system's
    // own devices may add more.
    ASSERT_EQ(RegQueryInfoOnKey(REGKEY_HKLM, SERIALCOMM_KEY, nullptr, &values, nullptr, nullptr, nullptr), 0);
    ASSERT_GE(values, 1u);
    EXPECT_LT(RegQueryInfoOnKey(REGKEY_HKLM, "SOFTWARE\\Other", nullptr, &values, nullptr, nullptr, nullptr), 0);

    unsigned char data[32];
    unsigned size = 32;
    // Index 0 is expected to hold the COM12 link, its data a NUL-terminated port name.
    ASSERT_EQ(RegEnumerateValue(REGKEY_HKLM, SERIALCOMM_KEY, 0, nullptr, nullptr, data, &size, nullptr), 0);
    EXPECT_STREQ(reinterpret_cast<char *>(data), "COM12");
    // "COM12" has 5 characters, plus the NUL, which makes 6.
    EXPECT_EQ(size, 6u) << "the data with its NUL";

    size = 5;  // one byte short
    // A size of 5 leaves no room for the NUL, so the call must fail.
    EXPECT_LT(RegEnumerateValue(REGKEY_HKLM, SERIALCOMM_KEY, 0, nullptr, nullptr, data, &size, nullptr), 0);
    size = 32;
    // Index values is one past the last entry, so enumeration must fail there.
    EXPECT_LT(RegEnumerateValue(REGKEY_HKLM, SERIALCOMM_KEY, static_cast<int>(values), nullptr, nullptr, data, &size,
                                nullptr),
              0);
}

}  // namespace
