// E lines: «E<n>,COMMAND-LINE». A line numbered 1001 becomes an F record: it runs first of all,
// and its program's exit code 65535 cancels the uninstallation.
#include <windows.h>

#include "actions/handlers.h"
#include "common/text.h"

enum { COMMAND_CAPACITY = 512, CANCEL_EXIT_CODE = 65535 };

// A quoted program path is replaced by its short form, which normally has no blanks. Where the
// volume keeps no short names, the long form comes back: it is then quoted again, so the
// program that runs is the one named, never «C:\Program.exe». A command whose closing quote is
// missing, whose program has no short form, or that would not fit is not run at all.
static bool shortenProgramPath(const char* command, char* out, unsigned capacity)
{
    const char* closing = command + 1;
    while (*closing && *closing != '"')
        ++closing;
    if (!*closing)
        return false;
    char path[COMMAND_CAPACITY];
    char shortPath[COMMAND_CAPACITY];
    if (!copyTextRange(path, sizeof path, command + 1, static_cast<unsigned>(closing - command - 1)))
        return false;
    DWORD length = GetShortPathNameA(path, shortPath, sizeof shortPath);
    if (length == 0 || length >= sizeof shortPath)
        return false;
    bool blank = false;
    for (const char* p = shortPath; *p; ++p)
        blank = blank || *p == ' ';
    const char* quote = blank ? "\"" : "";
    const char* const parts[] = {quote, shortPath, quote, closing + 1};
    return joinTexts(out, capacity, parts, 4);
}

void runProgram(const char* text, bool cancelOnCode)
{
    char command[COMMAND_CAPACITY];
    if (!getField(text, 0, command, sizeof command))
        return;
    if (command[0] == '"') {
        char shortened[COMMAND_CAPACITY];
        if (!shortenProgramPath(command, shortened, sizeof shortened))
            return;
        copyText(command, sizeof command, shortened);
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(0, command, 0, 0, TRUE, CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS, 0, 0,
                        &startup, &process))
        return;
    // The process, not its first thread: the exit code is only there once the whole program
    // has ended.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (cancelOnCode && exitCode == CANCEL_EXIT_CODE)
        ExitProcess(0);
}
