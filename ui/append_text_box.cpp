#include "app/app_state.h"
#include "ui/callbacks.h"
#include "ui/uil.h"

// Appends one line, keeps the newest line in view, draws it and lets pending events run.
int AppendTextBox(int control, const char *text)
{
    InsertTextBoxLine(app.panelHandle, control, -1, text);

    int lines = 0;
    GetNumTextBoxLines(app.panelHandle, control, &lines);
    int visible = 0;
    GetCtrlAttribute(app.panelHandle, control, ATTR_VISIBLE_LINES, &visible);

    int firstVisible = lines + 1 < visible ? 0 : lines + 1 - visible;
    SetCtrlAttribute(app.panelHandle, control, ATTR_FIRST_VISIBLE_LINE, firstVisible);

    ProcessDrawEvents();
    return ProcessSystemEvents();
}
