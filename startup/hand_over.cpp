// The hand-over between the stages. The first stage starts the second with a handle of its own
// process and its report's, both made inheritable for that start, and waits for the second
// stage's process. Once its
// removal is done, the second stage ends the first with the outcome as its exit code (see
// common/outcome.h); should it end before, the first stage's wait ends with it. The second
// stage then waits for the first stage's end before it removes what only that process kept in
// place: its executable, and the folders that this keeps.
#include <windows.h>

#include "actions/handlers.h"
#include "common/file.h"
#include "common/message.h"
#include "common/outcome.h"
#include "common/report.h"
#include "common/state.h"
#include "startup/startup.h"

enum {
    STRING_START_FAILED = 49,
    REMOVAL_TRIES = 40,  // 50 ms apart
};

unsigned handedFirstStage;

static wchar_t firstStageImage[PATH_CAPACITY];
static bool imageWaits;            // a line asked to delete the image
// The length of the outermost folder a line asked to remove that the image keeps; from the
// take-over of the first stage on, longer than any path while there is none.
static unsigned keptFolderLength;

void runSecondStageAndWait()
{
    // Made only once the first stage's own lines have run: the programs they started have none.
    HANDLE handed = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE,
                                GetCurrentProcessId());
    // «"copy" SWITCH *PROCESS /LOG=|REPORT "log"», the switch passing the mode on, the words
    // handing this process and the report over (0: no report): the log's path leaves room for the
    // rest (see state.h). The switches are one text, each mode's 4 characters times its MODE_*
    // into it: the interactive mode's is empty.
    static const wchar_t MODE_SWITCHES[] = L"\0\0\0\0-s \0/quiet ";
    wchar_t processNumber[12];
    wchar_t reportNumber[12];
    const wchar_t* const parts[] = {workBuffer, MODE_SWITCHES + 4 * silentMode,
                                    formatNumber(processNumber, reinterpret_cast<unsigned long>(handed)),
                                    formatNumber(reportNumber, reinterpret_cast<unsigned long>(reportFile)), logPath};
    static const char COMMAND_FORMAT[] = "\"%s\" %s*%s /LOG=|%s \"%s\"";
    wchar_t format[sizeof COMMAND_FORMAT];  // kept as ASCII, half the bytes
    widenAscii(COMMAND_FORMAT, format);
    formatText(childCommandLine, CHILD_COMMAND_LINE_CAPACITY, format, parts, 5);
    // While the second stage removes the product, this process holds none of its folders: it
    // waits in the root of its drive, which the second stage does not take for the temporary
    // directory.
    SetCurrentDirectoryW(L"\\");
    // The report is inheritable from here on: this process starts no other program.
    SetHandleInformation(reportFile, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    PROCESS_INFORMATION process;
    if (handed && startProgram(childCommandLine, &process, NORMAL_PRIORITY_CLASS))
        WaitForSingleObject(process.hProcess, INFINITE);  // it ended without ending this process
    else
        showMessage(MSG_ERROR, logString(STRING_START_FAILED), childCommandLine);
    abandonRun(EXIT_FAILED);
}

void takeFirstStage()
{
    firstStageProcess = reinterpret_cast<HANDLE>(handedFirstStage);
    keptFolderLength = ~0u;
    DWORD size = PATH_CAPACITY;
    if (!QueryFullProcessImageNameW(firstStageProcess, 0, firstStageImage, &size))
        firstStageImage[0] = 0;
}

bool keptByFirstStage(const wchar_t* path)
{
    bool kept = equalsNoCase(path, firstStageImage);  // never while the image is unknown (empty)
    imageWaits |= kept;
    return kept;
}

void noteFolderLeft(const wchar_t* path)
{
    DWORD error = GetLastError();
    if (error != ERROR_DIR_NOT_EMPTY) {
        noteLeft(path, error);
        return;
    }
    unsigned length = textLength(path);
    if (firstStageImage[length] == '\\' && startsWithNoCase(firstStageImage, path) &&
        length < keptFolderLength)
        keptFolderLength = length;
}

void endRemoval()
{
    report("stage2\0w", WORD_END);
    tellOutcome(removalOutcome());
    if (!imageWaits)
        return;
    // The image, then its folders up to the outermost one kept, each path in turn in place.
    // Whoever looks into a file or folder holds it for that moment (a scanner that opens the
    // image as its process ends; under Wine a folder just looked into, error 32): each is tried
    // again for a while, unless it is gone already or something stays in a folder.
    int tries = 0;
    bool folder = false;
    for (;;) {
        bool gone = folder ? RemoveDirectoryW(systemPath(firstStageImage)) != 0
                           : deleteExistingFile(firstStageImage, 0) || GetLastError() == ERROR_FILE_NOT_FOUND;
        if (gone) {
            stripLastComponent(firstStageImage);
            if (textLength(firstStageImage) < keptFolderLength)
                return;
            folder = true;
        } else if ((folder && GetLastError() == ERROR_DIR_NOT_EMPTY) || ++tries > REMOVAL_TRIES) {
            return;
        } else {
            Sleep(50);
        }
    }
}
