// The process-wide program state: set up at start-up, read by name everywhere, released at
// shutdown. Capacities include the terminating zero.
#pragma once

#include <windows.h>

#include "common/string_set.h"
#include "common/text.h"
#include "log/log.h"

// Paths may be as long as Windows allows; the buffers cost nothing in the image. The log path
// leaves room in the second stage's command line for the copy's path (in the run's folder in
// the temporary directory, which GetTempPathW gives with at most MAX_PATH + 1 characters), the
// quotes, the switch and the handles handed over (startup/hand_over.cpp), so that line always
// fits.
enum {
    TEMP_DIR_CAPACITY = MAX_PATH + 2,
    RUN_FOLDER_NAME_LENGTH = 16,                  // the run's folder: 64 random bits, 4 a letter
    CHILD_COMMAND_LINE_CAPACITY = PATH_CAPACITY,  // the most CreateProcessW takes
    // The copy's name (12) and the folder's separator, four quotes and two blanks, «/quiet»
    // and its blank, and the handles of the first stage and its report «*N /LOG=|M» (at most 28).
    LOG_PATH_CAPACITY = CHILD_COMMAND_LINE_CAPACITY - TEMP_DIR_CAPACITY - RUN_FOLDER_NAME_LENGTH - 64,
    EXE_PATH_CAPACITY = PATH_CAPACITY,
    EXE_DIR_CAPACITY = PATH_CAPACITY,
    WORK_BUFFER_CAPACITY = PATH_CAPACITY,
    TITLE_CAPACITY = 128,
};

// The program's module handle, which is its image's base address: the linker names that. Bytes
// of unknown count, since the headers are read through it.
extern "C" BYTE __ImageBase[];
inline HINSTANCE programInstance()
{
    return reinterpret_cast<HINSTANCE>(__ImageBase);
}
// How a run may talk to the user: the dialog and its questions; silent (-s, /S, /SILENT): no
// confirmation and no dialog; unattended (/VERYSILENT, /quiet): silent, and no box ever either.
enum { MODE_INTERACTIVE = 0, MODE_SILENT = 1, MODE_UNATTENDED = 2 };
extern int silentMode;                              // a MODE_*: non-zero is silent
extern wchar_t exePath[EXE_PATH_CAPACITY];
extern wchar_t exeDir[EXE_DIR_CAPACITY];
extern wchar_t tempDir[TEMP_DIR_CAPACITY];             // no trailing backslash, or "c:\"
extern wchar_t workBuffer[WORK_BUFFER_CAPACITY];
extern wchar_t logPath[LOG_PATH_CAPACITY];             // the command line's argument, or beside exePath
extern wchar_t childCommandLine[CHILD_COMMAND_LINE_CAPACITY];
extern wchar_t titleText[TITLE_CAPACITY];              // string 10
extern wchar_t captionText[TITLE_CAPACITY];            // string 48, a blank, titleText
extern HWND dialogWindow;                           // the progress dialog while it runs
extern BOOL systemDirectoryLoads;                   // the program's library loads keep to system32 (as
                                                    // the call that sets it returned: non-zero)
extern bool runFolderMade;                          // the first stage made its folder (workBuffer
                                                    // names the copy in it from then on)

extern SortedStringSet seenLines;
extern SortedStringSet handledFiles;
extern PathPool pathPool;                           // owns the texts of handledFiles
extern InstallLog installLog;

// Records a file as dealt with; false when it already was (in any letter case).
bool markHandled(const wchar_t* path);
// True when `path` is in handledFiles (or cannot be looked up, which counts as handled).
bool isHandled(const wchar_t* path);
