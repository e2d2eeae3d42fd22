// The panel file "vt_rpr.uir": the main panel MPANEL, its 26 controls and the working sign.
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/panel_description.h"

#include "line/device_tag.h"

#include <cstring>

namespace {

using K = ControlKind;

// id, kind, caption, callback, top, left, height, width, labelTop, labelLeft, maxLen, min, max, value, ringItem,
// dimmed, displayOnly[, textPixels, wrapLines]
constexpr ControlDescription mainControls[] = {
    {B_BROWS, K::CommandButton, "Select...", OnBrowser, 242, 547, 24, 80, -1, -1, 0, 0, 0, 0, nullptr, false, false},
    {B_SELECT_YPIF_DIR, K::CommandButton, "Select...", OnSelectYPIF_Dir, 213, 547, 24, 80, -1, -1, 0, 0, 0, 0, nullptr,
     false, false},
    {B_EXIT, K::CommandButton, "Exit", OnExit, 17, 577, 24, 50, -1, -1, 0, 0, 0, 0, nullptr, false, false},
    {N_COMMPORT, K::Ring, "Comm port", OnSelectPort, 18, 92, 22, 75, 21, 32, 0, 0, 0, 1, "COM1", false, false},
    {B_SENDCMD, K::CommandButton, "Send Command", OnSendCmd, 492, 91, 24, 90, -1, -1, 0, 0, 0, 0, nullptr, true, false},
    {B_RFD, K::CommandButton, "Reset to Factory Default", OnRFD, 110, 492, 27, 135, -1, -1, 0, 0, 0, 0, nullptr, true,
     false},
    {B_DO_PROVISIONING, K::CommandButton, "Do Provisioning", OnDoProvisioning, 142, 492, 35, 135, -1, -1, 0, 0, 0, 0,
     nullptr, true, false},
    {B_CONNECT, K::CommandButton, "Connect", OnConnect, 17, 192, 24, 90, -1, -1, 0, 0, 0, 0, nullptr, false, false},
    {TB_OUTTEXT, K::TextBox, "", nullptr, 290, 32, 64, 512, -1, -1, 0, 0, 0, 0, nullptr, false, true, 0, true},
    {TB_COMMTEXT, K::TextBox, "", nullptr, 364, 32, 92, 512, -1, -1, 0, 0, 0, 0, nullptr, false, true},
    {S_COMMAND, K::String, "Command", OnCommandKey, 466, 92, 22, 452, 469, 32, 0, 0, 0, 0, nullptr, false, false},
    {N_NETWORK_ID, K::Numeric, "Network ID", OnNetworkIdKey, 133, 91, 22, 60, 136, 35, 0, 0, 65535, 0, nullptr, false, false},
    {S_YPIF_DIR, K::String, "YPIF Folder", nullptr, 214, 100, 22, 429, 217, 37, 0, 0, 0, 0, nullptr, false, true},
    {S_LOGFILE, K::String, "Log file", nullptr, 243, 100, 22, 429, 246, 37, 259, 0, 0, 0, nullptr, false, false},
    {S_JOIN_KEY, K::String, "Join Key", nullptr, 185, 100, 22, 281, 188, 35, 32, 0, 0, 0, nullptr, false, false},
    {S_DEVICE_TAG, K::String, "Device Tag", OnDeviceTagKey, 159, 100, 22, 141, 162, 35, 14, 0, 0, 0, nullptr, false, false,
     0, false, IsDeviceTagCharacter},
    {SPLITTER_2, K::Splitter, "", nullptr, 53, 24, 5, 526, -1, -1, 0, 0, 0, 0, nullptr, false, true},
    {SPLITTER, K::Splitter, "", nullptr, 276, 24, 5, 526, -1, -1, 0, 0, 0, 0, nullptr, false, true},
    {TEXTMSG, K::TextMessage, "Provisioning Data", nullptr, 108, 35, 0, 0, -1, -1, 0, 0, 0, 0, nullptr, false, true},
    {B_MORE, K::CommandButton, "Less", OnMore, 306, 552, 24, 75, -1, -1, 0, 0, 0, 0, nullptr, false, false},
    {B_TEST, K::CommandButton, "Test", OnTest, 493, 547, 24, 80, -1, -1, 0, 0, 0, 0, nullptr, false, false},
    {T_SWID, K::TextMessage, "WGD firmware version line", nullptr, 82, 110, 0, 0, -1, -1, 0, 0, 0, 0, nullptr, false,
     true},
    {TEXTMSG_2, K::TextMessage, "Device Info:", nullptr, 66, 35, 0, 0, -1, -1, 0, 0, 0, 0, nullptr, false, true},
    {T_HWID, K::TextMessage, "SN= ..., HW-Version= ..., MAC= ...", nullptr, 67, 109, 0, 0, -1, -1, 0, 0, 0, 0, nullptr,
     false, true},
    {CB_LOG2FILE, K::Checkbox, "Log to file", nullptr, 151, 403, 13, 13, 150, 419, 0, 0, 1, 1, nullptr, false, false},
    {CB_RANDKEY, K::Checkbox, "Randomize Join Key", OnRandKey, 190, 403, 13, 13, 189, 419, 0, 0, 1, 1, nullptr, false,
     false},
    // In the free stretch of the top row between Connect and Exit, clear of every control and of the device
    // lines, whatever their length; empty until a sequence waits.
    {T_WORKING, K::TextMessage, "", nullptr, 15, 300, 0, 0, -1, -1, 0, 0, 0, 0, nullptr, false, true, 20},
};

// Row by row, and the provisioning fields down their column before the buttons beside them.
constexpr int mainTabOrder[] = {N_COMMPORT,   B_CONNECT,   B_EXIT,   N_NETWORK_ID, S_DEVICE_TAG,      S_JOIN_KEY,
                                CB_RANDKEY,   CB_LOG2FILE, B_RFD,    B_DO_PROVISIONING, B_SELECT_YPIF_DIR, S_LOGFILE,
                                B_BROWS,      B_MORE,      S_COMMAND, B_SENDCMD,   B_TEST};

constexpr PanelDescription mainPanel = {
    "vt_rpr.uir", MPANEL, "Veltrona Provisioning Tool", 25, 6, 524, 643, 0xF0F0F0, B_EXIT, S_DEVICE_TAG, mainControls,
    mainTabOrder,
};

}  // namespace

// Looks up a panel by both its file name and its resource id, and a match on only one of them is
// not enough. For example, ("vt_rpr.uir", MPANEL) gives &mainPanel, while ("vt_rpr.uir", any other
// id) or any other file name gives null. The name compare is exact and case-sensitive, so
// "VT_RPR.UIR" finds nothing.
const PanelDescription *FindPanelDescription(const char *file, int resourceId)
{
    // The null test comes first and short-circuits, because strcmp on a null pointer is undefined;
    // a null file name finds no panel.
    if (file && std::strcmp(file, mainPanel.file) == 0 && resourceId == mainPanel.resourceId)
        return &mainPanel;
    // Null is the answer for anything but this one panel, so a caller has to test the result
    // before using it.
    return nullptr;
}
