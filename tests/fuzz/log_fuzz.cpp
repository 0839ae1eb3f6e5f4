// Arbitrary bytes as an install log: parse, sort, look strings up, run both stages, and take
// every record's fields apart the way the handlers do. The sanitizers catch any read or write
// outside a table; the checks below catch a table in a state the program must never see.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "actions/actions.h"
#include "common/text.h"

static const char* textStart;
static const char* textEnd;

static void check(bool condition)
{
    if (!condition)
        abort();
}

static void checkInText(const char* p)
{
    check(p >= textStart && p < textEnd);
    check(memchr(p, 0, static_cast<size_t>(textEnd - p)) != nullptr);
}

static void takeApart(const char* text)
{
    char field[256];
    for (int n = 0; n < 9; ++n) {
        if (getField(text, n, field, sizeof field)) {
            unquote(field);
            expandLineBreaks(field);
            NameParts parts = splitExtension(lastComponent(field));
            check(parts.base.length <= strlen(field));
            char joined[64];
            joinPath(joined, sizeof joined, field, "x");
            stripLastComponent(field);
        }
        checkInText(getFieldsFrom(text, n));
    }
    parseNumber(text);
    startsWithNoCase(text, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
}

static int performed;

static void perform(const ActionRecord& record, void*)
{
    checkInText(record.text);
    check(hasHandler(record.text[0]) || record.text[0] == 'F');
    takeApart(record.text + 1);
    ++performed;
}

static void addStatus(int id, void*)
{
    check(id == 42 || id == 54 || id == 55 || id == 58);
}

static void pause(unsigned milliseconds, void*)
{
    check(milliseconds == 100);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    SortedStringSet seen = {};
    check(createSet(&seen));
    InstallLog log = {};
    log.text = static_cast<char*>(malloc(size + 1));
    memcpy(log.text, data, size);
    log.text[size] = 0;
    log.size = static_cast<unsigned>(size);
    log.seenLines = &seen;
    textStart = log.text;
    textEnd = log.text + size + 1;
    check(parseInstallLog(&log));

    const ActionList* list = log.actionList;
    check(list->count >= 0 && list->count <= ACTION_CAPACITY);
    for (int i = 0; i < list->count; ++i) {
        check(list->records[i].key > LAST_STRING_KEY && list->records[i].key != IGNORED_KEY);
        check(i == 0 || list->records[i - 1].key <= list->records[i].key);
        checkInText(list->records[i].text);
    }
    check(log.stringTable->count >= 0 && log.stringTable->count <= STRING_CAPACITY);
    for (int i = 0; i < log.stringTable->count; ++i) {
        checkInText(log.stringTable->entries[i].text);
        check(strlen(lookupString(log.stringTable, log.stringTable->entries[i].id))
              < STRING_RESULT_CAPACITY);
    }
    for (int i = 0; i < seen.count; ++i)
        checkInText(setItem(&seen, i));

    RunnerHooks hooks = {perform, addStatus, pause, nullptr};
    performed = 0;
    runActions(log.actionList, true, hooks);
    runActions(log.actionList, false, hooks);
    check(performed <= 2 * list->count);

    SortedStringSet handled = {};
    PathPool pool = {};
    check(createSet(&handled));
    for (int i = 0; i < list->count; ++i) {
        // A lookup answers what the insertion then finds, and keeps nothing itself.
        bool present = contains(&handled, list->records[i].text);
        check(present == !insertCopy(&handled, &pool, list->records[i].text));
    }
    for (int i = 0; i < list->count; ++i) {
        check(contains(&handled, list->records[i].text));
        check(!insertCopy(&handled, &pool, list->records[i].text));
    }
    releaseSet(&handled);
    releasePool(&pool);

    releaseInstallLog(&log);  // frees log.text with the tables
    releaseSet(&seen);
    return 0;
}
