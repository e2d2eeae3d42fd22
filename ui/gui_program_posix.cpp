#include "ui/gui_program.h"

// Qt's plugins come with the system's Qt packages, and a terminal shows standard error.
bool GuiProgramCanStart(const char *)
{
    return true;
}

void SendDiagnosticsToHomeLog() {}
