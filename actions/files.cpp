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
        SendDlgItemMessageA(dialogWindow, IDC_REMAINING, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path));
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
    // The directory walk already knows the attributes: asking again would cost a round trip to
    // the file system for every file.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !markHandled(path))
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

void removeMatching(const char* path, bool recursive, int mode)
{
    Pattern pattern;
    if (!analysePattern(path, &pattern))
        return;
    char search[PATTERN_CAPACITY];
    if (pattern.wildcard) {
        if (refusedWildcardDirectory(pattern) ||
            !joinPath(search, sizeof search, pattern.directory, "*.*"))
            return;
    } else if (!copyText(search, sizeof search, path)) {
        return;
    }
    unsigned drive = !pattern.directory[0] && path[0] && path[1] == ':' ? 2 : 0;  // «R:name»
    WIN32_FIND_DATAA entry;
    HANDLE found = FindFirstFileA(search, &entry);
    if (found == INVALID_HANDLE_VALUE)
        return;
    do {
        if (pattern.wildcard && !matchesPattern(pattern, entry.cFileName))
            continue;
        // A pattern without a folder was searched for in the current directory, of its own
        // drive when it starts with one («R:name»), and its entries are named there too: joined
        // to an empty folder they would name the root of the drive instead, and without their
        // drive a file of our own current directory: files the log never named.
        char full[PATTERN_CAPACITY];
        bool named = pattern.directory[0] ? joinPath(full, sizeof full, pattern.directory, entry.cFileName)
                                          : copyTextRange(full, sizeof full, path, drive) &&
                                                appendText(full, sizeof full, entry.cFileName);
        if (!named)
            continue;  // a cut path would name another file
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!recursive || isDotEntry(entry.cFileName))
                continue;
            // A junction or directory link is never entered: what lies behind it belongs to
            // someone else. Only the link itself may go.
            bool link = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            char inside[PATTERN_CAPACITY];
            if (!link && mode != TREE_EMPTY_FOLDERS_ONLY && joinPath(inside, sizeof inside, full, "\\*.*"))
                removeMatching(inside, recursive, mode);
            RemoveDirectoryA(full);  // fails harmlessly while the folder is not empty
        } else if (!recursive) {
            removeFile(full, mode, entry.dwFileAttributes);
        } else if (mode == TREE_LIST_FILES) {
            removeFile(full, REMOVE_LIST, entry.dwFileAttributes);
        } else if (mode == TREE_DELETE_FILES) {
            removeFile(full, REMOVE_DELETE, entry.dwFileAttributes);
        }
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
