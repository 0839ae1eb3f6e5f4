// P lines: «P<n>,PATH-OR-PATTERN,MODE», the mode a single digit as the very last character.
// U lines: «U<n>,FOLDER-OR-PATTERN,MODE».
#include "actions/dispatch.h"
#include "actions/handlers.h"
#include "actions/pattern.h"
#include "common/file.h"
#include "common/message.h"
#include "common/state.h"
#include "resources/resource.h"
#include "ui/ui.h"

enum { STRING_ASK_DELETE = 51 };

// What a line works with, in one block made on the first P or U line: the code reaches it
// through one pointer instead of an address per use (each such address is a relocation).
struct FileWork {
    // The entry being worked on: what a line's search found, and below a U folder the path the
    // walk has reached. One buffer for a walk of any depth: each level appends its entry's name
    // and cuts it off again, so no level keeps a path of its own.
    wchar_t entryPath[PATH_CAPACITY];
    // What the last search call found; read before the walk goes deeper and overwrites it.
    WIN32_FIND_DATAW foundEntry;
    // The line's path or pattern, and how it reads. Not on the stack (no frame may take a
    // page, see CMakeLists.txt); lines are handled one at a time.
    wchar_t linePath[PATTERN_CAPACITY];
    Pattern linePattern;
};
static FileWork* work;

// False when the block cannot be had: the line then does nothing.
static bool haveFileWork()
{
    if (!work)
        work = static_cast<FileWork*>(allocBlock(sizeof(FileWork)));
    return work != 0;
}

void listRemaining(const wchar_t* path)
{
    if (dialogWindow)
        sendItemMessage(IDC_REMAINING, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path));
}

void removeFontIfLoaded(const wchar_t* path)
{
    if (endsWithNoCase(path, L".ttf")) {
        RemoveFontResourceW(path);
        SendMessageW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    }
}

void removeFile(const wchar_t* path, int mode, DWORD attributes)
{
    // `attributes` are what the search found, or the lookup of a name without search
    // characters: the file exists. Asking again would cost a round trip to the file system.
    if (!markHandled(path))
        return;
    if (mode == REMOVE_ASK) {
        if (showMessage(MSG_ASK, logString(STRING_ASK_DELETE), path) != IDYES)
            return;
        mode = REMOVE_DELETE;
    }
    if (mode == REMOVE_DELETE) {
        const wchar_t* target = systemPath(path);
        // Only a read-only attribute stands in the way of a deletion: a file without one is
        // deleted as it is, with no attribute call before.
        bool cleared = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
        if (cleared)
            SetFileAttributesW(target, FILE_ATTRIBUTE_NORMAL);
        removeFontIfLoaded(path);
        bool deleted = DeleteFileW(target) != 0;
        if (!deleted && !cleared && GetLastError() == ERROR_ACCESS_DENIED) {
            // Made read-only since the walk saw it.
            SetFileAttributesW(target, FILE_ATTRIBUTE_NORMAL);
            deleted = DeleteFileW(target) != 0;
        }
        if (!deleted)
            mode = REMOVE_LIST;
    }
    if (mode == REMOVE_LIST)
        listRemaining(path);
}

static bool isDotEntry(const wchar_t* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

static void removeEntry(DWORD attributes, bool recursive, int mode);

// Searches for the pattern in entryPath: its first entry goes to foundEntry. INVALID_HANDLE_VALUE
// when nothing is found.
static HANDLE startSearch()
{
    return FindFirstFileW(systemPath(work->entryPath), &work->foundEntry);
}

// The search's next entry to foundEntry; after the last one the search is closed: false.
static bool nextEntry(HANDLE found)
{
    if (FindNextFileW(found, &work->foundEntry))
        return true;
    FindClose(found);
    return false;
}

// Walks the folder whose path is the first `length` characters of entryPath: every entry below
// it goes by the mode, folders first emptied. entryPath is that folder again afterwards.
static void walkFolder(unsigned length, int mode)
{
    if (!appendText(work->entryPath, PATH_CAPACITY, L"\\*.*"))
        return;
    HANDLE found = startSearch();
    work->entryPath[length] = 0;
    if (found == INVALID_HANDLE_VALUE)
        return;
    do {
        DWORD attributes = work->foundEntry.dwFileAttributes;
        // An entry whose path would not fit is left: a cut path names another file.
        if (!isDotEntry(work->foundEntry.cFileName) && joinPath(work->entryPath, PATH_CAPACITY, work->entryPath, work->foundEntry.cFileName))
            removeEntry(attributes, true, mode);
        work->entryPath[length] = 0;
    } while (nextEntry(found));
}

// The entry named in entryPath: a file is removed by the mode, a folder walked and removed.
static void removeEntry(DWORD attributes, bool recursive, int mode)
{
    advanceProgress(true);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (!recursive)
            return;
        // A junction or directory link is never entered: what lies behind it belongs to
        // someone else. Only the link itself may go.
        bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (!link && mode != TREE_EMPTY_FOLDERS_ONLY)
            walkFolder(textLength(work->entryPath), mode);
        RemoveDirectoryW(systemPath(work->entryPath));  // fails harmlessly while not empty
    } else if (!recursive) {
        removeFile(work->entryPath, mode, attributes);
    } else if (mode == TREE_LIST_FILES) {
        removeFile(work->entryPath, REMOVE_LIST, attributes);
    } else if (mode == TREE_DELETE_FILES) {
        removeFile(work->entryPath, REMOVE_DELETE, attributes);
    }
}

// The full path of an entry the search for `path` found, into entryPath. A pattern without a
// folder was searched for in the current directory, of its own drive when it starts with one
// («R:name»), and its entries are named there too: joined to an empty folder they would name
// the root of the drive instead, and without their drive a file of our own current directory:
// files the log never named. False when the path does not fit: a cut path would name another
// file.
static bool nameEntry(const Pattern& pattern, const wchar_t* path, const wchar_t* name)
{
    unsigned drive = !pattern.directory[0] && path[0] && path[1] == ':' ? 2 : 0;
    return pattern.directory[0] ? joinPath(work->entryPath, PATH_CAPACITY, pattern.directory, name)
                                : copyTextRange(work->entryPath, PATH_CAPACITY, path, drive) &&
                                      appendText(work->entryPath, PATH_CAPACITY, name);
}

// A name the file system can only find as itself: no search characters, nothing that could
// be a short name («README~1.TXT») or that the system trims (a trailing dot or blank, «..»),
// no drive or stream colon.
// Such a name is looked up directly, one call instead of a directory search.
static bool plainName(const wchar_t* name)
{
    if (!name[0])
        return false;
    const wchar_t* last = name;
    for (const wchar_t* p = name; *p; ++p) {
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
static bool deleteAtOnce(const wchar_t* path)
{
    if (endsWithNoCase(path, L".ttf") || isHandled(path) || !DeleteFileW(systemPath(path)))
        return false;
    markHandled(path);
    return true;
}

// The entries `path` names or matches, by the mode; called once haveFileWork has made the block.
static void removeMatching(const wchar_t* path, bool recursive, int mode)
{
    if (!analysePattern(path, &work->linePattern))
        return;
    if (!work->linePattern.wildcard && plainName(work->linePattern.name)) {
        if (!nameEntry(work->linePattern, path, work->linePattern.name) ||
            (!recursive && mode == REMOVE_DELETE && deleteAtOnce(work->entryPath)))
            return;
        WIN32_FILE_ATTRIBUTE_DATA found;
        if (GetFileAttributesExW(systemPath(work->entryPath), GetFileExInfoStandard, &found))
            removeEntry(found.dwFileAttributes, recursive, mode);
        return;
    }
    if (work->linePattern.wildcard) {
        if (refusedWildcardDirectory(work->linePattern) ||
            !joinPath(work->entryPath, PATH_CAPACITY, work->linePattern.directory, L"*.*"))
            return;
    } else if (!copyText(work->entryPath, PATH_CAPACITY, path)) {
        return;
    }
    HANDLE found = startSearch();
    if (found == INVALID_HANDLE_VALUE)
        return;
    do {
        DWORD attributes = work->foundEntry.dwFileAttributes;
        if (!isDotEntry(work->foundEntry.cFileName) &&
            (!work->linePattern.wildcard || matchesPattern(work->linePattern, work->foundEntry.cFileName)) &&
            nameEntry(work->linePattern, path, work->foundEntry.cFileName))
            removeEntry(attributes, recursive, mode);
    } while (nextEntry(found));
}

void removeFiles(const wchar_t* text)
{
    unsigned length = textLength(text);
    if (length < 2)
        return;
    // The mode is the last character; the pattern is everything before its comma, however
    // many commas the path itself has.
    int mode = parseNumber(text + length - 1) & 0xff;
    if (!haveFileWork() || !copyTextRange(work->linePath, PATTERN_CAPACITY, text, length - 2))
        return;
    removeMatching(work->linePath, false, mode);
}

void removeTree(const wchar_t* text)
{
    if (!haveFileWork() || !getField(text, 0, work->linePath, PATTERN_CAPACITY))
        return;
    removeMatching(work->linePath, true, numberField(text, 1) & 0xff);
}
