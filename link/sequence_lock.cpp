#include "link/sequence_lock.h"

#include "ui/controls.h"
#include "ui/uil.h"

namespace {

bool held = false;

// What starts a sequence or changes what a running one works with. Connect is locked only once it reads
// "Connect" again, since as Close it must keep working.
constexpr int LOCKED_CONTROLS[] = {B_DO_PROVISIONING, B_RFD, B_SENDCMD, B_BROWS, B_SELECT_YPIF_DIR, N_COMMPORT};

void SetLocked(int panel, int locked)
{
    for (int control : LOCKED_CONTROLS)
        SetCtrlAttribute(panel, control, ATTR_SEQUENCE_LOCK, locked);
}

}  // namespace

SequenceLock::SequenceLock(int panel) : panel_(panel)
{
    held = true;
    SetLocked(panel_, 1);
    SetWaitCursor(1);
    // The cursor is seen only near the mouse; this is seen from the bench, and leaves the messages alone.
    SetCtrlVal(panel_, T_WORKING, "Working...");
    ProcessDrawEvents();
}

SequenceLock::~SequenceLock()
{
    SetCtrlVal(panel_, T_WORKING, "");
    SetWaitCursor(0);
    SetLocked(panel_, 0);
    SetCtrlAttribute(panel_, B_CONNECT, ATTR_SEQUENCE_LOCK, 0);
    held = false;
}

bool SequenceLock::Held()
{
    return held;
}

void SequenceLock::LockConnect(int panel)
{
    if (held)
        SetCtrlAttribute(panel, B_CONNECT, ATTR_SEQUENCE_LOCK, 1);
}
