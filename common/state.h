// The process-wide program state: set up at start-up, read by name everywhere, released at
// shutdown. Capacities include the terminating zero.
#pragma once

#include <windows.h>

#include "common/string_set.h"
#include "log/log.h"

enum {
    ARGUMENT_CAPACITY = 512,
    EXE_PATH_CAPACITY = 256,
    EXE_DIR_CAPACITY = 512,
    TEMP_DIR_CAPACITY = 256,
    WORK_BUFFER_CAPACITY = 1024,
    LOG_PATH_CAPACITY = 512,
    CHILD_COMMAND_LINE_CAPACITY = 1024,
    TITLE_CAPACITY = 128,
};

extern HINSTANCE instance;
extern int silentMode;                              // "-s" was given
extern char argument[ARGUMENT_CAPACITY];            // non-empty: second stage
extern char exePath[EXE_PATH_CAPACITY];
extern char exeDir[EXE_DIR_CAPACITY];
extern char tempDir[TEMP_DIR_CAPACITY];             // no trailing backslash, or "c:\"
extern char workBuffer[WORK_BUFFER_CAPACITY];
extern char logPath[LOG_PATH_CAPACITY];
extern char childCommandLine[CHILD_COMMAND_LINE_CAPACITY];
extern char titleText[TITLE_CAPACITY];              // string 10
extern char captionText[TITLE_CAPACITY];            // string 48, a blank, titleText
extern HWND dialogWindow;                           // the progress dialog while it runs

extern SortedStringSet seenLines;
extern SortedStringSet handledFiles;
extern PathPool pathPool;                           // owns the texts of handledFiles
extern InstallLog installLog;

// Records a file as dealt with; false when it already was (in any letter case).
bool markHandled(const char* path);
// True when `path` is in handledFiles (or cannot be looked up, which counts as handled).
bool isHandled(const char* path);
