// vt_smoke: runs the tool's Windows platform code once, outside the window, and says what it saw:
// the serial ports in the registry, COM device names, the home folder, renames, the settings file,
// the log file services, a join key, a log record and the YPIF library beside this program.
// Exits with 1 when any of them behaves otherwise than the tool relies on.
#include "app/app_init.h"
#include "app/app_state.h"
#include "app/fixed_text.h"
#include "app/inifile.h"
#include "app/utility.h"
#include "link/port_names.h"
#include "link/registry.h"
#include "link/rs232_platform.h"
#include "provisioning/fmtio.h"
#include "provisioning/join_key.h"
#include "provisioning/log_records.h"
#include "provisioning/random_key.h"
#include "provisioning/ypif_export.h"
#include "provisioning/ypif_library.h"

#include "app/owner_only_win.h"
#include "app/wide_text_win.h"
#include "line/utf8_path.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

// Counts every failed Check over the whole run; main turns a nonzero count into exit code 1.
int failures = 0;

// Prints a fixed-width tag before each description, so passes and failures line up in the output;
// only failures raise the count.
void Check(bool ok, const char *what)
{
    std::printf("%s %s\n", ok ? "ok    " : "FAILED", what);
    if (!ok)
        ++failures;
}

// Reads the whole file as raw bytes, with no line-end translation. A missing or unreadable file
// gives an empty string rather than an error, so a comparison against expected text then fails.
std::string ReadBytes(const std::string &path)
{
    std::ifstream in(Utf8Path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, and the file
// is complete before the next line reads or renames it.
void WriteBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(Utf8Path(path), std::ios::binary) << bytes;
}

// Any attribute result other than INVALID_FILE_ATTRIBUTES counts as present, so a folder passes
// too.
bool Exists(const std::string &path)
{
    return GetFileAttributesW(WideText(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The access list of `path` as read back: it lets in this user (full access) and nobody else but the system
// itself, which Windows lets in anyway. Says what it found, so a run shows what the system keeps.
bool OwnerOnly(const std::string &path)
{
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(WideText(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &list, nullptr, &descriptor) != ERROR_SUCCESS) {
        std::printf("access list of %s: can not be read\n", path.c_str());
        return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // The control bits are read only to print whether the list is protected, that is, whether it
    // does not inherit from the parent folder.
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    wchar_t *text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                         &text, nullptr);
    PSID user = nullptr;
    PSID system = nullptr;
    const std::wstring sid = CurrentUserSidText();
    bool userIn = false;
    bool othersIn = list == nullptr;  // no list at all lets everybody in
    // If the user's SID text is empty or either conversion fails, the loop is skipped, userIn
    // stays false and the file is judged not owner-only. "SY" is the SDDL alias for the local
    // system account.
    if (!sid.empty() && ConvertStringSidToSidW(sid.c_str(), &user) && ConvertStringSidToSidW(L"SY", &system)) {
        for (DWORD i = 0; list && i < list->AceCount; ++i) {
            void *entry = nullptr;
            if (!GetAce(list, i, &entry))
                continue;
            auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(entry);
            // Deny entries and every other entry type are skipped, so they neither satisfy the
            // check nor spoil it.
            if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
                continue;
            PSID who = reinterpret_cast<PSID>(&allowed->SidStart);
            // The user counts as let in only through an allowed entry whose mask is exactly
            // FILE_ALL_ACCESS; a narrower grant leaves userIn false.
            if (EqualSid(who, user))
                userIn = userIn || allowed->Mask == FILE_ALL_ACCESS;
            else if (!EqualSid(who, system))
                othersIn = true;
        }
    }
    std::printf("access list of %s: %s%s\n", path.c_str(), text ? Utf8Text(text).c_str() : "?",
                (control & SE_DACL_PROTECTED) ? ", protected" : "");
    LocalFree(text);
    LocalFree(user);
    LocalFree(system);
    // The access list points inside the descriptor, so it is released with the descriptor and
    // never on its own; LocalFree ignores the null pointers left by a failed conversion.
    LocalFree(descriptor);
    return userIn && !othersIn;
}

// Prints whatever the machine's serial-port registry key holds, then checks the end-of-list status
// that the port enumeration stops on.
void ListSerialCommPorts()
{
    unsigned count = 0;
    int status = RegQueryInfoOnKey(REGKEY_HKLM, SERIALCOMM_KEY, nullptr, &count, nullptr, nullptr, nullptr);
    if (status < 0) {
        std::printf("serial ports: no %s key (status %d)\n", SERIALCOMM_KEY, status);
        return;
    }
    std::printf("serial ports: %u\n", count);
    for (unsigned index = 0; index < count; ++index) {
        // Zero-filled for each entry, so the printed text ends inside the buffer even when a read
        // writes fewer bytes.
        unsigned char data[32] = {};
        unsigned size = sizeof data;
        status = RegEnumerateValue(REGKEY_HKLM, SERIALCOMM_KEY, static_cast<int>(index), nullptr, nullptr, data, &size,
                                   nullptr);
        std::printf("  %u: %s (status %d)\n", index, status < 0 ? "" : reinterpret_cast<char *>(data), status);
    }
    unsigned char data[32];
    unsigned size = sizeof data;
    // Reading one past the last index, at index == count, must give REG_ERROR_NO_MORE_ITEMS and
    // not some other failure.
    Check(RegEnumerateValue(REGKEY_HKLM, SERIALCOMM_KEY, static_cast<int>(count), nullptr, nullptr, data, &size,
                            nullptr) == REG_ERROR_NO_MORE_ITEMS,
          "registry: no value after the last one");
}

// Values of every shape the port list meets, in a scratch key of the current user.
void CheckRegistryReads()
{
    // The int form of the HKEY_CURRENT_USER handle value, which is how the wrapper's root argument
    // names the same key that RegCreateKeyExA uses below.
    constexpr int HKCU = static_cast<int>(0x80000001u);
    // The process id in the name keeps two runs at the same time out of each other's key.
    std::string subkey = "Software\\vt_zezezo smoke " + std::to_string(GetCurrentProcessId());
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        Check(false, "registry: scratch key made");
        return;
    }
    struct Value {
        const char *name;
        std::string data;  // stored as it stands, with its NUL or without
        int status;        // of a read into 32 bytes, which then hold the data and one NUL
    };
    // Worked cases for a 32-byte read: "COM3" with its NUL reads back as-is; "COM12" gets a NUL
    // added (6 bytes); 31 C's plus NUL fill the buffer exactly; 32 C's need a 33rd byte for the
    // added NUL and give REG_ERROR_MORE_DATA, as 40 do.
    const Value values[] = {
        {"\\Device\\Serial0", std::string("COM3", 5), 0},
        {"\\Device\\Serial1", "COM12", 0},
        {"\\Device\\Full", std::string(31, 'C') + '\0', 0},
        {"\\Device\\FullNoNul", std::string(32, 'C'), REG_ERROR_MORE_DATA},
        {"\\Device\\Long", std::string(40, 'C') + '\0', REG_ERROR_MORE_DATA},
    };
    for (const Value &value : values) {
        // Stored through the UTF-16 call, which keeps the bytes as given: the ANSI one may add a NUL.
        std::wstring name(value.name, value.name + std::strlen(value.name));
        // Each character is widened one to one, NULs included, so the stored size counts an
        // embedded NUL as a character.
        std::wstring data(value.data.begin(), value.data.end());
        RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(data.data()),
                       static_cast<DWORD>(data.size() * sizeof(wchar_t)));
    }
    RegCloseKey(key);

    unsigned count = 0;
    Check(RegQueryInfoOnKey(HKCU, subkey.c_str(), nullptr, &count, nullptr, nullptr, nullptr) == 0 &&
              count == std::size(values),
          "registry: number of values");
    std::map<std::string, std::pair<int, std::string>> seen;
    for (unsigned index = 0; index < count; ++index) {
        char name[64];
        unsigned nameLength = sizeof name;
        unsigned char data[32];
        // Filled with 'x' so that a read whose reported size counts a NUL it never wrote shows up
        // as a mismatch at the comparison below.
        std::memset(data, 'x', sizeof data);
        unsigned size = sizeof data;
        int status = RegEnumerateValue(HKCU, subkey.c_str(), static_cast<int>(index), name, &nameLength, data, &size,
                                       nullptr);
        // The same read without a name buffer, as the port list makes it.
        unsigned char again[32];
        unsigned againSize = sizeof again;
        int againStatus = RegEnumerateValue(HKCU, subkey.c_str(), static_cast<int>(index), nullptr, nullptr, again,
                                            &againSize, nullptr);
        Check(againStatus == status && againSize == size, "registry: a read without the value's name");
        // Keyed by the name the read returned, so the lookup below also proves the names come back
        // right; data is kept only on success, with its size bytes including the NUL.
        seen[name] = {status, status == 0 ? std::string(reinterpret_cast<char *>(data), size) : std::string()};
    }
    for (const Value &value : values) {
        auto it = seen.find(value.name);
        bool ok = it != seen.end() && it->second.first == value.status;
        if (ok && value.status == 0)
            ok = it->second.second == value.data + (value.data.back() == '\0' ? "" : std::string(1, '\0'));
        Check(ok, (std::string("registry: read of ") + value.name).c_str());
    }
    unsigned char data[32];
    unsigned size = sizeof data;
    // Both calls must give REG_ERROR_NOT_FOUND in particular, not just any negative status, for a
    // subkey that was never made.
    Check(RegQueryInfoOnKey(HKCU, (subkey + "\\none").c_str(), nullptr, &count, nullptr, nullptr, nullptr) ==
                  REG_ERROR_NOT_FOUND &&
              RegEnumerateValue(HKCU, (subkey + "\\none").c_str(), 0, nullptr, nullptr, data, &size, nullptr) ==
                  REG_ERROR_NOT_FOUND,
          "registry: a missing key");
    // A root of 5 matches no predefined key, so the call must fail before touching the registry.
    Check(RegQueryInfoOnKey(5, subkey.c_str(), nullptr, &count, nullptr, nullptr, nullptr) < 0,
          "registry: a root that is no predefined key");
    RegDeleteKeyA(HKEY_CURRENT_USER, subkey.c_str());
}

void CheckComDevicePaths()
{
    char path[16];
    Check(ComPortDevicePath(3, path, sizeof path) == 0 && std::strcmp(path, "\\\\.\\COM3") == 0, "COM3 device");
    Check(ComPortDevicePath(12, path, sizeof path) == 0 && std::strcmp(path, "\\\\.\\COM12") == 0, "COM12 device");
    // "\\.\COM3" is 8 characters, so 9 bytes hold it with its NUL; at 8 bytes the call must fail
    // rather than cut the name short.
    Check(ComPortDevicePath(3, path, 9) == 0 && ComPortDevicePath(3, path, 8) < 0, "device name fits or fails");
    Check(ComPortDevicePath(0, path, sizeof path) < 0, "no device for port 0");
}

// Why a port would not open, as the system tells it: a device held by another opener is in use, a missing
// one is not there. A file held without sharing stands in for a port another program has open.
void CheckPortOpenReasons()
{
    // A share mode of 0 makes every further open of this file fail with a sharing violation, the
    // same answer a port already open elsewhere gives.
    HANDLE held = CreateFileW(L"held-port", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const std::string busy = PortOpenReason("held-port", 0);
    std::printf("held: %s\n", busy.c_str());
    Check(held != INVALID_HANDLE_VALUE && busy == "is in use by another program", "a held port is in use");
    CloseHandle(held);
    // Once the handle is closed, the same name opens again, so no reason is reported.
    Check(PortOpenReason("held-port", 0).empty(), "a free port has no reason");
    DeleteFileW(L"held-port");
    // Only the start of the text is tested, through a prefix match with rfind at position 0, so
    // more detail may follow it.
    Check(PortOpenReason("\\\\.\\COM250", 0).rfind("is not there", 0) == 0, "a port that is not there");
}

void CheckHomeFolder()
{
    char home[PATH_SIZE];
    // Set here so the expected folder does not depend on the machine running the test.
    _putenv_s("HOMEDRIVE", "C:");
    _putenv_s("HOMEPATH", "\\Users\\tech");
    FormHomeDir(home, sizeof home);
    Check(std::strcmp(home, "C:\\Users\\tech\\Veltrona") == 0, "home folder from HOMEDRIVE and HOMEPATH");
    // HOMEDRIVE stays removed for the rest of this process.
    _putenv_s("HOMEDRIVE", "");  // an empty value removes it
    FormHomeDir(home, sizeof home);
    Check(home[0] == '\0', "no home folder without HOMEDRIVE");
}

void CheckRenames()
{
    WriteBytes("a", "first");
    WriteBytes("b", "second");
    // A refused rename must leave both files as they were: the target keeps its bytes and the
    // source is still there.
    Check(RenameFile("a", "b") == RENAME_TARGET_EXISTS && ReadBytes("b") == "second" && Exists("a"),
          "rename never replaces a file");
    Check(RenameFile("a", "c") == 0 && !Exists("a") && ReadBytes("c") == "first", "rename to a new name");
    Check(RenameFile("a", "d") == UTIL_FILE_NOT_FOUND, "rename of a missing file");
    Check(RenameReplacing("c", "b") == 0 && ReadBytes("b") == "first" && !Exists("c"), "replacing move");
    Check(CVI_DeleteFile("b") == 0 && !Exists("b"), "delete");
    char first[YPIF_TEMP_NAME_SIZE];
    char second[YPIF_TEMP_NAME_SIZE];
    // Two temporary files made one after the other must get different names and exist side by
    // side.
    Check(CreateYPIFTempFile(first) == 0 && CreateYPIFTempFile(second) == 0 && std::strcmp(first, second) != 0 &&
              Exists(first) && Exists(second),
          "export files of their own names");
    Check(OwnerOnly(first), "export file for its user alone");
    CVI_DeleteFile(first);
    CVI_DeleteFile(second);
}

// Any file matching ".vt_ini-*" in the current folder means a settings write left a temporary file
// behind; this is checked after both a successful write and a refused one.
bool NoIniTempFiles()
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(".vt_ini-*", &found);
    if (search == INVALID_HANDLE_VALUE)
        return true;
    FindClose(search);
    return false;
}

void CheckSettingsFile(const std::string &folder)
{
    std::string path = folder + "\\vt_zezezo.ini";
    IniText out = Ini_New(0);
    Ini_PutInt(out, "Settings", "CommPort", 12);
    Ini_PutString(out, "Settings", "YPIF_Dir", folder.c_str());
    // CommPort is written as 12 so the read-back below can tell a real value from the default of
    // 0.
    Check(Ini_WriteToFile(out, path.c_str()) == 0 && NoIniTempFiles(), "settings file written");
    Check(OwnerOnly(path), "settings file for its user alone");
    WriteBytes(folder + "\\plain.txt", "x");
    // A file written with no special handling must fail OwnerOnly, which shows that the owner-only
    // checks are able to fail.
    Check(!OwnerOnly(folder + "\\plain.txt"), "a file made otherwise keeps the folder's access list");
    DeleteFileW(WideText(folder + "\\plain.txt").c_str());
    std::string bytes = ReadBytes(path);
    // The file must start with the section and first key in CR LF form and hold no doubled CR, as
    // text-mode translation of an already CR LF line would give.
    Check(bytes.rfind("[Settings]\r\nCommPort = 12\r\n", 0) == 0 && bytes.find("\r\r") == std::string::npos,
          "settings file lines end in CR LF");

    IniText in = Ini_New(0);
    int port = 0;
    char dir[PATH_SIZE] = "";
    // Both getters return 1 when the key is found; the folder path must come back byte for byte,
    // backslashes included.
    Check(Ini_ReadFromFile(in, path.c_str()) == 0 && Ini_GetInt(in, "Settings", "CommPort", &port) == 1 &&
              port == 12 && Ini_GetStringIntoBuffer(in, "Settings", "YPIF_Dir", dir, sizeof dir) == 1 && folder == dir,
          "settings file read back");
    Ini_Dispose(in);

    Ini_PutInt(out, "Settings", "CommPort", 4);
    // With the read-only attribute set, the write must fail with INI_ERR_OPEN_WRITE, leave the old
    // bytes and leave no temporary file.
    SetFileAttributesW(WideText(path).c_str(), FILE_ATTRIBUTE_READONLY);
    Check(Ini_WriteToFile(out, path.c_str()) == INI_ERR_OPEN_WRITE && ReadBytes(path) == bytes && NoIniTempFiles(),
          "a read-only settings file is left alone");
    // The attribute is cleared so the next write and the final delete at the end of main can go
    // ahead.
    SetFileAttributesW(WideText(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    Check(Ini_WriteToFile(out, path.c_str()) == 0 && ReadBytes(path).find("CommPort = 4\r\n") != std::string::npos,
          "settings file replaced");
    Ini_Dispose(out);
}

void CheckLogFileServices()
{
    // Each line opens, writes and closes the file on its own, so the second open has to append
    // rather than truncate.
    for (const char *line : {"one\n", "two\n"}) {
        int handle = CVI_OpenFile("vt_zezezo.log", FMTIO_WRITE_ONLY, FMTIO_APPEND, FMTIO_TEXT);
        long written = CVI_WriteFile(handle, line, static_cast<long>(std::strlen(line)));
        Check(handle >= 0 && written == static_cast<long>(std::strlen(line)) && CVI_CloseFile(handle) == 0,
              "log record appended");
    }
    // Text mode turns each "\n" into exactly one CR LF: "one\n" becomes "one\r\n".
    Check(ReadBytes("vt_zezezo.log") == "one\r\ntwo\r\n", "log lines end in one CR LF");
    Check(OwnerOnly("vt_zezezo.log"), "log file for its user alone");
}

void CheckKeyAndRecord()
{
    char key[RANDOM_KEY_SIZE];
    char other[RANDOM_KEY_SIZE];
    bool made = GenRandomKey(key) == 0 && GenRandomKey(other) == 0;
    // Each key must be 32 lowercase hex characters, and two keys made in a row must differ.
    Check(made && IsHexJoinKey(key) && std::strspn(key, "0123456789abcdef") == 32 && std::strcmp(key, other) != 0,
          "join keys from the system's random source");
    std::printf("join key: %s\n", key);

    // The record is composed from the shared app state, so these fields are set first.
    app.provScheme = SCHEME_TAGGED;
    CopyText(app.serialNumber, "1234567");
    CopyText(app.hwVersion, "2.1");
    CopyText(app.swVersion, "WGD 3.4.5");
    CopyText(app.macAddress, "00124b0012345678");
    CopyText(app.deviceTag, "VT-01");
    CopyText(app.joinKey, key);
    char record[PROVISIONING_RECORD_SIZE];
    ComposeProvisioningRecord(record, sizeof record);
    std::printf("log record: %s", record);
    // The MAC "00124b0012345678" must appear as the NetworkID "0012:4B00:1234:5678", upper case in
    // groups of four, and the record must end in a newline so it can be appended as one log line.
    Check(std::strstr(record, "DeviceTag=VT-01, MAC,JoinKey,NetworkID=0012:4B00:1234:5678,") != nullptr &&
              record[std::strlen(record) - 1] == '\n',
          "log record composed");
}

void CheckYpifLibrary()
{
    int status = 0;
    // A null result means the library or its function was not found; the remaining checks are then
    // skipped and only this failure is counted.
    MakeYPIFFileFn make = LoadYPIFLibrary(&status);
    Check(make != nullptr, "YPIF library loaded from the program's folder");
    if (!make)
        return;
    const char record[] = "0x037a,00124b0012345678,VT-01,00112233445566778899aabbccddeeff";
    const unsigned char parameters[YPIF_PARAM_BLOCK_SIZE] = {'Y', '0', 'Y', '0'};
    unsigned char out[YPIF_OUT_AREA_SIZE] = {};
    // The record is 62 characters: sizeof counts its NUL, which is left out.
    int length = static_cast<int>(sizeof record - 1);
    status = make(YPIF_TEMP_FILE_NAME_WIDE, record, length, parameters, out);
    // The file must be the header plus the 62 record bytes, and out[0] must report that same
    // length.
    Check(status == 0 && ReadBytes(YPIF_TEMP_FILE_NAME).size() == static_cast<std::size_t>(YPIF_HEADER_SIZE + length) &&
              out[0] == YPIF_HEADER_SIZE + length,
          "YPIF file made");
    Check(OwnerOnly(YPIF_TEMP_FILE_NAME), "YPIF file made by the library for its user alone");
    // The name holds a character outside the ANSI code page, so it has to reach the file system as
    // UTF-16 intact for the file to be found under it.
    const char16_t accented[] = u"caf\u00e9.ypif";
    Check(make(accented, record, length, parameters, out) == 0 && GetFileAttributesW(L"caf\u00e9.ypif") !=
                                                                      INVALID_FILE_ATTRIBUTES,
          "YPIF file made under a name outside the code page");
    // A name that reaches into the parent folder must be refused with YPIF_BAD_ARGUMENT.
    Check(make(u"..\\x.ypif", record, length, parameters, out) == YPIF_BAD_ARGUMENT, "YPIF file only in this folder");
    DeleteFileW(L"caf\u00e9.ypif");
    CVI_DeleteFile(YPIF_TEMP_FILE_NAME);
}

}  // namespace

// The registry, device-name and home-folder checks need no folder; everything after the scratch
// folder is made uses relative names, such as "a" and "held-port", which land in that folder.
int main()
{
    ListSerialCommPorts();
    CheckRegistryReads();
    CheckComDevicePaths();
    CheckHomeFolder();

    wchar_t temp[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, temp);
    std::string folder = Utf8Text(temp, static_cast<int>(length)) + "vt_smoke_" + std::to_string(GetCurrentProcessId());
    // A length of 0 means GetTempPathW failed, and MAX_PATH or more means the path did not fit;
    // either way, or if the folder can't be made or entered, the run stops with 1.
    if (length == 0 || length >= MAX_PATH || MakeDir(folder.c_str()) != 0 || SetDir(folder.c_str()) != 0) {
        std::printf("FAILED scratch folder %s\n", folder.c_str());
        return 1;
    }
    CheckRenames();
    CheckPortOpenReasons();
    CheckSettingsFile(folder);
    CheckLogFileServices();
    CheckKeyAndRecord();
    CheckYpifLibrary();

    CVI_DeleteFile("vt_zezezo.ini");
    CVI_DeleteFile("vt_zezezo.log");
    // Leaves the scratch folder first, because a folder that is current for this process can't be
    // removed; RemoveDirectoryW succeeds only if every check deleted its files.
    SetDir(Utf8Text(temp, static_cast<int>(length)).c_str());
    RemoveDirectoryW(WideText(folder).c_str());

    std::printf("%s\n", failures ? "smoke: FAILED" : "smoke: all ok");
    // Exit code 1 if any single check failed, otherwise 0.
    return failures ? 1 : 0;
}
