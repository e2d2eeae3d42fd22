#include "app/command_line.h"
#include "app/wide_text_win.h"

#include <windows.h>

#include <shellapi.h>

std::vector<std::string> CommandLineArguments(int argc, char *argv[])
{
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(Utf8Text(wide[i]));
    LocalFree(wide);
    return arguments;
}

void ConsoleSpeaksUtf8()
{
    // The tool's texts are UTF-8; a console in an OEM code page would show its paths' letters wrongly.
    SetConsoleOutputCP(CP_UTF8);
}
