#include "cli/terminal.h"

#include <windows.h>

int TerminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

// A console window that changes size is seen at the next redraw, which reads the width again.
void WatchTerminalResize() {}

bool TerminalResized()
{
    return false;
}
