/*
 * Creates new files under an access list that lets in only the user the process runs as.
 * CreateOwnerOnly gets the list text from OwnerOnlySddl, which builds it from the SID that
 * CurrentUserSidText reads from the process token. When the SID cannot be read, the text is empty
 * and the creation fails instead of making a file with the folder's list.
 */
#include "app/owner_only_win.h"

#include <sddl.h>

#include <memory>

std::wstring CurrentUserSidText()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    // This first call only learns how many bytes the TokenUser data needs; a size of 0 skips the
    // second call and leaves the SID empty.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size ? size : 1]);
    std::wstring sid;
    wchar_t *text = nullptr;
    if (size && GetTokenInformation(token, TokenUser, buffer.get(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.get())->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

std::wstring OwnerOnlySddl()
{
    const std::wstring sid = CurrentUserSidText();
    return sid.empty() ? std::wstring() : L"D:P(A;;FA;;;" + sid + L")";
}

HANDLE CreateOwnerOnly(const wchar_t *path, DWORD access)
{
    const std::wstring sddl = OwnerOnlySddl();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (sddl.empty() ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return INVALID_HANDLE_VALUE;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};  // not inherited by child processes
    // CREATE_NEW fails on a name already taken, so a caller trying names gets ERROR_FILE_EXISTS;
    // share mode 0 keeps other openers out while the handle is held.
    HANDLE file = CreateFileW(path, access, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // LocalFree may change the last error, so CreateFileW's code is kept and set again for the
    // caller.
    const DWORD code = GetLastError();
    LocalFree(descriptor);
    SetLastError(code);
    return file;
}
