#include "common/report.h"

#include "common/file.h"
#include "common/outcome.h"
#include "common/state.h"
#include "common/text.h"

enum {
    TEXT_FIELD_CAPACITY = PATH_CAPACITY,  // a text field's characters: a path, a command line
    LONG_FIELDS = 2,                      // the most a line has (the header's log and command line)
    UTF8_BYTES_PER_UNIT = 3,              // the most one UTF-16 unit takes in UTF-8
    NUMBER_CAPACITY = 12,                 // 32 bits in decimal
    WORD_CAPACITY = 16,                   // the most a word, a number or a tag takes, and its tab
    MAX_FIELDS = 8,
};

HANDLE reportFile;

// The words of WORD_*, each ending in a zero: one block of 8-bit text, no table of addresses.
static const char REPORT_WORDS[] = "not found\0asked\0removed\0counted\0called\0run\0left\0cancelled\0"
                                   "none\0ok\0cancel\0abort\0retry\0ignore\0yes\0no\0"
                                   "done\0failed\0"
                                   "interactive\0silent\0unattended\0"
                                   "start\0end";

static const char* nthWord(const char* words, unsigned n)
{
    for (; n; --n) {
        while (*words++) {
        }
    }
    return words;
}

wchar_t* formatNumber(wchar_t* out, unsigned long number)
{
    wchar_t* digits = out + NUMBER_CAPACITY - 1;
    *digits = 0;
    do
        *--digits = static_cast<wchar_t>('0' + number % 10);
    while (number /= 10);
    return digits;
}

// Room for every line: each text cut to TEXT_FIELD_CAPACITY - 1 characters, and the rest.
static char lineBytes[LONG_FIELDS * TEXT_FIELD_CAPACITY * UTF8_BYTES_PER_UNIT + MAX_FIELDS * WORD_CAPACITY];

void report(const char* shape, ...)
{
    if (!reportFile)
        return;
    __builtin_va_list fields;
    __builtin_va_start(fields, shape);
    char* out = lineBytes;
    const char* ascii = shape;
    const char* kind = shape;
    while (*kind++) {
    }
    for (;;) {
        // The tag or a word.
        while (*ascii)
            *out++ = *ascii++;
        char next = *kind++;
        if (!next)
            break;
        *out++ = '\t';
        if (next == 'w') {
            ascii = nthWord(REPORT_WORDS, __builtin_va_arg(fields, unsigned));
            continue;
        }
        wchar_t digits[NUMBER_CAPACITY];
        const wchar_t* text = next == 's' ? __builtin_va_arg(fields, const wchar_t*)
                                          : formatNumber(digits, __builtin_va_arg(fields, unsigned long));
        // The text in UTF-8, cut to a field's capacity. A tab or line break inside it (a B line's
        // message has them) would break the line's fields apart: every byte below a blank is
        // one character of its own in UTF-8, and becomes a blank.
        unsigned length = textLength(text);
        if (length >= TEXT_FIELD_CAPACITY)
            length = TEXT_FIELD_CAPACITY - 1;
        char* converted = out;
        // The end keeps room for the words, the tabs and the line break.
        out += WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out,
                                   static_cast<int>(lineBytes + sizeof lineBytes - MAX_FIELDS * WORD_CAPACITY - out),
                                   0, 0);
        for (; converted < out; ++converted) {
            if (static_cast<unsigned char>(*converted) < ' ')
                *converted = ' ';
        }
    }
    __builtin_va_end(fields);
    *out++ = '\r';
    *out++ = '\n';
    DWORD written;
    WriteFile(reportFile, lineBytes, static_cast<DWORD>(out - lineBytes), &written, 0);
}

void openReport(const wchar_t* path, const wchar_t* commandLine)
{
    if (path[0] == '|') {
        HANDLE handed = reinterpret_cast<HANDLE>(parseNumber(path + 1));
        reportFile = handed;
        // It came inheritable: the programs this stage runs get none.
        SetHandleInformation(handed, HANDLE_FLAG_INHERIT, 0);
        report("stage2\0w", WORD_START);
        return;
    }
    unsigned size = 0;
    HANDLE file;
    if (!path[0] || (file = openFile(path, &size)) == INVALID_HANDLE_VALUE)
        return;
    reportFile = file;
    // «YYYY-MM-DD hh:mm:ss»: after the year the month, the day, the hour, the minute and the
    // second, two digits each.
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The year ends where the number's buffer does; the rest follows it.
    wchar_t stamp[NUMBER_CAPACITY + 15];
    const wchar_t* year = formatNumber(stamp, now.wYear);
    wchar_t* end = stamp + NUMBER_CAPACITY - 1;
    // SYSTEMTIME's words from the month on, each after its separator, but the day of the week.
    for (int part = 1; part < 7; ++part) {
        if (part == 2)
            continue;
        unsigned value = reinterpret_cast<const WORD*>(&now)[part];
        *end++ = static_cast<wchar_t>("- - ::"[part - 1]);
        *end++ = static_cast<wchar_t>('0' + value / 10);
        *end++ = static_cast<wchar_t>('0' + value % 10);
    }
    *end = 0;
    report("started\0swss", year, WORD_MODES + static_cast<unsigned>(silentMode), logPath,
           commandLine);
}

// The action being run, and the strongest outcome it has met so far with its number (0 for
// those that have none), and the record's letter as a text of its own: one block, its fields a
// byte's offset from its start.
static struct {
    const ActionRecord* record;
    unsigned outcome;
    unsigned long detail;
    wchar_t letter[2];  // the second stays the terminator
} action;

void beginAction(const ActionRecord& record)
{
    action.record = &record;
    action.letter[0] = record.text[0];
    action.outcome = ACTION_NOT_FOUND;
    action.detail = 0;
}

void reportOutcome(unsigned outcome, unsigned long detail)
{
    if (outcome >= action.outcome) {
        action.outcome = outcome;
        action.detail = detail;
    }
}

void reportRemoved()
{
    reportOutcome(ACTION_REMOVED);
}

void endAction()
{
    const ActionRecord* record = action.record;
    report("action\0nsswn", static_cast<unsigned long>(record->key), action.letter, record->text + 1,
           action.outcome, action.detail);
}

void reportError(long error, const wchar_t* path)
{
    if (error == ERROR_SUCCESS)
        reportRemoved();
    else if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
        noteLeft(path, static_cast<unsigned long>(error));
}

void noteLeft(const wchar_t* path, unsigned long error)
{
    removalResult = EXIT_LEFT;
    report("left\0sn", path, error);
    reportOutcome(ACTION_LEFT, error);
}

void reportAsked(const wchar_t* text, int answer)
{
    // 0 (no box) and anything past IDNO are «none».
    unsigned known = static_cast<unsigned>(answer) <= IDNO ? static_cast<unsigned>(answer) : 0;
    report("asked\0sw", text, WORD_ANSWERS + known);
    reportOutcome(ACTION_ASKED, known);
}

void reportExit(unsigned code, unsigned outcome)
{
    // The outcomes' two low bits tell them apart: 0, 1, 1602 (...10) and 1603 (...11).
    static_assert(EXIT_DONE == 0 && EXIT_LEFT == 1 && (EXIT_CANCELLED & 3) == 2 && (EXIT_FAILED & 3) == 3,
                  "the exit line's word is found by the code's two low bits");
    static const unsigned char EXIT_WORDS[] = {WORD_DONE, ACTION_LEFT, ACTION_CANCELLED, WORD_FAILED};
    report("exit\0nw", static_cast<unsigned long>(code), EXIT_WORDS[outcome & 3]);
    reportFile = 0;
}
