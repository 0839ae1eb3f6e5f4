#include "common/state.h"

// Plain zero-initialised data: without the C runtime nothing may need a constructor.
HINSTANCE instance;
int silentMode;
char argument[ARGUMENT_CAPACITY];
char exePath[EXE_PATH_CAPACITY];
char exeDir[EXE_DIR_CAPACITY];
char tempDir[TEMP_DIR_CAPACITY];
char workBuffer[WORK_BUFFER_CAPACITY];
char logPath[LOG_PATH_CAPACITY];
char childCommandLine[CHILD_COMMAND_LINE_CAPACITY];
char titleText[TITLE_CAPACITY];
char captionText[TITLE_CAPACITY];
HWND dialogWindow;

SortedStringSet seenLines;
SortedStringSet handledFiles;
PathPool pathPool;
InstallLog installLog;

bool markHandled(const char* path)
{
    return insertCopy(&handledFiles, &pathPool, path);
}

bool isHandled(const char* path)
{
    return contains(&handledFiles, path);
}
