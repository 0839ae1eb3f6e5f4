#include "log/log.h"

static void swapRecords(ActionRecord* records, int a, int b)
{
    ActionRecord held = records[a];
    records[a] = records[b];
    records[b] = held;
}

// Quicksort with an explicit stack of pending ranges. The smaller side is always done first
// and the larger one pushed, so the stack never holds more than log2(20000) ranges; logs
// rely on the order this exact procedure gives to records with equal keys.
void sortActions(ActionList* list)
{
    if (list->count < 2)
        return;
    ActionRecord* records = list->records;
    struct Range { int lo, hi; } stack[30];
    int depth = 0;
    int lo = 0;
    int hi = list->count - 1;
    for (;;) {
        int middle = lo + (hi - lo + 1) / 2;
        swapRecords(records, middle, lo);
        int pivot = records[lo].key;
        int i = lo;
        int j = hi + 1;
        for (;;) {
            do
                ++i;
            while (i <= hi && records[i].key < pivot);
            do
                --j;
            while (j > lo && records[j].key > pivot);
            if (j < i)
                break;
            swapRecords(records, i, j);
        }
        swapRecords(records, lo, j);
        bool next;
        if (j - lo <= hi - i) {
            if (i < hi && depth < 30)
                stack[depth++] = Range{i, hi};
            next = lo + 1 < j;
            if (next)
                hi = j - 1;
        } else {
            if (lo + 1 < j && depth < 30)
                stack[depth++] = Range{lo, j - 1};
            next = i < hi;
            if (next)
                lo = i;
        }
        if (next)
            continue;
        if (depth == 0)
            return;
        --depth;
        lo = stack[depth].lo;
        hi = stack[depth].hi;
    }
}
