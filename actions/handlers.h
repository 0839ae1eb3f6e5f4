// The handlers of the command letters, one group per file. Each takes the line's text after
// its first comma; most fail quietly and let the next line run.
#pragma once

// Modes of a P line, and of removeFile.
enum { REMOVE_DELETE = 0, REMOVE_ASK = 1, REMOVE_LIST = 2 };
// Modes of a U line: what happens to the files below the folder. Folders are removed bottom-up
// when empty; with TREE_EMPTY_FOLDERS_ONLY the walk does not go down at all.
enum { TREE_LIST_FILES = 0, TREE_DELETE_FILES = 1, TREE_EMPTY_FOLDERS_ONLY = 2 };

// files.cpp: P and U lines.
void removeFiles(const char* text);
void removeTree(const char* text);
void removeMatching(const char* pattern, bool recursive, int mode);
// An existing file: `attributes` as the directory walk or the lookup of its name found them.
void removeFile(const char* path, int mode, unsigned long attributes);
// Adds a path to the remaining-files list of the dialog (nowhere without one).
void listRemaining(const char* path);
// A TrueType font file is taken out of the font table before it is deleted.
void removeFontIfLoaded(const char* path);

// registry.cpp: J lines, and the first stage's removal of the uninstall entry.
void removeRegistryEntry(const char* text);
long deleteKeyTree(void* root, const char* path);
void removeUninstallEntries();

// shared_libraries.cpp: K lines.
void releaseSharedLibrary(const char* text);

// ini.cpp: M lines.
void removeIniEntry(const char* text);

// running_check.cpp: B lines.
void checkRunning(const char* text);

// libraries.cpp: C lines (checkResult) and D lines.
void callLibrary(const char* text, bool checkResult);
void unregisterServerDll(const char* path, const char* functionName);
void unregisterTypeLibrary(const char* path);

// programs.cpp: E lines, and F records (cancelOnCode).
void runProgram(const char* text, bool cancelOnCode);
