#include "common/string_set.h"

#include "common/system.h"
#include "common/text.h"

// Each pool block starts with a pointer to the one before it, so all can be released.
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

// Room for `size` bytes at the cursor, moved up to a multiple of `alignment` (a power of two),
// in a new block when the current one is full. The cursor does not move past the room: the
// caller keeps what it wrote there by advancing it, or leaves the room for the next call.
static char* poolRoom(PathPool* pool, unsigned size, unsigned alignment)
{
    unsigned at = (pool->cursor + alignment - 1) & ~(alignment - 1);
    // A pool without a block has a size of 0, and every request is for some bytes.
    if (at > pool->size || size > pool->size - at) {
        if (size > 0x7fffffff - POOL_LINK)
            return 0;
        unsigned blockSize = PATH_POOL_BLOCK;
        if (size + POOL_LINK > blockSize)
            blockSize = size + POOL_LINK;
        char* block = static_cast<char*>(allocBlock(blockSize));
        if (!block)
            return 0;
        *reinterpret_cast<char**>(block) = pool->block;
        pool->block = block;
        pool->size = blockSize;
        at = POOL_LINK;  // a pointer's size: aligned for everything kept here
    }
    pool->cursor = at;
    return pool->block + at;
}

wchar_t* stagePoolText(PathPool* pool, const wchar_t* text)
{
    unsigned needed = textLength(text) + 1;
    if (needed > 0x3fffffff)
        return 0;
    wchar_t* staged = reinterpret_cast<wchar_t*>(poolRoom(pool, needed * sizeof(wchar_t), sizeof(wchar_t)));
    if (staged)
        copyText(staged, needed, text);
    return staged;
}

void commitPoolText(PathPool* pool, const wchar_t* staged)
{
    pool->cursor += (textLength(staged) + 1) * sizeof(wchar_t);
}

// Chunks and entries hold pointers: they start at a pointer's alignment in the store.
static const unsigned STORE_ALIGNMENT = sizeof(void*);

enum { INITIAL_CHUNKS = 64 };

// An empty set holds nothing: its chunk list is taken with its first text, by addChunk.
bool createSet(SortedStringSet* set)
{
    *set = SortedStringSet();
    return true;
}

void releaseSet(SortedStringSet* set)
{
    freeBlock(set->chunks);
    releasePool(&set->store);
    set->chunks = 0;
    set->chunkCount = 0;
    set->chunkCapacity = 0;
    set->count = 0;
}

// A new empty chunk, taken from the store and placed at `at` in the chunk list.
static SetChunk* addChunk(SortedStringSet* set, int at)
{
    SetChunk* chunk = reinterpret_cast<SetChunk*>(poolRoom(&set->store, sizeof(SetChunk), STORE_ALIGNMENT));
    if (!chunk)
        return 0;
    chunk->count = 0;
    set->store.cursor += sizeof(SetChunk);
    if (set->chunkCount == set->chunkCapacity) {
        if (set->chunkCapacity > 0x3fffffff / static_cast<int>(sizeof(SetChunk*)))
            return 0;
        int capacity = set->chunkCapacity ? set->chunkCapacity * 2 : INITIAL_CHUNKS;
        SetChunk** chunks = static_cast<SetChunk**>(allocBlock(capacity * sizeof(SetChunk*)));
        if (!chunks)
            return 0;
        for (int i = 0; i < set->chunkCount; ++i)
            chunks[i] = set->chunks[i];
        freeBlock(set->chunks);
        set->chunks = chunks;
        set->chunkCapacity = capacity;
    }
    // Read once: as far as the compiler knows, each store could change set->chunks.
    SetChunk** list = set->chunks;
    for (int i = set->chunkCount; i > at; --i)
        list[i] = list[i - 1];
    list[at] = chunk;
    ++set->chunkCount;
    return chunk;
}

static int compareKeys(const unsigned char* a, const unsigned char* b)
{
    for (;; ++a, ++b) {
        if (*a != *b)
            return *a < *b ? COMPARE_LESS : COMPARE_GREATER;
        if (!*a)
            return COMPARE_EQUAL;
    }
}

static const unsigned ENTRY_HEADER = sizeof(SetEntry);

// The key follows its entry in the store.
static unsigned char* keyOf(const SetEntry* entry)
{
    return reinterpret_cast<unsigned char*>(const_cast<SetEntry*>(entry)) + ENTRY_HEADER;
}

// The entry of `text` with its key, built at the store's cursor but not yet kept there.
static SetEntry* stageEntry(SortedStringSet* set, const wchar_t* text)
{
    unsigned length = textLength(text);
    if (length > 0x1000000)
        return 0;
    int room = static_cast<int>(length * 8 + 64);
    // A key longer than foreseen: the same call with no room gives its length, and room is made
    // for exactly that. A call that fails with room enough fails again: the key is not had.
    for (int capacity = room;;) {
        SetEntry* entry = reinterpret_cast<SetEntry*>(poolRoom(&set->store, ENTRY_HEADER + room, STORE_ALIGNMENT));
        if (!entry)
            return 0;
        int keyLength = sortKeyNoCase(text, keyOf(entry), capacity);
        if (capacity == 0) {
            if (keyLength <= room)
                return 0;
            capacity = room = keyLength;
        } else if (keyLength > 0) {
            entry->text = text;
            set->stagedSize = ENTRY_HEADER + static_cast<unsigned>(keyLength);
            return entry;
        } else {
            capacity = 0;
        }
    }
}

// A place in the set: a chunk, and an item in it.
struct SetPlace {
    int chunk;
    int at;
};

// Where `key` belongs: the chunk and the place in it of the first item not less than it.
// True when that item is equal to the key.
static bool findPlace(const SortedStringSet* set, const unsigned char* key, SetPlace* place)
{
    place->chunk = 0;
    place->at = 0;
    if (set->chunkCount == 0)
        return false;
    // The first chunk whose last item is not less than the key; the last chunk when there is
    // none, for a key greater than everything.
    int lo = 0;
    int hi = set->chunkCount - 1;
    while (lo < hi) {
        int middle = lo + (hi - lo) / 2;
        const SetChunk* chunk = set->chunks[middle];
        if (compareKeys(keyOf(chunk->items[chunk->count - 1]), key) == COMPARE_LESS)
            lo = middle + 1;
        else
            hi = middle;
    }
    place->chunk = lo;
    const SetChunk* chunk = set->chunks[lo];
    int low = 0;
    int high = chunk->count;
    while (low < high) {
        int middle = low + (high - low) / 2;
        int order = compareKeys(keyOf(chunk->items[middle]), key);
        if (order == COMPARE_EQUAL) {
            place->at = middle;
            return true;
        }
        if (order == COMPARE_LESS)
            low = middle + 1;
        else
            high = middle;
    }
    place->at = low;
    return false;
}

bool contains(SortedStringSet* set, const wchar_t* text)
{
    // The entry is only staged: the store's cursor stays where it is.
    const SetEntry* entry = stageEntry(set, text);
    SetPlace place;
    return !entry || findPlace(set, keyOf(entry), &place);
}

bool insert(SortedStringSet* set, const wchar_t* text)
{
    SetEntry* entry = stageEntry(set, text);
    SetPlace place;
    if (!entry || findPlace(set, keyOf(entry), &place))
        return false;
    int chunkIndex = place.chunk;
    int at = place.at;
    // Kept before any chunk is taken from the same store, which would overwrite it.
    set->store.cursor += set->stagedSize;
    if (set->chunkCount == 0 && !addChunk(set, 0))
        return false;
    SetChunk* chunk = set->chunks[chunkIndex];
    if (chunk->count == SET_CHUNK_CAPACITY) {
        // Full: the upper half moves to a new chunk placed right after this one.
        SetChunk* upper = addChunk(set, chunkIndex + 1);
        if (!upper)
            return false;
        int half = SET_CHUNK_CAPACITY / 2;
        for (int i = half; i < SET_CHUNK_CAPACITY; ++i)
            upper->items[i - half] = chunk->items[i];
        upper->count = SET_CHUNK_CAPACITY - half;
        chunk->count = half;
        if (at > half) {
            chunk = upper;
            at -= half;
        }
    }
    for (int i = chunk->count; i > at; --i)
        chunk->items[i] = chunk->items[i - 1];
    chunk->items[at] = entry;
    ++chunk->count;
    ++set->count;
    return true;
}

const wchar_t* setItem(const SortedStringSet* set, int index)
{
    for (int c = 0; c < set->chunkCount; ++c) {
        if (index < set->chunks[c]->count)
            return set->chunks[c]->items[index]->text;
        index -= set->chunks[c]->count;
    }
    return 0;
}

bool insertCopy(SortedStringSet* set, PathPool* pool, const wchar_t* text)
{
    wchar_t* copy = stagePoolText(pool, text);
    if (!copy || !insert(set, copy))
        return false;
    commitPoolText(pool, copy);
    return true;
}
