// The folders that belong to everyone, as this machine and this user have them. Windows only:
// the rules that use them are in path_rules.cpp.
#include "common/path_rules.h"

#include <windows.h>
#include <shlobj.h>

enum { PROTECTED_PATH_CAPACITY = 1024, REGISTRY_NAME_CAPACITY = 64 };

// The shell's folders: the system's, and the known folders of the user and of all users. A
// 32-bit process gets the 32-bit Program Files and Common Files here (the same as their X86
// CSIDLs); the 64-bit ones come from the registry.
static const unsigned char SHELL_FOLDERS[] = {
    CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_SYSTEMX86, CSIDL_FONTS, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILES_COMMON,
    CSIDL_COMMON_APPDATA, CSIDL_PROFILE, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA,
    CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS,
    CSIDL_MYMUSIC, CSIDL_COMMON_MUSIC, CSIDL_MYPICTURES, CSIDL_COMMON_PICTURES,
    CSIDL_MYVIDEO, CSIDL_COMMON_VIDEO, CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU,
    CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS, CSIDL_STARTUP, CSIDL_COMMON_STARTUP,
};

// Registry names are ASCII: kept as 8-bit texts, half the bytes, and widened for each call.
static const char CURRENT_VERSION_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion";
static const char PROFILE_LIST_KEY[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

static void widen(const char* name, wchar_t* wide)
{
    while ((*wide++ = static_cast<unsigned char>(*name++)) != 0) {
    }
}

// `folder`, then `name` below it.
static void addBelow(ProtectedFolders* table, const wchar_t* folder, const char* name)
{
    wchar_t path[PROTECTED_PATH_CAPACITY];
    unsigned n = 0;
    for (; folder[n]; ++n) {
        if (n + REGISTRY_NAME_CAPACITY >= PROTECTED_PATH_CAPACITY)
            return;
        path[n] = folder[n];
    }
    path[n++] = L'\\';
    widen(name, path + n);
    addProtectedFolder(table, path);
}

// A folder named by a registry value (REG_SZ, or REG_EXPAND_SZ expanded) into `path`; true when
// it was added. Any type is asked for: before Windows 8.1 (and in Wine) RegGetValueW refuses to
// expand a value restricted to the two string types.
static bool addFromRegistry(ProtectedFolders* table, HKEY root, const wchar_t* key, const char* value,
                            wchar_t* path)
{
    wchar_t name[REGISTRY_NAME_CAPACITY];
    widen(value, name);
    DWORD size = (PROTECTED_PATH_CAPACITY - 1) * sizeof(wchar_t);
    DWORD type;
    if (RegGetValueW(root, key, name, RRF_RT_ANY, &type, path, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    path[size / sizeof(wchar_t)] = 0;
    return addProtectedFolder(table, path);
}

void fillProtectedFolders(ProtectedFolders* table)
{
    wchar_t path[PROTECTED_PATH_CAPACITY];
    for (unsigned i = 0; i < sizeof SHELL_FOLDERS; ++i) {
        // Not verified: a folder that is not there yet is still not the product's. S_FALSE
        // (no such folder) may come with its path or without one.
        path[0] = 0;
        if (FAILED(SHGetFolderPathW(0, SHELL_FOLDERS[i] | CSIDL_FLAG_DONT_VERIFY, 0, SHGFP_TYPE_CURRENT, path)))
            continue;
        addProtectedFolder(table, path);
        if (SHELL_FOLDERS[i] == CSIDL_WINDOWS) {
            // A 32-bit process reaches the 64-bit system folder as Sysnative.
            addBelow(table, path, "Sysnative");
            addBelow(table, path, "Temp");
        }
        // Downloads has no CSIDL: its place in the profile.
        if (SHELL_FOLDERS[i] == CSIDL_PROFILE)
            addBelow(table, path, "Downloads");
    }
    DWORD length = GetTempPathW(PROTECTED_PATH_CAPACITY, path);
    if (length && length < PROTECTED_PATH_CAPACITY)
        addProtectedFolder(table, path);
    wchar_t key[REGISTRY_NAME_CAPACITY];
    widen(CURRENT_VERSION_KEY, key);
    addFromRegistry(table, HKEY_LOCAL_MACHINE, key, "ProgramW6432Dir", path);
    addFromRegistry(table, HKEY_LOCAL_MACHINE, key, "CommonW6432Dir", path);
    // The Users folder, the default and the public profile, and every user's profile.
    widen(PROFILE_LIST_KEY, key);
    addFromRegistry(table, HKEY_LOCAL_MACHINE, key, "ProfilesDirectory", path);
    addFromRegistry(table, HKEY_LOCAL_MACHINE, key, "Default", path);
    if (addFromRegistry(table, HKEY_LOCAL_MACHINE, key, "Public", path))
        addBelow(table, path, "Downloads");
    HKEY profiles;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &profiles) != ERROR_SUCCESS)
        return;
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        DWORD nameSize = sizeof name / sizeof name[0];
        LONG result = RegEnumKeyExW(profiles, index, name, &nameSize, 0, 0, 0, 0);
        // A name too long for any profile's key is passed over; any other failure ends the walk.
        if (result == ERROR_SUCCESS)
            addFromRegistry(table, profiles, name, "ProfileImagePath", path);
        else if (result != ERROR_MORE_DATA)
            break;
    }
    RegCloseKey(profiles);
}
