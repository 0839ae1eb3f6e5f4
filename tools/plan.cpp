// uninst-plan LOG: what the uninstaller would do with LOG, without doing any of it. Loads the
// log with the uninstaller's own loader, then prints the string table, the sorted actions, and
// every call the runner makes in each stage, one tab-separated line each.
#include <windows.h>

#include "actions/actions.h"
#include "common/text.h"

// Output is buffered and written with WriteFile, byte for byte (no newline translation).
static char output[65536];
static unsigned outputUsed;
static HANDLE outputHandle;

static void flushOutput()
{
    DWORD written;
    if (outputUsed)
        WriteFile(outputHandle, output, outputUsed, &written, 0);
    outputUsed = 0;
}

static void put(const char* text)
{
    for (; *text; ++text) {
        if (outputUsed == sizeof output)
            flushOutput();
        output[outputUsed++] = *text;
    }
}

static void putNumber(long long value)
{
    char digits[24];
    int at = sizeof digits - 1;
    digits[at] = 0;
    bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    do {
        digits[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative)
        digits[--at] = '-';
    put(digits + at);
}

static void putLetter(char letter)
{
    char text[2] = {letter, 0};
    put(text);
}

static void printRun(const ActionRecord& record, void*)
{
    put("run\t");
    putLetter(record.text[0]);
    put("\t");
    putNumber(record.key);
    put("\t");
    put(record.text + 1);
    put("\n");
}

static void printStatus(int stringId, void*)
{
    put("status\t");
    putNumber(stringId);
    put("\n");
}

static void printPause(unsigned milliseconds, void*)
{
    put("pause\t");
    putNumber(milliseconds);
    put("\n");
}

int main(int argc, char** argv)
{
    outputHandle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (argc != 2) {
        const char usage[] = "usage: uninst-plan LOG\n";
        DWORD written;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), usage, sizeof usage - 1, &written, 0);
        return 2;
    }
    static SortedStringSet seen;
    static InstallLog log;
    if (!createSet(&seen) || readInstallLog(argv[1], &log, &seen) == READ_CANNOT_OPEN) {
        char message[1200] = "Can't open uninstal log file ";
        appendText(message, sizeof message - 3, argv[1]);
        appendText(message, sizeof message, "!\n");
        DWORD written;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), message, textLength(message), &written, 0);
        return 1;
    }

    for (int i = 0; i < log.stringTable->count; ++i) {
        put("string\t");
        putNumber(log.stringTable->entries[i].id);
        put("\t");
        put(log.stringTable->entries[i].text);
        put("\n");
    }
    const ActionList* list = log.actionList;
    for (int i = 0; i < list->count; ++i) {
        put("action\t");
        putNumber(list->records[i].key);
        put("\t");
        putLetter(list->records[i].text[0]);
        put("\t");
        put(list->records[i].text + 1);
        put("\n");
    }
    RunnerHooks hooks = {printRun, printStatus, printPause, 0};
    put("stage\t1\n");
    runActions(log.actionList, true, hooks);
    put("stage\t2\n");
    runActions(log.actionList, false, hooks);
    flushOutput();
    releaseInstallLog(&log);
    releaseSet(&seen);
    return 0;
}
