// The handlers of the command letters, one group per file. Each takes the line's text after
// its first comma; most fail quietly and let the next line run.
#pragma once

#include "common/text.h"

// The longest field each letter takes, as capacities (the terminating zero included). A field
// that does not fit makes its line do nothing, since a cut path or name names something else;
// the B line's message is only shown, and is cut. Shared with the log checker (tools/plan/).
enum {
    NAME_CAPACITY = 256,              // B: NAME
    CHECK_MESSAGE_CAPACITY = 512,     // B: MESSAGE, cut to fit
    LIBRARY_PATH_CAPACITY = PATH_CAPACITY,  // C, D: LIBRARY
    FUNCTION_NAME_CAPACITY = 256,     // C, D: FUNCTION
    ARGUMENT_TEXT_CAPACITY = 256,     // C, D: each ARG
    MAX_ARGUMENTS = 5,                // C, D: COUNT is 0 to this
    COMMAND_CAPACITY = PATH_CAPACITY, // E, F: COMMAND
    KEY_PATH_CAPACITY = 512,          // J: KEY
    VALUE_NAME_CAPACITY = 128,        // J: VALUE
    UNINSTALL_PASS_CAPACITY = 200,    // the first stage's pass over J lines: KEY and VALUE
    SHARED_PATH_CAPACITY = PATH_CAPACITY,  // K: PATH
    INI_PATH_CAPACITY = PATH_CAPACITY,     // M: FILE
    INI_SECTION_CAPACITY = 512,       // M: SECTION
    INI_KEY_CAPACITY = 256,           // M: KEY
};

// J lines: never deleted itself, only what lies below it; the first stage removes the entries
// below it that a J line names.
static const wchar_t UNINSTALL_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Modes of a P line, and of removeFile.
enum { REMOVE_DELETE = 0, REMOVE_ASK = 1, REMOVE_LIST = 2 };
// Modes of a U line: what happens to the files below the folder. Folders are removed bottom-up
// when empty; with TREE_EMPTY_FOLDERS_ONLY the walk does not go down at all.
enum { TREE_LIST_FILES = 0, TREE_DELETE_FILES = 1, TREE_EMPTY_FOLDERS_ONLY = 2 };

// files.cpp: P and U lines.
void removeFiles(const wchar_t* text);
void removeTree(const wchar_t* text);
void removeMatching(const wchar_t* pattern, bool recursive, int mode);
// An existing file: `attributes` as the directory walk or the lookup of its name found them.
void removeFile(const wchar_t* path, int mode, unsigned long attributes);
// Adds a path to the remaining-files list of the dialog (nowhere without one).
void listRemaining(const wchar_t* path);
// A TrueType font file is taken out of the font table before it is deleted.
void removeFontIfLoaded(const wchar_t* path);

// registry.cpp: J lines, and the first stage's removal of the uninstall entry.
void removeRegistryEntry(const wchar_t* text);
long deleteKeyTree(void* root, const wchar_t* path);
void removeUninstallEntries();

// shared_libraries.cpp: K lines.
void releaseSharedLibrary(const wchar_t* text);

// ini.cpp: M lines.
void removeIniEntry(const wchar_t* text);

// running_check.cpp: B lines.
void checkRunning(const wchar_t* text);

// libraries.cpp: C lines (checkResult) and D lines.
void callLibrary(const wchar_t* text, bool checkResult);
void unregisterServerDll(const wchar_t* path, const char* functionName);
void unregisterTypeLibrary(const wchar_t* path);

// programs.cpp: E lines, and F records (cancelOnCode).
void runProgram(const wchar_t* text, bool cancelOnCode);
