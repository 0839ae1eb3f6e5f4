// The folders that belong to everyone, as this machine and this user have them. Windows only:
// the rules that use them are in path_rules.cpp.
#include "common/path_rules.h"
#include "common/text.h"
#include "common/windows_keys.h"

#include <windows.h>
#include <shlobj.h>

enum { PROTECTED_PATH_CAPACITY = 1024, REGISTRY_NAME_CAPACITY = 64, FOLDER_VALUE_NAME_CAPACITY = 32 };

// Where each folder comes from, besides a CSIDL. Each of these takes the next name of
// FOLDER_NAMES: BELOW, a folder in the last one that was not BELOW, when that one was added;
// CURRENT_VERSION and PROFILE_LIST, a value of that key of HKLM. TEMP: GetTempPathW.
enum { TEMP = 0xfb, BELOW = 0xfc, CURRENT_VERSION = 0xfd, PROFILE_LIST = 0xfe };

// The shell's folders: the system's, and the known folders of the user and of all users. A
// 32-bit process gets the 32-bit Program Files and Common Files here (the same as their X86
// CSIDLs); the 64-bit ones come from the registry. A 32-bit process reaches the 64-bit system
// folder as Sysnative; Downloads has no CSIDL: its place in the profile.
static const unsigned char FOLDER_SOURCES[] = {
    CSIDL_WINDOWS, BELOW, BELOW, CSIDL_SYSTEM, CSIDL_SYSTEMX86, CSIDL_FONTS, CSIDL_PROGRAM_FILES,
    CSIDL_PROGRAM_FILES_COMMON, CSIDL_COMMON_APPDATA, CSIDL_PROFILE, BELOW, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA,
    CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS,
    CSIDL_MYMUSIC, CSIDL_COMMON_MUSIC, CSIDL_MYPICTURES, CSIDL_COMMON_PICTURES,
    CSIDL_MYVIDEO, CSIDL_COMMON_VIDEO, CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU,
    CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS, CSIDL_STARTUP, CSIDL_COMMON_STARTUP,
    TEMP, CURRENT_VERSION, CURRENT_VERSION,
    // The Users folder, the default and the public profile; every user's profile comes after.
    PROFILE_LIST, PROFILE_LIST, PROFILE_LIST, BELOW,
};
// Registry names are ASCII: kept as 8-bit texts, half the bytes, and widened for each call; the
// name of a folder BELOW another comes with the backslash that joins them. The name after those
// of the sources is the value that names each profile's folder.
static const char FOLDER_NAMES[] = "\\Sysnative\0\\Temp\0\\Downloads\0ProgramW6432Dir\0CommonW6432Dir\0"
                                   "ProfilesDirectory\0Default\0Public\0\\Downloads\0ProfileImagePath";
// CurrentVersion is the parent of the Uninstall key, which the uninstaller holds already, and
// the profile list's key differs from it only after «Software\Microsoft\Windows».
enum {
    CURRENT_VERSION_LENGTH = sizeof UNINSTALL_KEY_TEXT - sizeof "\\Uninstall",
    WINDOWS_KEY_LENGTH = CURRENT_VERSION_LENGTH + 1 - sizeof "\\CurrentVersion",
};
static const char PROFILE_LIST_AFTER_WINDOWS[] = " NT\\CurrentVersion\\ProfileList";

// The path first, so that it is reached at short offsets from the frame, as it is most.
struct FolderBuffers {
    wchar_t path[PROTECTED_PATH_CAPACITY];
    // The key of a registry source; once the profile list is open, each profile's key name.
    wchar_t key[256];
};

// A folder named by a registry value (REG_SZ, or REG_EXPAND_SZ expanded) of the buffers' key
// into their path; the value's name is 8-bit text. Any type is asked for: before Windows 8.1
// (and in Wine) RegGetValueW refuses to expand a value restricted to the two string types.
static bool readFolderValue(HKEY root, const char* valueName, FolderBuffers* buffers)
{
    wchar_t* path = buffers->path;
    // Room for the longest name, ProfilesDirectory, and a frame small enough for one-byte offsets.
    wchar_t value[FOLDER_VALUE_NAME_CAPACITY];
    widenAscii(valueName, value);
    DWORD size = (PROTECTED_PATH_CAPACITY - 1) * sizeof(wchar_t);
    DWORD type;
    if (RegGetValueW(root, buffers->key, value, RRF_RT_ANY, &type, path, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    path[size / sizeof(wchar_t)] = 0;
    return true;
}

void fillProtectedFolders(ProtectedFolders* table)
{
    FolderBuffers buffers;
    wchar_t* path = buffers.path;
    wchar_t* key = buffers.key;
    const char* nextName = FOLDER_NAMES;
    unsigned folderEnd = 0;  // of the last folder that was not BELOW, 0 when it was not added
    for (unsigned i = 0; i < sizeof FOLDER_SOURCES; ++i) {
        unsigned source = FOLDER_SOURCES[i];
        const char* entryName = nextName;
        if (source >= BELOW) {
            while (*nextName++) {
            }
        }
        bool found;
        if (source == BELOW) {
            found = folderEnd && folderEnd + REGISTRY_NAME_CAPACITY < PROTECTED_PATH_CAPACITY;
            if (found)
                widenAscii(entryName, path + folderEnd);
        } else if (source == TEMP) {
            DWORD length = GetTempPathW(PROTECTED_PATH_CAPACITY, path);
            found = length && length < PROTECTED_PATH_CAPACITY;
        } else if (source > TEMP) {
            widenAscii(UNINSTALL_KEY_8BIT, key);
            if (source == CURRENT_VERSION)
                key[CURRENT_VERSION_LENGTH] = 0;
            else
                widenAscii(PROFILE_LIST_AFTER_WINDOWS, key + WINDOWS_KEY_LENGTH);
            found = readFolderValue(HKEY_LOCAL_MACHINE, entryName, &buffers);
        } else {
            // Not verified: a folder that is not there yet is still not the product's. S_FALSE
            // (no such folder) may come with its path or without one.
            path[0] = 0;
            found = SUCCEEDED(SHGetFolderPathW(0, source | CSIDL_FLAG_DONT_VERIFY, 0, SHGFP_TYPE_CURRENT, path));
        }
        bool added = found && addProtectedFolder(table, path);
        if (source != BELOW) {
            folderEnd = 0;
            if (added)
                while (path[folderEnd])
                    ++folderEnd;
        }
    }
    // The last registry source was PROFILE_LIST: `key` names the profile list. Opened only to
    // list the profiles' keys and read a value of each.
    HKEY profiles;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, &profiles) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        DWORD nameSize = sizeof buffers.key / sizeof buffers.key[0];
        LONG result = RegEnumKeyExW(profiles, index, key, &nameSize, 0, 0, 0, 0);
        // A name too long for any profile's key is passed over; any other failure ends the walk.
        if (result == ERROR_SUCCESS) {
            if (readFolderValue(profiles, nextName, &buffers))
                addProtectedFolder(table, path);
        } else if (result != ERROR_MORE_DATA) {
            break;
        }
    }
    RegCloseKey(profiles);
}
