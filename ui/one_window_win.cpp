#include "ui/one_window.h"

#include "app/wide_text_win.h"

#include <windows.h>

namespace {

struct WindowSearch {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK TakeVisibleWindowOf(HWND window, LPARAM context)
{
    auto *search = reinterpret_cast<WindowSearch *>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->pid || !IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr)
        return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

// The box comes first, so the running window is what stays in front when the user has read it. A program
// the user has just started may give the foreground away; Windows refuses it to others.
void SayAlreadyRunning(const char *title, qint64 pid)
{
    const std::wstring name = WideText(title);
    MessageBoxW(nullptr, (name + L" is running already: its window is brought to the front.").c_str(), name.c_str(),
                MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    if (pid <= 0)
        return;
    WindowSearch search{static_cast<DWORD>(pid), nullptr};
    EnumWindows(TakeVisibleWindowOf, reinterpret_cast<LPARAM>(&search));
    if (!search.found)
        return;
    ShowWindow(search.found, IsIconic(search.found) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(search.found);
}
