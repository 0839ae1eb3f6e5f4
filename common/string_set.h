// A set of texts kept in case-insensitive order, answering "seen before?" by binary search.
// The set never copies texts: callers keep them alive (the log text, or a PathPool).
#pragma once

// A bump allocator over chained blocks that never move: what it hands out stays valid until
// the pool is released. It owns the texts of handledFiles and the chunks of every set.
struct PathPool {
    char* block;      // current block; its first bytes link to the previous block
    unsigned size;    // bytes in the current block
    unsigned cursor;  // next free byte of the current block
};

enum { PATH_POOL_BLOCK = 200000 };

void releasePool(PathPool* pool);
// Copies `text` into the pool without committing it; null when no room can be had.
wchar_t* stagePoolText(PathPool* pool, const wchar_t* text);
// Keeps the text last staged, so the next stage does not overwrite it.
void commitPoolText(PathPool* pool, const wchar_t* staged);

// Every text is held with its sort key, made once when the text comes: the binary search then
// compares keys byte by byte instead of asking the locale for every comparison, which under
// load costs microseconds a call. The order is the same.
struct SetEntry {
    const wchar_t* text;
    // The key's bytes follow in the store, ending with a zero byte.
};

// The entries are held in ordered chunks of up to SET_CHUNK_CAPACITY: finding a text is a
// binary search over the chunks and then within one, and an insertion moves at most one
// chunk's items, however large the set. A product of 100,000 files stays cheap.
enum { SET_CHUNK_CAPACITY = 512 };

struct SetChunk {
    int count;
    const SetEntry* items[SET_CHUNK_CAPACITY];
};

struct SortedStringSet {
    SetChunk** chunks;  // in ascending order, each chunk's items ascending
    int chunkCount;
    int chunkCapacity;  // room in `chunks`; doubled when full
    int count;          // items in all chunks
    PathPool store;     // where the chunks and the entries live
    unsigned stagedSize;  // bytes of the entry and key made last at the store's cursor
};

// An empty set, which takes no room yet: always true. The room comes with the first text, and
// an insert that cannot have it answers false, as for a set that cannot grow.
bool createSet(SortedStringSet* set);
void releaseSet(SortedStringSet* set);
// True when no equal text was present and `text` has been inserted in order. False when an
// equal text is present, and also when the set cannot grow: callers treat a false as "seen",
// which makes them do nothing with the text.
bool insert(SortedStringSet* set, const wchar_t* text);
// True when an equal text is present, and also when no key can be made for it: like insert,
// it then answers "seen".
bool contains(SortedStringSet* set, const wchar_t* text);
// The item at `index` in ascending order (for checks; walks the chunks).
const wchar_t* setItem(const SortedStringSet* set, int index);

// Records `text` in `set`, copying it into `pool`; true when it was not there before.
bool insertCopy(SortedStringSet* set, PathPool* pool, const wchar_t* text);
