#include "common/text.h"
#include "startup/startup.h"

bool parseCommandLine(const wchar_t* commandLine, int* silent, wchar_t* argument, unsigned capacity)
{
    argument[0] = 0;
    bool inQuotes = false;
    for (const wchar_t* p = commandLine; *p; ++p) {
        if (*p == '"') {
            inQuotes = !inQuotes;
            continue;
        }
        if (*p != ' ' || inQuotes)
            continue;
        // The argument starts after the blanks and quotes that follow; they do not toggle.
        const wchar_t* start = p;
        while (*start == ' ' || *start == '"')
            ++start;
        unsigned length = textLength(start);
        if (length && start[length - 1] == '"')
            --length;
        if (!copyTextRange(argument, capacity, start, length))
            return false;
        if (!startsWithNoCase(argument, L"-s"))
            return true;
        // A switch: the scan goes on from the 's', so the next blank starts the next argument.
        *silent = 1;
        argument[0] = 0;
        p = start;
    }
    return true;
}
