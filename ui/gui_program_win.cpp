/*
 * Checks at startup that the Qt files the program needs are beside the executable, and sends Qt
 * diagnostics to a log in the home folder. GuiProgramCanStart shows an error box for the first
 * missing file. SendDiagnosticsToHomeLog sets diagnosticsPath once and installs ToDiagnosticsFile,
 * which appends each message to that file and also shows a box for a fatal one.
 */
#include "ui/gui_program.h"

#include "app/app_init.h"
#include "app/app_state.h"
#include "app/wide_text_win.h"

#include <QDateTime>
#include <QFile>
#include <QString>

#include <windows.h>

namespace {

std::wstring ProgramFolder()
{
    // 32768 wide characters is the longest path Windows allows; a result of 0 (failure) or one
    // that fills the buffer (truncation) gives an empty folder.
    wchar_t path[32768];
    DWORD n = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    if (n == 0 || n >= sizeof path / sizeof path[0])
        return {};
    std::wstring folder(path, n);
    std::size_t slash = folder.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
}

void ShowError(const std::wstring &title, const std::wstring &text)
{
    MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

QString diagnosticsPath;  // set once before QApplication, read by the handler

void ToDiagnosticsFile(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    static const char *const kinds[] = {"debug", "warning", "critical", "fatal", "info"};
    // The names follow QtMsgType's values 0 to 4; any other value is labelled as a warning.
    const QString line = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss ") +
                         QString::fromLatin1(kinds[type >= 0 && type <= 4 ? type : 1]) + ": " +
                         qFormatLogMessage(type, context, message) + "\r\n";
    // The file is opened and closed for each message, so every line is written out before a fatal
    // message ends the program.
    QFile file(diagnosticsPath);
    if (file.open(QIODevice::Append))
        file.write(line.toUtf8());
    if (type == QtFatalMsg)
        ShowError(L"VT Provisioning Tool", WideText(message.toStdString() + "\n\nMore in " +
                                                    diagnosticsPath.toStdString()));
}

}  // namespace

bool GuiProgramCanStart(const char *programName)
{
    // Every window needs the Windows platform plugin; the records need the SQLite driver.
    static const wchar_t *const needed[] = {L"platforms\\qwindows.dll", L"sqldrivers\\qsqlite.dll"};
    const std::wstring folder = ProgramFolder();
    // When the program's folder can't be found, the check is skipped and startup goes on.
    if (folder.empty())
        return true;
    for (const wchar_t *file : needed) {
        if (GetFileAttributesW((folder + L"\\" + file).c_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        ShowError(WideText(programName), std::wstring(file) + L" is missing beside " + WideText(programName) +
                                             L".exe in " + folder +
                                             L": unpack the whole zip or run the setup again.");
        // Stops at the first missing file, so the user sees only one box.
        return false;
    }
    return true;
}

void SendDiagnosticsToHomeLog()
{
    char home[PATH_SIZE] = "";
    FormHomeDir(home, sizeof home);
    if (!MakeHomeDir(home))
        return;  // Qt's own handler then, which a debugger sees
    diagnosticsPath = QString::fromStdString(HomeFilePath(home, "vt_zezezo-diagnostics.log"));
    qInstallMessageHandler(ToDiagnosticsFile);
}
