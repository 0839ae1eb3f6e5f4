// E lines: «E<n>,COMMAND-LINE». A line numbered 1001 becomes an F record: it runs first of all,
// and its program's exit code 65535 cancels the uninstallation.
#include <windows.h>

#include "actions/handlers.h"
#include "common/report.h"
#include "common/text.h"

enum { CANCEL_EXIT_CODE = 65535 };

// The line's command and the command that runs. Buffers for paths are not put on the stack (no
// frame may take a page, see CMakeLists.txt); lines run one at a time.
struct ProgramWork {
    wchar_t command[COMMAND_CAPACITY];
    wchar_t shortenedCommand[COMMAND_CAPACITY];
};
static ProgramWork programWork;

// The command with its quoted program path replaced by the path's short form, which normally has
// no blanks, in shortenedCommand; null when it is not to run. Where the volume keeps no short
// names, the long form comes back: it is then quoted again, so the program that runs is the one
// named, never «C:\Program.exe». A command whose closing quote is missing, whose program has no
// short form, or that would not fit is not run at all.
static wchar_t* shortenProgramPath(ProgramWork& work)
{
    wchar_t* closing = work.command + 1;
    while (*closing && *closing != '"')
        ++closing;
    if (!*closing)
        return 0;
    // The short form is written after the buffer's first unit, which stays a quote: the
    // command starts there when the form needs quoting, and after it when not. It leaves room
    // for the closing quote.
    wchar_t* command = work.shortenedCommand;
    command[0] = '"';
    wchar_t* shortPath = command + 1;
    enum { SHORT_PATH_CAPACITY = COMMAND_CAPACITY - 2 };
    // The path is read in place, ended at its closing quote for the call.
    *closing = 0;
    DWORD length = GetShortPathNameW(work.command + 1, shortPath, SHORT_PATH_CAPACITY);
    *closing = '"';
    if (length == 0 || length >= SHORT_PATH_CAPACITY)
        return 0;
    // Quoted again, the form is followed by the command from its closing quote on; unquoted,
    // by what follows that quote.
    const wchar_t* rest = closing;
    if (!hasEither(shortPath, ' ', ' ')) {
        ++command;
        ++rest;
    }
    return appendText(work.shortenedCommand, COMMAND_CAPACITY, rest) ? command : 0;
}

BOOL startProgram(wchar_t* commandLine, PROCESS_INFORMATION* process, unsigned long flags)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    return CreateProcessW(0, commandLine, 0, 0, TRUE, CREATE_DEFAULT_ERROR_MODE | flags, 0, 0, &startup, process);
}

void closeProcessHandles(const PROCESS_INFORMATION& process)
{
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// Runs the line's program and waits for it: its exit code, 0 when it did not run. The module's
// buffers come as a parameter (OUTSIDE_IPA).
OUTSIDE_IPA IN_REGISTERS static DWORD runLineProgram(ProgramWork& work, const wchar_t* text)
{
    if (!getField(text, 0, work.command, capacityOf(work.command)))
        return 0;
    wchar_t* commandLine = work.command;
    if (work.command[0] == '"' && !(commandLine = shortenProgramPath(work)))
        return 0;
    PROCESS_INFORMATION process;
    if (!startProgram(commandLine, &process, NORMAL_PRIORITY_CLASS))
        return 0;
    // The process, not its first thread: the exit code is only there once the whole program
    // has ended.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    closeProcessHandles(process);
    reportOutcome(ACTION_RUN, exitCode);
    return exitCode;
}

void runProgram(const wchar_t* text, bool cancelOnCode)
{
    if (runLineProgram(programWork, text) == CANCEL_EXIT_CODE && cancelOnCode)
        cancelUninstallation();
}
