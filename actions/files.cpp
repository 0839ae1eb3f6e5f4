// P lines: «P<n>,PATH-OR-PATTERN,MODE», the mode a single digit as the very last character.
// U lines: «U<n>,FOLDER-OR-PATTERN,MODE».
#include "actions/handlers.h"
#include "actions/pattern.h"
#include "common/file.h"
#include "common/message.h"
#include "common/state.h"
#include "resources/resource.h"

enum { STRING_ASK_DELETE = 51 };

void listRemaining(const char* path)
{
    if (dialogWindow)
        SendMessageA(GetDlgItem(dialogWindow, IDC_REMAINING), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path));
}

void removeFontIfLoaded(const char* path)
{
    if (endsWithNoCase(path, ".ttf")) {
        RemoveFontResourceA(path);
        SendMessageA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    }
}

void removeFile(const char* path, int mode, DWORD attributes)
{
    // `attributes` are what the search found, or the lookup of a name without search
    // characters: the file exists. Asking again would cost a round trip to the file system.
    if (!markHandled(path))
        return;
    if (mode == REMOVE_ASK) {
        if (showMessage(MSG_ASK, lookupString(installLog.stringTable, STRING_ASK_DELETE), path) != IDYES)
            return;
        mode = REMOVE_DELETE;
    }
    if (mode == REMOVE_DELETE) {
        // Only a read-only attribute stands in the way of a deletion: a file without one is
        // deleted as it is, with no attribute call before.
        bool cleared = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
        if (cleared)
            SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
        removeFontIfLoaded(path);
        bool deleted = DeleteFileA(path) != 0;
        if (!deleted && !cleared && GetLastError() == ERROR_ACCESS_DENIED) {
            // Made read-only since the walk saw it.
            SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
            deleted = DeleteFileA(path) != 0;
        }
        if (!deleted)
            mode = REMOVE_LIST;
    }
    if (mode == REMOVE_LIST)
        listRemaining(path);
}

static bool isDotEntry(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// The full path of an entry the search found under `path`. A pattern without a folder was
// searched for in the current directory, of its own drive when it starts with one
// («R:name»), and its entries are named there too: joined to an empty folder they would name
// the root of the drive instead, and without their drive a file of our own current directory:
// files the log never named. False when the path does not fit: a cut path would name another
// file.
static bool entryPath(char* full, const Pattern& pattern, const char* path, const char* name)
{
    unsigned drive = !pattern.directory[0] && path[0] && path[1] == ':' ? 2 : 0;
    return pattern.directory[0] ? joinPath(full, PATTERN_CAPACITY, pattern.directory, name)
                                : copyTextRange(full, PATTERN_CAPACITY, path, drive) &&
                                      appendText(full, PATTERN_CAPACITY, name);
}

// One entry the search found: a file is removed by the mode, a folder entered and removed.
static void removeEntry(const Pattern& pattern, const char* path, const char* name, DWORD attributes,
                        bool recursive, int mode)
{
    char full[PATTERN_CAPACITY];
    if (!entryPath(full, pattern, path, name))
        return;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (!recursive || isDotEntry(name))
            return;
        // A junction or directory link is never entered: what lies behind it belongs to
        // someone else. Only the link itself may go.
        bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        char inside[PATTERN_CAPACITY];
        if (!link && mode != TREE_EMPTY_FOLDERS_ONLY && joinPath(inside, sizeof inside, full, "\\*.*"))
            removeMatching(inside, recursive, mode);
        RemoveDirectoryA(full);  // fails harmlessly while the folder is not empty
    } else if (!recursive) {
        removeFile(full, mode, attributes);
    } else if (mode == TREE_LIST_FILES) {
        removeFile(full, REMOVE_LIST, attributes);
    } else if (mode == TREE_DELETE_FILES) {
        removeFile(full, REMOVE_DELETE, attributes);
    }
}

// A name the file system can only find as itself: no search characters, nothing that could
// be a short name («README~1.TXT») or that the system trims (a trailing dot or blank, «..»),
// no drive or stream colon.
// Such a name is looked up directly, one call instead of a directory search.
static bool plainName(const char* name)
{
    if (!name[0])
        return false;
    const char* last = name;
    for (const char* p = name; *p; ++p) {
        if (*p == '*' || *p == '?' || *p == '~' || *p == ':')
            return false;
        last = p;
    }
    return *last != '.' && *last != ' ';
}

// A P line's file to delete, tried without asking for its attributes first: for an ordinary
// file that is one file-system call instead of two. Whatever the deletion alone cannot settle
// (a path already handled, a font, a read-only file, a folder, no such file) is left to the
// caller's full way: false, nothing changed.
static bool deleteAtOnce(const char* path)
{
    if (endsWithNoCase(path, ".ttf") || isHandled(path) || !DeleteFileA(path))
        return false;
    markHandled(path);
    return true;
}

void removeMatching(const char* path, bool recursive, int mode)
{
    Pattern pattern;
    if (!analysePattern(path, &pattern))
        return;
    if (!pattern.wildcard && plainName(pattern.name)) {
        char full[PATTERN_CAPACITY];
        if (!recursive && mode == REMOVE_DELETE && entryPath(full, pattern, path, pattern.name) &&
            deleteAtOnce(full))
            return;
        WIN32_FILE_ATTRIBUTE_DATA found;
        if (GetFileAttributesExA(path, GetFileExInfoStandard, &found))
            removeEntry(pattern, path, pattern.name, found.dwFileAttributes, recursive, mode);
        return;
    }
    char search[PATTERN_CAPACITY];
    if (pattern.wildcard) {
        if (refusedWildcardDirectory(pattern) ||
            !joinPath(search, sizeof search, pattern.directory, "*.*"))
            return;
    } else if (!copyText(search, sizeof search, path)) {
        return;
    }
    WIN32_FIND_DATAA entry;
    HANDLE found = FindFirstFileA(search, &entry);
    if (found == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!pattern.wildcard || matchesPattern(pattern, entry.cFileName))
            removeEntry(pattern, path, entry.cFileName, entry.dwFileAttributes, recursive, mode);
    } while (FindNextFileA(found, &entry));
    FindClose(found);
}

void removeFiles(const char* text)
{
    unsigned length = textLength(text);
    if (length < 2)
        return;
    // The mode is the last character; the pattern is everything before its comma, however
    // many commas the path itself has.
    int mode = parseNumber(text + length - 1) & 0xff;
    char pattern[PATTERN_CAPACITY];
    if (!copyTextRange(pattern, sizeof pattern, text, length - 2))
        return;
    removeMatching(pattern, false, mode);
}

void removeTree(const char* text)
{
    char pattern[PATTERN_CAPACITY];
    if (!getField(text, 0, pattern, sizeof pattern))
        return;
    TextSpan mode = findField(text, 1);
    removeMatching(pattern, true, parseNumber(mode.start) & 0xff);
}
