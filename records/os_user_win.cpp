/*
 * Windows forms of the user-name and owner-only-file calls: the name comes from GetUserNameW as
 * UTF-8, the file from CreateOwnerOnly, and system error codes become text through FormatMessageW.
 */
#include "records/os_user.h"

#include "app/owner_only_win.h"
#include "app/wide_text_win.h"

#include <windows.h>

#include <lmcons.h>
#include <sddl.h>

#include <string>

namespace {

std::string SystemMessage(DWORD code)
{
    wchar_t *text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    // Trailing line breaks and periods are trimmed so callers can add their own ending; with no
    // text, the numeric code is shown.
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L'.'))
        --length;
    std::string message = length ? Utf8Text(text, static_cast<int>(length)) : "error " + std::to_string(code);
    LocalFree(text);
    return message;
}

}  // namespace

std::string OsUserName()
{
    wchar_t name[UNLEN + 1];
    DWORD size = UNLEN + 1;
    if (!GetUserNameW(name, &size) || size == 0)
        return {};
    return Utf8Text(name, static_cast<int>(size - 1));  // the size counts the final zero
}

bool CreateOwnerOnlyFile(const std::string &path, std::string &error)
{
    HANDLE file = CreateOwnerOnly(WideText(path).c_str(), GENERIC_READ | GENERIC_WRITE);
    // Taken straight after the call, before CloseHandle can change it.
    const DWORD code = GetLastError();
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return true;
    }
    // An existing file counts as success and is not altered.
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
        return true;
    error = code == ERROR_INVALID_SECURITY_DESCR ? "the user running the tool can not be told" : SystemMessage(code);
    return false;
}
