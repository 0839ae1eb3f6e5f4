// The handlers of the command letters, one group per file. Each takes the line's text after
// its first comma; most fail quietly and let the next line run.
#pragma once

#include <windows.h>

#include "actions/fields.h"
#include "common/compiler.h"

// A line that cancels the uninstallation (a C call's 0, an F program's 65535, the user's
// answer to a B line) ends the process at once: in the first stage as cancelled
// (EXIT_CANCELLED), in the second as a removal that left something (EXIT_LEFT).
[[noreturn]] void cancelUninstallation();
// Ends the run with `code` (EXIT_* of common/outcome.h), taking the first stage's copy and its
// folder with it while its second stage has not taken over.
[[noreturn]] void abandonRun(unsigned code);

// Modes of a P line, and of removeFile.
enum { REMOVE_DELETE = 0, REMOVE_ASK = 1, REMOVE_LIST = 2 };
// Modes of a U line: what happens to the files below the folder. Folders are removed bottom-up
// when empty; with TREE_EMPTY_FOLDERS_ONLY the walk does not go down at all.
enum { TREE_LIST_FILES = 0, TREE_DELETE_FILES = 1, TREE_EMPTY_FOLDERS_ONLY = 2 };

struct ProtectedFolders;

// files.cpp: P and U lines, and the path rule every path of a line goes through.
void removeFiles(const wchar_t* text);
void removeTree(const wchar_t* text);
// `spelling` as Windows reads it (normalisePath), with the short names of what exists
// expanded: what is deleted, searched, listed and recorded as handled. In a buffer of the file
// work, which the next call overwrites; null when the path is refused (the line does nothing).
wchar_t* readPath(const wchar_t* spelling);
// The folders that belong to everyone, found on the first call.
const ProtectedFolders* protectedFolders();
// An existing file: `attributes` as the directory walk or the lookup of its name found them.
void removeFile(const wchar_t* path, int mode, unsigned long attributes);
// Whether `text` holds the character `one` or `other`.
bool hasEither(const wchar_t* text, wchar_t one, wchar_t other);
// Adds a path to the remaining-files list of the dialog (nowhere without one).
void listRemaining(const wchar_t* path);
// Deletes an existing file whose attributes were `attributes` when it was found, a read-only one
// too; a TrueType font is taken out of the font table first. False when it stays.
bool deleteExistingFile(const wchar_t* path, unsigned long attributes);

// registry.cpp: J lines, and the first stage's removal of the uninstall entry.
void removeRegistryEntry(const wchar_t* text);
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
// CreateProcessW as the uninstaller starts a program, its second stage or its batch job:
// `commandLine` alone names it, in the current directory, handles are inherited, the error mode
// is the system's default; `flags` are the priority class and any other creation flags.
BOOL startProgram(wchar_t* commandLine, PROCESS_INFORMATION* process, unsigned long flags);
void closeProcessHandles(const PROCESS_INFORMATION& process);
