// The folders that belong to everyone, as this machine and this user have them. Windows only:
// the rules that use them are in path_rules.cpp.
#include "common/path_rules.h"

#include <windows.h>
#include <shlobj.h>

enum { FOLDER_CAPACITY = 1024 };

// The shell's folders: the system's, and the known folders of the user and of all users. A
// 32-bit process gets the 32-bit Program Files here; the 64-bit one comes from the registry.
static const unsigned char SHELL_FOLDERS[] = {
    CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_SYSTEMX86, CSIDL_FONTS,
    CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86,
    CSIDL_COMMON_APPDATA, CSIDL_PROFILE, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA,
    CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS,
    CSIDL_MYMUSIC, CSIDL_COMMON_MUSIC, CSIDL_MYPICTURES, CSIDL_COMMON_PICTURES,
    CSIDL_MYVIDEO, CSIDL_COMMON_VIDEO, CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU,
    CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS, CSIDL_STARTUP, CSIDL_COMMON_STARTUP,
};

static const wchar_t CURRENT_VERSION[] = L"Software\\Microsoft\\Windows\\CurrentVersion";
static const wchar_t PROFILE_LIST[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
// Downloads has no CSIDL; where the user moved it, this value of the user's shell folders says.
static const wchar_t USER_SHELL_FOLDERS[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
static const wchar_t DOWNLOADS[] = L"{374DE290-123F-4565-9164-39C4925E467B}";

// `folder`, then `name` below it.
static void addBelow(ProtectedFolders* table, const wchar_t* folder, const wchar_t* name)
{
    wchar_t path[FOLDER_CAPACITY];
    unsigned n = 0;
    for (; folder[n]; ++n) {
        if (n + 1 >= FOLDER_CAPACITY)
            return;
        path[n] = folder[n];
    }
    path[n++] = L'\\';
    for (; *name; ++name) {
        if (n + 1 >= FOLDER_CAPACITY)
            return;
        path[n++] = *name;
    }
    path[n] = 0;
    addProtectedFolder(table, path);
}

// A folder named by a registry value (REG_SZ, or REG_EXPAND_SZ expanded); true when it was added.
// Any type is asked for: before Windows 8.1 (and in Wine) RegGetValueW refuses to expand a value
// restricted to the two string types.
static bool addFromRegistry(ProtectedFolders* table, HKEY root, const wchar_t* key, const wchar_t* value,
                            wchar_t* path)
{
    DWORD size = (FOLDER_CAPACITY - 1) * sizeof(wchar_t);
    DWORD type;
    if (RegGetValueW(root, key, value, RRF_RT_ANY, &type, path, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    path[size / sizeof(wchar_t)] = 0;
    return addProtectedFolder(table, path);
}

void fillProtectedFolders(ProtectedFolders* table)
{
    wchar_t path[FOLDER_CAPACITY];
    for (unsigned i = 0; i < sizeof SHELL_FOLDERS; ++i) {
        // Not verified: a folder that is not there yet is still not the product's. S_FALSE
        // (no such folder) may come with its path or without one.
        path[0] = 0;
        if (FAILED(SHGetFolderPathW(0, SHELL_FOLDERS[i] | CSIDL_FLAG_DONT_VERIFY, 0, SHGFP_TYPE_CURRENT, path)))
            continue;
        addProtectedFolder(table, path);
        if (SHELL_FOLDERS[i] == CSIDL_WINDOWS) {
            // A 32-bit process reaches the 64-bit system folder as Sysnative.
            addBelow(table, path, L"Sysnative");
            addBelow(table, path, L"Temp");
        }
        if (SHELL_FOLDERS[i] == CSIDL_PROFILE)
            addBelow(table, path, L"Downloads");
    }
    DWORD length = GetTempPathW(FOLDER_CAPACITY, path);
    if (length && length < FOLDER_CAPACITY)
        addProtectedFolder(table, path);
    addFromRegistry(table, HKEY_LOCAL_MACHINE, CURRENT_VERSION, L"ProgramW6432Dir", path);
    addFromRegistry(table, HKEY_LOCAL_MACHINE, CURRENT_VERSION, L"CommonW6432Dir", path);
    addFromRegistry(table, HKEY_CURRENT_USER, USER_SHELL_FOLDERS, DOWNLOADS, path);
    // The Users folder, the default and the public profile, and every user's profile.
    addFromRegistry(table, HKEY_LOCAL_MACHINE, PROFILE_LIST, L"ProfilesDirectory", path);
    addFromRegistry(table, HKEY_LOCAL_MACHINE, PROFILE_LIST, L"Default", path);
    if (addFromRegistry(table, HKEY_LOCAL_MACHINE, PROFILE_LIST, L"Public", path))
        addBelow(table, path, L"Downloads");
    HKEY profiles;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, PROFILE_LIST, 0, KEY_READ, &profiles) != ERROR_SUCCESS)
        return;
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = sizeof name / sizeof name[0];
        LONG result = RegEnumKeyExW(profiles, index, name, &nameLength, 0, 0, 0, 0);
        // A name too long for any profile's key is passed over; any other failure ends the walk.
        if (result == ERROR_SUCCESS)
            addFromRegistry(table, profiles, name, L"ProfileImagePath", path);
        else if (result != ERROR_MORE_DATA)
            break;
    }
    RegCloseKey(profiles);
}
