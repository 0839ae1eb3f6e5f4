// E lines: «E<n>,COMMAND-LINE». A line numbered 1001 becomes an F record: it runs first of all,
// and its program's exit code 65535 cancels the uninstallation.
#include <windows.h>

#include "actions/handlers.h"
#include "common/text.h"

enum { CANCEL_EXIT_CODE = 65535 };

// The line's command, the command that runs, and the short form of the program's path. Buffers
// for paths are not put on the stack (no frame may take a page, see CMakeLists.txt); lines run
// one at a time.
struct ProgramWork {
    wchar_t command[COMMAND_CAPACITY];
    wchar_t shortenedCommand[COMMAND_CAPACITY];
    wchar_t shortPath[COMMAND_CAPACITY];
};
static ProgramWork programWork;

// The command with its quoted program path replaced by the path's short form, which normally has
// no blanks, into shortenedCommand. Where the volume keeps no short names, the long form comes
// back: it is then quoted again, so the program that runs is the one named, never
// «C:\Program.exe». A command whose closing quote is missing, whose program has no short form, or
// that would not fit is not run at all.
static bool shortenProgramPath(ProgramWork& work)
{
    wchar_t* shortPath = work.shortPath;
    wchar_t* closing = work.command + 1;
    while (*closing && *closing != '"')
        ++closing;
    if (!*closing)
        return false;
    // The path is read in place, ended at its closing quote for the call.
    *closing = 0;
    DWORD length = GetShortPathNameW(work.command + 1, shortPath, capacityOf(work.shortPath));
    *closing = '"';
    if (length == 0 || length >= capacityOf(work.shortPath))
        return false;
    const wchar_t* quote = hasEither(shortPath, ' ', ' ') ? L"\"" : L"";
    const wchar_t* const parts[] = {quote, shortPath, quote, closing + 1};
    return joinTexts(work.shortenedCommand, capacityOf(work.shortenedCommand), parts, 4);
}

bool startProgram(wchar_t* commandLine, PROCESS_INFORMATION* process, unsigned long flags)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    return CreateProcessW(0, commandLine, 0, 0, TRUE, CREATE_DEFAULT_ERROR_MODE | flags, 0, 0, &startup, process) != 0;
}

void closeProcessHandles(const PROCESS_INFORMATION& process)
{
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// Runs the line's program and waits for it: its exit code, 0 when it did not run. The module's
// buffers come as a parameter (OUTSIDE_IPA).
OUTSIDE_IPA static DWORD runLineProgram(ProgramWork& work, const wchar_t* text)
{
    if (!getField(text, 0, work.command, capacityOf(work.command)))
        return 0;
    wchar_t* commandLine = work.command;
    if (work.command[0] == '"') {
        if (!shortenProgramPath(work))
            return 0;
        commandLine = work.shortenedCommand;
    }
    PROCESS_INFORMATION process;
    if (!startProgram(commandLine, &process, NORMAL_PRIORITY_CLASS))
        return 0;
    // The process, not its first thread: the exit code is only there once the whole program
    // has ended.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    closeProcessHandles(process);
    return exitCode;
}

void runProgram(const wchar_t* text, bool cancelOnCode)
{
    if (runLineProgram(programWork, text) == CANCEL_EXIT_CODE && cancelOnCode)
        cancelUninstallation();
}
