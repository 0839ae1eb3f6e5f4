#include "log/log.h"

#include "common/text.h"

static wchar_t stringResult[STRING_RESULT_CAPACITY];

const wchar_t* lookupString(const StringTable* table, int id)
{
    stringResult[0] = 0;
    if (!table)
        return stringResult;
    int i = stringIndex(table, id);
    // Shown text only: a string longer than the buffer is cut, never overflows.
    if (i < table->count)
        copyTextCut(stringResult, STRING_RESULT_CAPACITY, table->entries[i].text);
    return stringResult;
}
