#include "common/state.h"
#include "common/text.h"
#include "startup/startup.h"

// The switches, each ending in the byte of what it sets (below any letter): those of the modes
// (MODE_*), the first two and the last silent, the others unattended, and the report's. A byte
// with PREFIX set ends a prefix: any word that starts with it («/LOG=FILE», «-silent»).
enum { REPORT_SWITCH = 3, PREFIX = 4, SWITCH_END = 8 };  // REPORT_SWITCH above every MODE_*
static const char SWITCH_WORDS[] = "/S\1/SILENT\1/VERYSILENT\2/QUIET\2/LOG=\7-S\5";
enum { REPORT_SWITCH_LENGTH = 5 };

// The mode that the word from `start` to `end` sets, REPORT_SWITCH for «/LOG=...», or -1. Quotes
// do not count; the letters are compared as ASCII, the same in every locale (a Turkish one has
// no capital of «i» here): a capital's case bit makes it small, and «-» and «/» have that bit
// set already.
static int switchMode(const wchar_t* start, const wchar_t* end)
{
    // The word ends at a blank or the line's end, which is no quote and matches no letter of
    // a switch in either case: the comparison stops there by itself.
    for (const char* known = SWITCH_WORDS; *known; ++known) {
        const wchar_t* p = start;
        for (;; ++p) {
            if (*p == '"')
                continue;
            if (*known < SWITCH_END || (*p != *known && *p != (*known | ('a' - 'A'))))
                break;
            ++known;
        }
        if (*known < SWITCH_END && (p == end || (*known & PREFIX)))
            return *known & ~PREFIX;
        while (*known >= SWITCH_END)
            ++known;
    }
    return -1;
}

// Where the word from `p` ends: at the end of the line or the first blank outside quotes, each
// quote on the way turning *inQuotes.
static const wchar_t* wordEnd(const wchar_t* p, bool* inQuotes)
{
    for (; *p && (*p != ' ' || *inQuotes); ++p) {
        if (*p == '"')
            *inQuotes = !*inQuotes;
    }
    return p;
}

bool parseCommandLine(const wchar_t* commandLine, int* mode, unsigned* handle, wchar_t* argument,
                      unsigned capacity, wchar_t* reportPath)
{
    argument[0] = 0;
    reportPath[0] = 0;
    bool inQuotes = false;
    // The program's name comes first; every word after it ends at a blank outside quotes, so
    // the scan goes on there with no quote open.
    const wchar_t* p = wordEnd(commandLine, &inQuotes);
    while (*p) {
        // The word starts after the blanks and quotes that follow; the quotes still count, so
        // that «"/quiet"» is one word.
        while (*p == ' ' || *p == '"') {
            if (*p == '"')
                inQuotes = !inQuotes;
            ++p;
        }
        const wchar_t* start = p;
        p = wordEnd(start, &inQuotes);
        if (*start == '*') {
            *handle = static_cast<unsigned>(parseNumber(start + 1));  // «*N»: the first stage's process
            continue;
        }
        int found = switchMode(start, p);
        if (found == REPORT_SWITCH) {
            // The report's path without its quotes (or «|M», the first stage's report handed
            // over); one that does not fit is no report.
            const wchar_t* path = start + REPORT_SWITCH_LENGTH;
            copyTextRange(reportPath, REPORT_PATH_CAPACITY, path, static_cast<unsigned>(p - path));
            unquote(reportPath);
            continue;
        }
        if (found < 0) {
            // The argument: the rest of the line, without a trailing quote.
            unsigned length = textLength(start);
            if (length && start[length - 1] == '"')
                --length;
            return copyTextRange(argument, capacity, start, length);
        }
        if (found > *mode)
            *mode = found;
    }
    return true;
}
