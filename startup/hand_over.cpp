// The hand-over between the stages. The first stage starts the second with two of its handles
// made inheritable for that one start: the write end of a pipe and its own process. It then
// reads the pipe: the second stage writes its outcome there once its removal is done, and should
// it die first, the pipe breaks (only the second stage holds its write end), so the wait never
// outlasts it. The second stage waits for the first stage's process before it removes what only
// that process kept in place: its executable, and the folders that this keeps.
#include <windows.h>

#include "actions/handlers.h"
#include "common/file.h"
#include "common/message.h"
#include "common/outcome.h"
#include "common/state.h"
#include "common/system.h"
#include "startup/startup.h"

enum {
    STRING_START_FAILED = 49,
    REMOVAL_TRIES = 20,  // 50 ms apart
};

static HANDLE firstStageProcess;  // null: no first stage waits (a second stage started by hand)
static wchar_t firstStageImage[PATH_CAPACITY];
static bool imageWaits;           // a line asked to delete the image
static unsigned keptFolderLength;  // the outermost folder a line asked to remove that the image keeps

// A copy of `handle` in this process, inheritable or not, or null; `options` may close the
// original.
static HANDLE copyHandle(HANDLE handle, BOOL inheritable, DWORD options)
{
    HANDLE self = GetCurrentProcess();
    HANDLE copy = 0;
    DuplicateHandle(self, handle, self, &copy, 0, inheritable, options | DUPLICATE_SAME_ACCESS);
    return copy;
}

// `value` in decimal.
static void formatNumber(wchar_t (&text)[12], unsigned value)
{
    wchar_t* p = text + 11;
    *p = 0;
    do
        *--p = static_cast<wchar_t>('0' + value % 10);
    while (value /= 10);
    copyText(text, 12, p);
}

void runSecondStageAndWait()
{
    HANDLE readEnd = 0;
    HANDLE writeEnd = 0;
    CreatePipe(&readEnd, &writeEnd, 0, 0);
    // Made inheritable only now: the programs the first stage ran did not get them.
    HANDLE handed[STAGE_HANDLES] = {copyHandle(writeEnd, TRUE, DUPLICATE_CLOSE_SOURCE),
                                    copyHandle(GetCurrentProcess(), TRUE, 0)};
    wchar_t numbers[STAGE_HANDLES][12];
    formatNumber(numbers[HANDLE_PIPE], reinterpret_cast<unsigned>(handed[HANDLE_PIPE]));
    formatNumber(numbers[HANDLE_FIRST_STAGE], reinterpret_cast<unsigned>(handed[HANDLE_FIRST_STAGE]));
    // «"copy" SWITCH *PIPE,PROCESS "log"», the switch passing the mode on: the log's path
    // leaves room for the rest (see state.h).
    static const wchar_t* const MODE_SWITCHES[] = {L"", L"-s ", L"/quiet "};  // by MODE_*
    const wchar_t* const parts[] = {workBuffer, MODE_SWITCHES[silentMode], numbers[HANDLE_PIPE],
                                    numbers[HANDLE_FIRST_STAGE], logPath};
    formatText(childCommandLine, CHILD_COMMAND_LINE_CAPACITY, L"\"%s\" %s*%s,%s \"%s\"", parts, 5);
    // While the second stage removes the product, this process holds none of its folders: it
    // waits in the root of its drive, which the second stage does not take for the temporary
    // directory.
    SetCurrentDirectoryW(L"\\");
    PROCESS_INFORMATION process;
    bool started = handed[HANDLE_PIPE] && handed[HANDLE_FIRST_STAGE] &&
                   startProgram(childCommandLine, &process, NORMAL_PRIORITY_CLASS);
    // Only the second stage may hold the write end: once it has gone, the pipe breaks.
    CloseHandle(handed[HANDLE_PIPE]);
    CloseHandle(handed[HANDLE_FIRST_STAGE]);
    if (!started) {
        showMessage(MSG_ERROR, logString(STRING_START_FAILED), childCommandLine);
        abandonRun(EXIT_FAILED);
    }
    closeProcessHandles(process);
    unsigned code;
    DWORD got;
    if (!ReadFile(readEnd, &code, sizeof code, &got, 0) || got != sizeof code)
        abandonRun(EXIT_FAILED);
    endRun(code);
}

void takeStageHandles(const unsigned* handles)
{
    // Not inheritable in this process: the programs it runs must not keep the pipe open after it.
    stagePipe = copyHandle(reinterpret_cast<HANDLE>(handles[HANDLE_PIPE]), FALSE, DUPLICATE_CLOSE_SOURCE);
    firstStageProcess =
        copyHandle(reinterpret_cast<HANDLE>(handles[HANDLE_FIRST_STAGE]), FALSE, DUPLICATE_CLOSE_SOURCE);
    DWORD size = PATH_CAPACITY;
    if (!QueryFullProcessImageNameW(firstStageProcess, 0, firstStageImage, &size))
        firstStageImage[0] = 0;
}

bool keptByFirstStage(const wchar_t* path)
{
    if (!firstStageImage[0] || !equalsNoCase(path, firstStageImage))
        return false;
    imageWaits = true;
    return true;
}

void noteFolderLeft(const wchar_t* path)
{
    if (GetLastError() != ERROR_DIR_NOT_EMPTY) {
        noteLeft();
        return;
    }
    unsigned length = textLength(path);
    if (firstStageImage[length] == '\\' && startsWithNoCase(firstStageImage, path) &&
        (!keptFolderLength || length < keptFolderLength))
        keptFolderLength = length;
}

void endRemoval()
{
    tellOutcome(removalOutcome());
    if (!firstStageProcess)
        return;
    WaitForSingleObject(firstStageProcess, INFINITE);
    // The image, then its folders up to the outermost one kept, each path in turn in place.
    // Whoever looks into a folder holds it for that moment (under Wine that keeps it from being
    // removed, error 32): what fails for another reason than what is still in it is tried again
    // for a while.
    bool file = true;
    for (int tries = 0; imageWaits && tries < REMOVAL_TRIES;) {
        const wchar_t* path = systemPath(firstStageImage);
        if ((file ? DeleteFileW(path) : RemoveDirectoryW(path)) || GetLastError() == ERROR_FILE_NOT_FOUND) {
            file = false;
            stripLastComponent(firstStageImage);
            if (!keptFolderLength || textLength(firstStageImage) < keptFolderLength)
                return;
        } else if (file || GetLastError() != ERROR_DIR_NOT_EMPTY) {
            ++tries;
            Sleep(50);
        } else {
            return;
        }
    }
}
