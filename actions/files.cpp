// P lines: «P<n>,PATH-OR-PATTERN,MODE», the mode a single digit as the very last character.
// U lines: «U<n>,FOLDER-OR-PATTERN,MODE».
#include <stddef.h>

#include "actions/dispatch.h"
#include "actions/handlers.h"
#include "actions/pattern.h"
#include "common/file.h"
#include "common/message.h"
#include "common/outcome.h"
#include "common/path_rules.h"
#include "common/report.h"
#include "common/state.h"
#include "startup/startup.h"
#include "resources/resource.h"
#include "ui/ui.h"

enum { STRING_ASK_DELETE = 51 };

// What a line works with, in one module buffer.
struct FileWork {
    // The entry being worked on: what a line's search found, and below a U folder the path the
    // walk has reached. One buffer for a walk of any depth: each level appends its entry's name
    // and cuts it off again, so no level keeps a path of its own.
    wchar_t entryPath[PATH_CAPACITY];
    // What the last search call found; read before the walk goes deeper and overwrites it.
    WIN32_FIND_DATAW foundEntry;
    // The line's path or pattern as Windows reads it (readPath), and how it reads. Not on the
    // stack (no frame may take a page, see CMakeLists.txt); lines are handled one at a time.
    wchar_t linePath[PATTERN_CAPACITY];
    Pattern linePattern;
    // The line's kind (a U line's walk is recursive) and mode, the same for every entry it reaches.
    bool recursive;
    int mode;
};
static FileWork fileWork;

// Filled on the first line that needs it; each search for a folder of Windows costs a round trip.
static ProtectedFolders protectedTable;

const ProtectedFolders* protectedFolders()
{
    if (!protectedTable.count)
        fillProtectedFolders(&protectedTable);
    return &protectedTable;
}

bool hasEither(const wchar_t* text, wchar_t one, wchar_t other)
{
    for (; *text; ++text) {
        if (*text == one || *text == other)
            return true;
    }
    return false;
}

static bool hasSearchCharacter(const wchar_t* name)
{
    return hasEither(name, '*', '?');
}

// readPath with the module's `fileWork` as a parameter (OUTSIDE_IPA).
OUTSIDE_IPA IN_REGISTERS static wchar_t* readPathWith(FileWork& work, const wchar_t* spelling)
{
    if (normalisePath(spelling, work.linePath, PATTERN_CAPACITY) != PATH_OK)
        return 0;
    // Short names («PROGRA~1») are expanded where the path exists, so that a protected folder is
    // known in any spelling and a file is handled once. Of a pattern only its folder: the
    // system's expansion knows nothing of wildcards. Only a path with a «~» can hold a short name
    // the system made, and only such a path is expanded: the expansion looks up every folder of
    // the path, which for one P line per file costs more than the deletion. A path as Windows
    // reads it has search characters in its last component alone (PATH_WILDCARD_IN_FOLDER).
    wchar_t* path = work.linePath;
    unsigned length = hasSearchCharacter(path) ? folderLength(path) : textLength(path);
    wchar_t cut = path[length];
    path[length] = 0;
    DWORD expanded = hasEither(path, '~', '~') ? GetLongPathNameW(systemPath(path), work.entryPath, PATTERN_CAPACITY) : 0;
    path[length] = cut;
    // The long form of a long path comes back with its «\\?\»: read once more.
    if (expanded && expanded < PATTERN_CAPACITY && appendText(work.entryPath, PATTERN_CAPACITY, path + length) &&
        normalisePath(work.entryPath, path, PATTERN_CAPACITY) != PATH_OK)
        return 0;
    return path;
}

wchar_t* readPath(const wchar_t* spelling)
{
    return readPathWith(fileWork, spelling);
}

void listRemaining(const wchar_t* path)
{
    if (dialogWindow)
        sendItemMessage(IDC_REMAINING, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path));
}

// A TrueType font file is taken out of the font table before it is deleted.
static void removeFontIfLoaded(const wchar_t* path)
{
    if (endsWithNoCase(path, L".ttf")) {
        RemoveFontResourceW(path);
        SendMessageW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    }
}

bool deleteExistingFile(const wchar_t* path, DWORD attributes)
{
    const wchar_t* target = systemPath(path);
    removeFontIfLoaded(path);
    // Only a read-only attribute stands in the way of a deletion: a file without one is
    // deleted as it is, with no attribute call before.
    bool clear = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    for (;;) {
        if (clear)
            SetFileAttributesW(target, FILE_ATTRIBUTE_NORMAL);
        if (DeleteFileW(target))
            return true;
        // Tried once more when it was made read-only since the walk saw it.
        if (clear || GetLastError() != ERROR_ACCESS_DENIED)
            return false;
        clear = true;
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
        if (deleteExistingFile(path, attributes)) {
            reportRemoved();
            return;
        }
        if (keptByFirstStage(path))
            return;
        noteLeft(path, GetLastError());
        mode = REMOVE_LIST;
    }
    if (mode == REMOVE_LIST)
        listRemaining(path);
}

// Every entry of a folder, with the backslash that appends it to the folder's path.
static const wchar_t ALL_ENTRIES[] = L"\\*.*";

static bool isDotEntry(const wchar_t* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

static void removeEntry(FileWork& work);

// Searches for the pattern in entryPath: its first entry goes to foundEntry. INVALID_HANDLE_VALUE
// when nothing is found.
static HANDLE startSearch(FileWork& work)
{
    return FindFirstFileW(systemPath(work.entryPath), &work.foundEntry);
}

// The search's next entry to foundEntry; after the last one the search is closed: false.
static bool nextEntry(FileWork& work, HANDLE found)
{
    if (FindNextFileW(found, &work.foundEntry))
        return true;
    FindClose(found);
    return false;
}

// Searches for the pattern in entryPath and removes by the line's mode what it finds in `folder`, the
// first `length` characters of entryPath when that is the folder: «.» and «..» never, and with
// `filter` only the names that match the line's wildcard pattern. entryPath is cut to `length`
// characters after each entry.
static void removeFound(FileWork& work, unsigned length, bool filter, const wchar_t* folder)
{
    HANDLE found = startSearch(work);
    work.entryPath[length] = 0;
    if (found == INVALID_HANDLE_VALUE)
        return;
    do {
        // An entry whose path would not fit is left: a cut path names another file.
        if (!isDotEntry(work.foundEntry.cFileName) &&
            (!filter || matchesPattern(work.linePattern, work.foundEntry.cFileName)) &&
            joinPath(work.entryPath, PATH_CAPACITY, folder, work.foundEntry.cFileName))
            removeEntry(work);
        work.entryPath[length] = 0;
    } while (nextEntry(work, found));
}

// Walks the folder whose path is the first `length` characters of entryPath: every entry below
// it goes by the line's mode, folders first emptied. entryPath is that folder again afterwards.
static void walkFolder(FileWork& work, unsigned length)
{
    if (appendText(work.entryPath, PATH_CAPACITY, ALL_ENTRIES))
        removeFound(work, length, false, work.entryPath);
}

// The entry named in entryPath, whose attributes foundEntry holds: a file is removed by the
// line's mode, a folder walked and removed.
static void removeEntry(FileWork& work)
{
    DWORD attributes = work.foundEntry.dwFileAttributes;
    bool recursive = work.recursive;
    int mode = work.mode;
    advanceProgress(true);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (!recursive)
            return;
        // A junction or directory link is never entered: what lies behind it belongs to
        // someone else. Only the link itself may go.
        bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (!link && mode != TREE_EMPTY_FOLDERS_ONLY)
            walkFolder(work, textLength(work.entryPath));
        if (RemoveDirectoryW(systemPath(work.entryPath)))
            reportRemoved();
        else
            noteFolderLeft(work.entryPath);
    } else {
        // A U line's files are listed or deleted by its mode; with any other mode they stay.
        if (recursive) {
            static const signed char fileModes[] = {REMOVE_LIST, REMOVE_DELETE};  // by TREE_LIST_FILES, TREE_DELETE_FILES
            mode = static_cast<unsigned>(mode) <= TREE_DELETE_FILES ? fileModes[mode] : -1;
        }
        if (mode >= 0)
            removeFile(work.entryPath, mode, attributes);
    }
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
    reportRemoved();
    return true;
}

// A P or U line's path or pattern as written into entryPath, and its mode and kind into the
// file work; false when the line does nothing.
static bool readLine(FileWork& work, const wchar_t* text, bool recursive)
{
    int mode;
    if (recursive) {
        if (!getField(text, 0, work.entryPath, PATTERN_CAPACITY))
            return false;
        mode = numberField(text, 1);
    } else {
        // The mode is the last character; the pattern is everything before its comma, however
        // many commas the path itself has. A text of fewer than two characters has neither: its
        // pattern's length wraps round to more than any capacity.
        unsigned length = textLength(text);
        if (!copyTextRange(work.entryPath, PATTERN_CAPACITY, text, length - 2))
            return false;
        mode = parseNumber(text + length - 1);
    }
    work.recursive = recursive;
    work.mode = mode & 0xff;
    return true;
}

// The entries a P line's path (a U line's, `recursive`) names or matches, by its mode. The
// module's `fileWork` comes as a parameter (OUTSIDE_IPA).
OUTSIDE_IPA IN_REGISTERS static void removeMatching(FileWork& work, const wchar_t* text, bool recursive)
{
    if (!readLine(work, text, recursive))
        return;
    int mode = work.mode;
    const wchar_t* path = readPathWith(work, work.entryPath);
    Pattern& pattern = work.linePattern;
    if (!path || !analysePattern(path, &pattern))
        return;
    // A pattern is never searched in a folder that belongs to everyone, and no U line removes
    // such a folder or one that holds one.
    bool search = hasSearchCharacter(pattern.name);
    if (recursive || search) {
        const wchar_t* folder = search ? pattern.directory : path;
        if (recursive ? holdsProtectedFolder(protectedFolders(), folder) : isProtectedFolder(protectedFolders(), folder))
            return;
    }
    // A name without search characters is looked up directly, one call instead of a directory
    // search: as readPath gives it, it has nothing the system would trim or take for a stream,
    // and the short name of an existing entry has been expanded. A volume root has no name.
    if (!search) {
        if (!pattern.name[0] || !joinPath(work.entryPath, PATH_CAPACITY, pattern.directory, pattern.name) ||
            (!recursive && mode == REMOVE_DELETE && deleteAtOnce(work.entryPath)))
            return;
        // Into foundEntry, as a search's entry: WIN32_FIND_DATAW begins with the fields of
        // WIN32_FILE_ATTRIBUTE_DATA, in the same order, the attributes first.
        static_assert(offsetof(WIN32_FIND_DATAW, nFileSizeLow) == offsetof(WIN32_FILE_ATTRIBUTE_DATA, nFileSizeLow),
                      "a lookup's data fills a search's entry");
        if (GetFileAttributesExW(systemPath(work.entryPath), GetFileExInfoStandard, &work.foundEntry))
            removeEntry(work);
        return;
    }
    if (joinPath(work.entryPath, PATH_CAPACITY, pattern.directory, pattern.wildcard ? ALL_ENTRIES + 1 : pattern.name))
        removeFound(work, 0, pattern.wildcard, pattern.directory);
}

void removeFiles(const wchar_t* text)
{
    removeMatching(fileWork, text, false);
}

void removeTree(const wchar_t* text)
{
    removeMatching(fileWork, text, true);
}
