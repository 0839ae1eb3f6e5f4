// Arbitrary bytes as an install log: decode, parse, sort, look strings up, run both stages, and take
// every record's fields apart the way the handlers do. The sanitizers catch any read or write
// outside a table; the checks below catch a table in a state the program must never see.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "actions/actions.h"
#include "common/text.h"

static const wchar_t* textStart;
static const wchar_t* textEnd;

static size_t wideLength(const wchar_t* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

static void check(bool condition)
{
    if (!condition)
        abort();
}

static void checkInText(const wchar_t* p)
{
    check(p >= textStart && p < textEnd);
    const wchar_t* q = p;
    while (q < textEnd && *q)
        ++q;
    check(q < textEnd);
}

static void takeApart(const wchar_t* text)
{
    wchar_t field[256];
    for (int n = 0; n < 9; ++n) {
        if (getField(text, n, field, 256)) {
            unquote(field);
            expandLineBreaks(field);
            NameParts parts = splitExtension(lastComponent(field));
            check(parts.base.length <= wideLength(field));
            wchar_t joined[64];
            joinPath(joined, 64, field, L"x");
            stripLastComponent(field);
        }
        checkInText(getFieldsFrom(text, n));
    }
    parseNumber(text);
    startsWithNoCase(text, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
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
    // The bytes in a block of their own, so a read past them is caught.
    char* bytes = static_cast<char*>(malloc(size ? size : 1));
    memcpy(bytes, data, size);
    InstallLog log = {};
    log.seenLines = &seen;
    check(loadLogBytes(&log, bytes, static_cast<unsigned>(size)));
    free(bytes);
    check(log.size <= size);
    textStart = log.text;
    textEnd = log.text + log.size + 1;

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
        check(wideLength(lookupString(log.stringTable, log.stringTable->entries[i].id))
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
