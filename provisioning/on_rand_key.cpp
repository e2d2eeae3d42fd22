/*
 * Saves the control's value in app.randomKey; a nonzero value makes provisioning generate the join
 * key.
 */
#include "app/app_state.h"
#include "ui/callbacks.h"
#include "ui/uil.h"

int OnRandKey(int panel, int control, int event, void * /*callbackData*/, int /*eventData1*/, int /*eventData2*/)
{
    if (event != EVENT_COMMIT)
        return 0;
    GetCtrlVal(panel, control, &app.randomKey);
    return 0;
}
