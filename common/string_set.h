// A set of texts kept in case-insensitive order, answering "seen before?" by binary search.
// The set never copies texts: callers keep them alive (the log text, or a PathPool).
#pragma once

struct SortedStringSet {
    const char** items;  // ascending under compareNoCase
    int capacity;        // grows by doubling when full
    int count;
    int position;        // search state: lower end of the searched range, then the result
    unsigned span;       // search state: items in that range
};

// Room for 20000 items at first, the most a log's lines normally need.
enum { SET_INITIAL_CAPACITY = 20000 };

bool createSet(SortedStringSet* set);
void releaseSet(SortedStringSet* set);
// True when no equal text was present and `text` has been inserted in order. False when an
// equal text is present, and also when the set cannot grow: callers treat a false as "seen",
// which makes them do nothing with the text.
bool insert(SortedStringSet* set, const char* text);

// Owns the texts of a set: they are stored one after another in blocks that are never moved,
// so the set's references stay valid; a new block is chained on when one is full.
struct PathPool {
    char* block;      // current block; its first bytes link to the previous block
    unsigned size;    // bytes in the current block
    unsigned cursor;  // next free byte of the current block
};

enum { PATH_POOL_BLOCK = 200000 };

void releasePool(PathPool* pool);
// Copies `text` into the pool without committing it; null when no room can be had.
char* stagePoolText(PathPool* pool, const char* text);
// Keeps the text last staged, so the next stage does not overwrite it.
void commitPoolText(PathPool* pool, const char* staged);

// Records `text` in `set`, copying it into `pool`; true when it was not there before.
bool insertCopy(SortedStringSet* set, PathPool* pool, const char* text);
