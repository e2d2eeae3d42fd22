// Return in the provisioning fields, for a technician who types the network ID and scans the tag from the
// detector's label: the scanner types the tag and Return.
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"

int OnNetworkIdKey(int panel, int, int event, void *, int key, int)
{
    if (event != EVENT_KEYPRESS || key != VKEY_RETURN)
        return 0;
    SetActiveCtrl(panel, S_DEVICE_TAG);
    return 1;
}

int OnDeviceTagKey(int panel, int, int event, void *, int key, int)
{
    if (event != EVENT_KEYPRESS || key != VKEY_RETURN)
        return 0;
    int dimmed = 1;
    GetCtrlAttribute(panel, B_DO_PROVISIONING, ATTR_DIMMED, &dimmed);
    if (!dimmed)
        OnDoProvisioning(panel, B_DO_PROVISIONING, EVENT_COMMIT, nullptr, 0, 0);
    return 1;
}
