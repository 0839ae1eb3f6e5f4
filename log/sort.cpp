#include "log/log.h"

static void swapRecords(ActionRecord* records, int a, int b)
{
    ActionRecord held = records[a];
    records[a] = records[b];
    records[b] = held;
}

// Quicksort of records[lo..hi]: the smaller side of each partition by recursion, the larger
// one by this loop, so the recursion never goes deeper than log2(20000) calls. Logs rely on
// the order this exact partitioning gives to records with equal keys; the sides are disjoint,
// so the order they are sorted in does not change it.
static void sortRange(ActionRecord* records, int lo, int hi)
{
    while (lo < hi) {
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
        if (j - lo <= hi - i) {
            sortRange(records, lo, j - 1);
            lo = i;
        } else {
            sortRange(records, i, hi);
            hi = j - 1;
        }
    }
}

void sortActions(ActionList* list)
{
    sortRange(list->records, 0, list->count - 1);
}
