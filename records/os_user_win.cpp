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
    // A protected access list with the user alone, so the file inherits nobody else's rights from its folder.
    const std::wstring sddl = OwnerOnlySddl();
    if (sddl.empty()) {
        error = "the user running the tool can not be told";
        return false;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        error = SystemMessage(GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};  // not inherited by child processes
    HANDLE file = CreateFileW(WideText(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD code = GetLastError();
    LocalFree(descriptor);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return true;
    }
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
        return true;
    error = SystemMessage(code);
    return false;
}
