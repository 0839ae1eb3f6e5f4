// uninst-plan LOG: what the uninstaller would do with LOG, without doing any of it. Loads the
// log with the uninstaller's own loader, then prints the string table, the sorted actions, and
// every call the runner makes in each stage, one tab-separated line each. With --check it lists
// instead what an author should know about the log (check.cpp). This part is the same in the
// Windows and the native build; each reads the file and writes the output its own way.
#include "tools/plan/plan.h"

#include "actions/actions.h"
#include "common/string_set.h"

void put(Utf16Text* output, const char* ascii)
{
    for (; *ascii; ++ascii)
        output->push_back(static_cast<wchar_t>(*ascii));
}

void put(Utf16Text* output, const wchar_t* text)
{
    for (; *text; ++text)
        output->push_back(*text);
}

void putNumber(Utf16Text* output, long long value)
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
    put(output, digits + at);
}

static void printRun(const ActionRecord& record, void* context)
{
    Utf16Text* output = static_cast<Utf16Text*>(context);
    put(output, "run\t");
    output->push_back(record.text[0]);
    put(output, "\t");
    putNumber(output, record.key);
    put(output, "\t");
    put(output, record.text + 1);
    put(output, "\n");
}

static void printStatus(int stringId, void* context)
{
    Utf16Text* output = static_cast<Utf16Text*>(context);
    put(output, "status\t");
    putNumber(output, stringId);
    put(output, "\n");
}

static void printPause(unsigned milliseconds, void* context)
{
    Utf16Text* output = static_cast<Utf16Text*>(context);
    put(output, "pause\t");
    putNumber(output, milliseconds);
    put(output, "\n");
}

static void printPlan(InstallLog* log, Utf16Text* output)
{
    for (int i = 0; i < log->stringTable->count; ++i) {
        put(output, "string\t");
        putNumber(output, log->stringTable->entries[i].id);
        put(output, "\t");
        put(output, log->stringTable->entries[i].text);
        put(output, "\n");
    }
    const ActionList* list = log->actionList;
    for (int i = 0; i < list->count; ++i) {
        put(output, "action\t");
        putNumber(output, list->records[i].key);
        put(output, "\t");
        output->push_back(list->records[i].text[0]);
        put(output, "\t");
        put(output, list->records[i].text + 1);
        put(output, "\n");
    }
    RunnerHooks hooks = {printRun, printStatus, printPause, output};
    put(output, "stage\t1\n");
    runActions(log->actionList, true, hooks);
    put(output, "stage\t2\n");
    runActions(log->actionList, false, hooks);
}

bool runPlanTool(PlanMode mode, const char* bytes, unsigned size, Utf16Text* output, LogEncoding* encoding,
                 int* exitCode)
{
    *encoding = detectEncoding(bytes, size);
    *exitCode = EXIT_PLANNED;
    if (mode == PLAN_CHECK) {
        int found = checkLog(bytes, size, output);
        if (found > 0)
            *exitCode = EXIT_FINDINGS;
        return found >= 0;
    }
    SortedStringSet seen = {};
    InstallLog log = {};
    log.seenLines = &seen;
    bool loaded = createSet(&seen) && loadLogBytes(&log, bytes, size);
    if (loaded)
        printPlan(&log, output);
    releaseInstallLog(&log);
    releaseSet(&seen);
    return loaded;
}
