// The guard rails of every path and key a line names: a path is read as Windows reads it, without
// touching the disk, and must be fully qualified; folders and keys that belong to everyone are
// never removed. Text only: no window, no file system, no registry. Capacities count characters,
// the terminating zero included.
#pragma once

// The longest path Windows can name.
enum { LONGEST_PATH = 32767 };

enum PathStatus {
    PATH_OK = 0,
    PATH_NOT_QUALIFIED,       // relative, root-relative («\x»), drive-relative («C:x», «C:»), «\\server»
    PATH_DEVICE,              // «\\.\...», «\\?\» other than «\\?\X:\» and «\\?\UNC\», CON, NUL.txt, COM1...
    PATH_STREAM,              // a colon other than the drive's: an alternate data stream
    PATH_ABOVE_ROOT,          // a «..» climbs above the drive or the share
    PATH_BAD_NAME,            // a segment of dots and blanks only, or a character no name may hold
    PATH_WILDCARD_IN_FOLDER,  // «*» or «?» before the last segment
    PATH_TOO_LONG,            // the spelling is longer than LONGEST_PATH
    PATH_DOES_NOT_FIT,        // the normalised path does not fit the caller's capacity
};

// `path` as Windows reads it, into `out` (which must not overlap it): «/» is a separator, runs of
// separators are one, «.» and «..» segments are resolved, trailing dots and blanks of a segment
// (the server's and the share's too) go, «\\?\X:\» is «X:\» and «\\?\UNC\server\share» is
// «\\server\share», the drive letter is upper case. The result is «X:\» or «X:\a\b» (no backslash
// after the last segment), or «\\server\share» or «\\server\share\a». A last segment with «*» or
// «?» is a pattern and stays as written. Anything else is refused: then `out` is empty (when
// capacity > 0) and nothing of a result is given, since a cut path names another file. The result
// is never longer than the spelling.
PathStatus normalisePath(const wchar_t* path, wchar_t* out, unsigned capacity);

// A normalised path that is a whole volume: «X:\» or «\\server\share». -1: zero-terminated.
bool isVolumeRoot(const wchar_t* path, int length = -1);
// The length of the folder that holds the last segment of a normalised path: «C:\a\b» gives 4
// («C:\a»), «C:\a» 3 («C:\»), «\\s\h\a» 5 («\\s\h»); a volume root has no folder: 0.
unsigned folderLength(const wchar_t* path);

// The folders that belong to everyone, normalised. Filled by the caller (fillProtectedFolders on
// Windows); zero-filled is an empty table. About 66 KB: a zero-filled global, not a local.
enum { PROTECTED_FOLDER_CAPACITY = 512, PROTECTED_TEXT_CAPACITY = 32768 };
struct ProtectedFolders {
    int count;
    unsigned textUsed;
    unsigned starts[PROTECTED_FOLDER_CAPACITY];   // of each folder in text
    unsigned lengths[PROTECTED_FOLDER_CAPACITY];
    wchar_t text[PROTECTED_TEXT_CAPACITY];        // the folders, each zero-terminated
};
// Adds `folder`, in any spelling, as its normalised form; a folder already there is kept once.
// False when it is refused by normalisePath or the table is full.
bool addProtectedFolder(ProtectedFolders* table, const wchar_t* folder);
// A normalised folder that is a volume root or one of the table's (ignoring case): what a
// wildcard P line may not empty. -1: zero-terminated.
bool isProtectedFolder(const ProtectedFolders* table, const wchar_t* folder, int length = -1);
// The same, or a folder that holds one of them («C:\Users» holds «C:\Users\Ann»): what a U line
// may not remove, and where removing emptied parent folders stops.
bool holdsProtectedFolder(const ProtectedFolders* table, const wchar_t* folder, int length = -1);
// Windows only (protected_folders.cpp): the drive roots go by rule; this adds the Windows,
// system (also SysWOW64 and Sysnative), Temp, Program Files and Common Files folders (both
// views), ProgramData, the Users folder, every profile, and the known shell folders of the user
// and of all users. An entry that does not fit is left out.
void fillProtectedFolders(ProtectedFolders* table);

// A J line's key path as the registry reads it, into `out` (which may be `key` itself): runs of
// backslashes are one, none at either end. False, with `out` empty, when it does not fit.
bool normaliseKeyPath(const wchar_t* key, wchar_t* out, unsigned capacity);

// The roots of a J line.
enum { ROOT_CLASSES = 0, ROOT_CURRENT_USER = 1, ROOT_LOCAL_MACHINE = 2, ROOT_USERS = 3 };
// A key that belongs to everyone, which no J line deletes or empties: the root itself; the keys
// right below HKCU and HKLM (Software, System, Control Panel, Environment, ...); each user's key
// right below HKU and the keys right below it, the rest of a user's key judged as under HKCU
// (and a user's «..._Classes» key as HKCR); below a hive: Software\Classes, Software\Microsoft,
// ...\Windows, ...\Windows\CurrentVersion and its Run, RunOnce, RunOnceEx, RunServices,
// RunServicesOnce, Uninstall, App Paths and SharedDLLs keys, all of these also under
// Software\Wow6432Node, which is protected itself; System\CurrentControlSet and the keys right below
// it; in HKCR and every Software\Classes, and in their Wow6432Node: CLSID, Interface, TypeLib,
// AppID, «*», Directory, Folder and Drive. Ignores case, and repeated, leading and trailing
// backslashes. Whatever holds a protected key is protected, so deleting any other key as a tree
// never reaches one; a product's own keys below them are not protected. An unknown root is.
bool isProtectedKey(int root, const wchar_t* key);
