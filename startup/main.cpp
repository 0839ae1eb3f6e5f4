// The entry point and the only control flow: start-up, then the first stage (the installed
// executable: confirm, copy itself to the temporary directory, run the first-stage actions,
// start the copy and wait until it has done its removal) or the second stage (the copy: run the
// rest inside the progress dialog, or silently), then shutdown. The exit code is 0 but in the
// unattended mode, where it is the outcome's (common/outcome.h).
#include <windows.h>

#include "actions/dispatch.h"
#include "actions/handlers.h"
#include "common/message.h"
#include "common/outcome.h"
#include "common/report.h"
#include "common/state.h"
#include "common/text.h"
#include "startup/startup.h"
#include "ui/ui.h"

enum {
    STRING_TITLE = 10,
    STRING_COPY_FAILED = 36,
    STRING_CONFIRM = 43,
    STRING_CAPTION = 48,
};

// One counter per executable file, shared by every process that runs it: the data section is
// marked shared in the image. The temporary copy is another file with a counter of its own.
// It starts at zero, so its section needs no data in the file (cmake/pack.py).
__attribute__((section(".shared"), shared)) volatile LONG instanceCounter = 0;

// The program runs from the temporary directory, where anyone may leave a DLL: take the
// current directory out of the DLL search path first. Looked up by name, so the program still
// starts where kernel32 lacks the call. kernel32 is loaded in every process, so the load only
// hands back its handle (the program imports LoadLibraryExW anyway, GetModuleHandleW not). A
// name without an extension gets «.dll».
static void hardenDllSearch()
{
    typedef BOOL(WINAPI * SetDllDirectoryFunction)(LPCWSTR);
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFunction)(DWORD);
    HMODULE kernel = LoadLibraryExW(L"kernel32", 0, 0);
    if (!kernel)
        return;
    SetDllDirectoryFunction setDllDirectory = reinterpret_cast<SetDllDirectoryFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryW")));
    if (setDllDirectory)
        setDllDirectory(L"");
    // Where the system has it (Windows 8, and 7 with its update), the program's own loads keep
    // to the system directory: neither its own folder nor any other is searched.
    SetDefaultDllDirectoriesFunction setDefaultDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (setDefaultDllDirectories)
        systemDirectoryLoads = setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// A path or name that does not fit its buffer is never cut and used: it is a log that
// cannot be opened. The process ends here (MSG_EXIT).
[[noreturn]] static void refuseLog(const wchar_t* shownPath)
{
    showMessage(MSG_ERROR | MSG_EXIT, CANNOT_OPEN_LOG, shownPath);
    __builtin_unreachable();
}

// A folder that a call wrote into `folder` (`capacity` characters), given what the call returned
// (its length, or 0 or more than fits when it failed), keeps no trailing backslash.
static void takeFolder(DWORD length, unsigned capacity, wchar_t* folder)
{
    if (length == 0 || length >= capacity)
        refuseLog(folder);
    if (folder[length - 1] == '\\')
        folder[length - 1] = 0;
}

static void locateLog()
{
    unsigned size = 1;
    HANDLE file = openFile(exePath, &size);
    if (file == INVALID_HANDLE_VALUE) {
        static_assert(sizeof "Don't open %s" <= OWN_FORMAT_CAPACITY);
        showMessage(MSG_ERROR | MSG_EXIT, "Don't open %s", exePath);
        __builtin_unreachable();  // MSG_EXIT
    }
    // Zeroed first: what a short read leaves is no name, not the bytes held before. The read
    // starts at the offset in `at` (a handle opened without FILE_FLAG_OVERLAPPED still reads
    // synchronously), so no seek is needed.
    struct {
        OVERLAPPED at;
        unsigned char trailer[TRAILER_SIZE];
    } read = {};
    // The loaded image's headers are the file's, already checked by the loader (and ours has
    // all 16 data directories): the security directory says whether a signature follows the
    // trailer.
    const BYTE* image = __ImageBase;
    const IMAGE_NT_HEADERS32* headers = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
        image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& table =
        headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
    read.at.Offset = trailerOffset(table.VirtualAddress, table.Size, size);
    readExact(file, &read.at, read.trailer, TRAILER_SIZE, exePath);
    CloseHandle(file);
    // The name is 8-bit text in the ANSI code page, as the stamp tool wrote it, converted where
    // it lies; no byte count gives more characters than bytes. Without one, the default name is
    // converted the same way: it is ASCII, the same in every ANSI code page.
    static const char DEFAULT_NAME[] = "uninstal.ini";
    unsigned nameStart;
    int nameLength = static_cast<int>(trailerNameSpan(read.trailer, &nameStart));
    const char* nameBytes = reinterpret_cast<const char*>(read.trailer) + nameStart;
    if (!nameLength) {
        nameBytes = DEFAULT_NAME;
        nameLength = sizeof DEFAULT_NAME - 1;
    }
    wchar_t name[TRAILER_NAME_CAPACITY];
    int written = MultiByteToWideChar(CP_ACP, 0, nameBytes, nameLength, name, TRAILER_NAME_CAPACITY - 1);
    if (!written)
        refuseLog(exePath);
    name[written] = 0;
    if (!joinPath(logPath, LOG_PATH_CAPACITY, exeDir, name))
        refuseLog(name);
}

// /LOG's path, or the word that hands the first stage's report over.
static wchar_t reportPath[REPORT_PATH_CAPACITY];

// True for the second stage: the command line names the log.
static bool startUp()
{
    hardenDllSearch();
    const wchar_t* commandLine = GetCommandLineW();
    bool parsed = parseCommandLine(commandLine, &silentMode, &handedFirstStage, logPath, LOG_PATH_CAPACITY, reportPath);
    if (InterlockedIncrement(&instanceCounter) != 1) {
        // Another process of this file is running: bring its window forward and end. An
        // unattended run touches no window.
        if (silentMode != MODE_UNATTENDED) {
            HWND other = FindWindowW(0, L"Uninstall");
            ShowWindow(other, SW_MINIMIZE);
            ShowWindow(other, SW_SHOWDEFAULT);
        }
        endRun(EXIT_FAILED);
    }
    bool secondStage = logPath[0] != 0;
    // Only a second stage takes over the first stage that waits for it; without one handed
    // over (0, no handle), the query of its image fails and it is none.
    if (secondStage)
        takeFirstStage();
    DWORD length = GetModuleFileNameW(0, exePath, EXE_PATH_CAPACITY);
    if (length == 0 || length >= EXE_PATH_CAPACITY)
        refuseLog(exePath);
    if (!parsed)
        refuseLog(commandLine);
    copyText(exeDir, EXE_DIR_CAPACITY, exePath);
    stripLastComponent(exeDir);
    takeFolder(GetTempPathW(TEMP_DIR_CAPACITY, tempDir), TEMP_DIR_CAPACITY, tempDir);
    // «.» in full is the current directory: the call INI files need does the work of
    // GetCurrentDirectoryW, which is not imported for it alone.
    takeFolder(GetFullPathNameW(L".", WORK_BUFFER_CAPACITY, workBuffer, 0), WORK_BUFFER_CAPACITY, workBuffer);
    // Started from the temporary directory itself: the copy goes to the root of drive C.
    if (equalsNoCase(workBuffer, tempDir))
        widenAscii("c:\\", tempDir);
    if (!secondStage)
        locateLog();
    openReport(reportPath, commandLine);
    if (!createSet(&seenLines) || !createSet(&handledFiles))
        refuseLog(logPath);
    loadInstallLog();
    // Every lookup returns the same buffer: the title is copied (cut to fit, as formatText
    // does) before the caption's string. The title's format is the caption's last «%s».
    static const wchar_t CAPTION_FORMAT[] = L"%s %s";
    const wchar_t* parts[2] = {logString(STRING_TITLE), titleText};
    formatText(titleText, TITLE_CAPACITY, CAPTION_FORMAT + 3, parts, 1);
    parts[0] = logString(STRING_CAPTION);
    formatText(captionText, TITLE_CAPACITY, CAPTION_FORMAT, parts, 2);
    return secondStage;
}

// The log's blocks and the sets are not released one by one: the process ends here, and the
// system takes back all of its memory at once.
static void shutDown()
{
    notifyShell();
    scheduleSelfRemoval();
    endRun(removalOutcome());
}

static void runFirstStage()
{
    if (!silentMode &&
        showMessage(MSG_ASK, logString(STRING_CONFIRM), titleText) != IDYES)
        endRun(EXIT_CANCELLED);  // declined: the interactive mode ends with 0
    // The copy goes into a folder made for this run, never straight into the temporary
    // directory, where anyone may have left a file of that name. A folder path that fits
    // CreateDirectoryW leaves room for the copy's name within MAX_PATH.
    runFolderMade = makeRunFolder(workBuffer);
    joinPath(workBuffer, WORK_BUFFER_CAPACITY, workBuffer, L"delstub.exe");
    if (!runFolderMade || !CopyFileW(systemPath(exePath), workBuffer, TRUE)) {
        showMessage(MSG_ERROR, logString(STRING_COPY_FAILED), exePath, workBuffer);
        abandonRun(EXIT_FAILED);
    }

    runStage(true);  // a handler may end the process here: the uninstallation is cancelled
    removeUninstallEntries();

    runSecondStageAndWait();
}

static void runSecondStage()
{
    SetCurrentDirectoryW(tempDir);
    if (silentMode) {
        runStage(false);
        endRemoval();
    } else {
        showProgressDialog();  // its removal ends with endRemoval too
    }
    shutDown();
}

// The image's entry point, the one function the program is built to show the linker.
extern "C" __attribute__((externally_visible)) void __stdcall Entry()
{
    if (startUp())
        runSecondStage();
    else
        runFirstStage();
}
