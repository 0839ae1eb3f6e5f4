/*
 * Defines the process-wide globals and records the files already dealt with: the entries of
 * handledFiles point at texts in pathPool, which must outlive them.
 */
#include "common/state.h"

// Plain zero-initialised data: without the C runtime nothing may need a constructor.
int silentMode;
wchar_t exePath[EXE_PATH_CAPACITY];
wchar_t exeDir[EXE_DIR_CAPACITY];
wchar_t tempDir[TEMP_DIR_CAPACITY];
wchar_t workBuffer[WORK_BUFFER_CAPACITY];
wchar_t logPath[LOG_PATH_CAPACITY];
wchar_t childCommandLine[CHILD_COMMAND_LINE_CAPACITY];
wchar_t titleText[TITLE_CAPACITY];
wchar_t captionText[TITLE_CAPACITY];
HWND dialogWindow;
BOOL systemDirectoryLoads;
bool runFolderMade;

SortedStringSet seenLines;
SortedStringSet handledFiles;
PathPool pathPool;
InstallLog installLog;

// Also false when memory runs out. A refused path's copy is never committed, so the pool's next
// text reuses its room.
bool markHandled(const wchar_t* path)
{
    return insertCopy(&handledFiles, &pathPool, path);
}

bool isHandled(const wchar_t* path)
{
    return contains(&handledFiles, path);
}
