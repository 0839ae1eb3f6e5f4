#include "common/string_set.h"

#include "common/system.h"
#include "common/text.h"

bool createSet(SortedStringSet* set)
{
    set->items = static_cast<const char**>(allocBlock(SET_INITIAL_CAPACITY * sizeof(const char*)));
    set->capacity = set->items ? SET_INITIAL_CAPACITY : 0;
    set->count = 0;
    set->position = 0;
    set->span = 0;
    return set->items != 0;
}

void releaseSet(SortedStringSet* set)
{
    freeBlock(set->items);
    set->items = 0;
    set->capacity = 0;
    set->count = 0;
}

static bool growSet(SortedStringSet* set)
{
    if (set->capacity > 0x7fffffff / 2 / static_cast<int>(sizeof(const char*)))
        return false;
    int capacity = set->capacity ? set->capacity * 2 : SET_INITIAL_CAPACITY;
    const char** items = static_cast<const char**>(allocBlock(capacity * sizeof(const char*)));
    if (!items)
        return false;
    for (int i = 0; i < set->count; ++i)
        items[i] = set->items[i];
    freeBlock(set->items);
    set->items = items;
    set->capacity = capacity;
    return true;
}

// Binary search; leaves in `position` the place of an equal item, or the insertion place.
static bool find(SortedStringSet* set, const char* text)
{
    set->span = static_cast<unsigned>(set->count);
    set->position = 0;
    if (set->span == 0)
        return false;
    while (set->span > 1) {
        unsigned half = set->span / 2;
        int order = compareNoCase(set->items[set->position + half], -1, text, -1);
        if (order == COMPARE_EQUAL) {
            set->position += half;
            return true;
        }
        if (order == COMPARE_LESS) {
            set->position += half + (set->span & 1);
            set->span = half;
        } else {
            set->span = half;
        }
    }
    int order = compareNoCase(set->items[set->position], -1, text, -1);
    if (order == COMPARE_EQUAL)
        return true;
    if (order == COMPARE_LESS)
        ++set->position;
    return false;
}

bool insert(SortedStringSet* set, const char* text)
{
    if (find(set, text))
        return false;
    if (set->count >= set->capacity && !growSet(set))
        return false;
    int at = set->position;
    for (int i = set->count; i > at; --i)
        set->items[i] = set->items[i - 1];
    set->items[at] = text;
    ++set->count;
    return true;
}

// Each block starts with a pointer to the one before it, so all can be released.
static const unsigned POOL_LINK = sizeof(char*);

void releasePool(PathPool* pool)
{
    char* block = pool->block;
    while (block) {
        char* previous = *reinterpret_cast<char**>(block);
        freeBlock(block);
        block = previous;
    }
    pool->block = 0;
    pool->size = 0;
    pool->cursor = 0;
}

char* stagePoolText(PathPool* pool, const char* text)
{
    unsigned needed = textLength(text) + 1;
    if (!pool->block || needed > pool->size - pool->cursor) {
        if (needed > 0x7fffffff - POOL_LINK)
            return 0;
        unsigned size = PATH_POOL_BLOCK;
        if (needed + POOL_LINK > size)
            size = needed + POOL_LINK;
        char* block = static_cast<char*>(allocBlock(size));
        if (!block)
            return 0;
        *reinterpret_cast<char**>(block) = pool->block;
        pool->block = block;
        pool->size = size;
        pool->cursor = POOL_LINK;
    }
    char* staged = pool->block + pool->cursor;
    copyText(staged, pool->size - pool->cursor, text);
    return staged;
}

void commitPoolText(PathPool* pool, const char* staged)
{
    pool->cursor += textLength(staged) + 1;
}

bool insertCopy(SortedStringSet* set, PathPool* pool, const char* text)
{
    char* copy = stagePoolText(pool, text);
    if (!copy || !insert(set, copy))
        return false;
    commitPoolText(pool, copy);
    return true;
}
