#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "log/log.h"

namespace {

// Record i points at names[i], so a record's text tells where it started.
struct Records {
    std::unique_ptr<ActionList> list{new ActionList()};
    std::vector<wchar_t> names;

    explicit Records(const std::vector<int>& keys) : names(keys.size() + 1, L'r')
    {
        list->count = static_cast<int>(keys.size());
        for (unsigned i = 0; i < keys.size(); ++i)
            list->records[i] = ActionRecord{keys[i], &names[i]};
    }
    // The starting places of the records, in their current order.
    std::vector<int> order() const
    {
        std::vector<int> out;
        for (int i = 0; i < list->count; ++i)
            out.push_back(static_cast<int>(list->records[i].text - names.data()));
        return out;
    }
};

// The log format's sort, step by step as it is written down, on a vector with a stack of
// any depth; `deepest` receives the most pending ranges held at once.
std::vector<int> referenceOrder(const std::vector<int>& keys, unsigned* deepest)
{
    std::vector<std::pair<int, int>> r;  // key, starting place
    for (unsigned i = 0; i < keys.size(); ++i)
        r.push_back({keys[i], static_cast<int>(i)});
    std::vector<std::pair<int, int>> pending;
    *deepest = 0;
    int count = static_cast<int>(r.size());
    if (count >= 2) {
        int lo = 0;
        int hi = count - 1;
        bool more = true;
        while (more) {
            std::swap(r[lo + (hi - lo + 1) / 2], r[lo]);
            int pivot = r[lo].first;
            int i = lo;
            int j = hi + 1;
            for (;;) {
                i = i + 1;
                while (i <= hi && r[i].first < pivot)
                    i = i + 1;
                j = j - 1;
                while (j > lo && r[j].first > pivot)
                    j = j - 1;
                if (j < i)
                    break;
                std::swap(r[i], r[j]);
            }
            std::swap(r[lo], r[j]);
            bool next;
            if (j - lo <= hi - i) {
                if (i < hi)
                    pending.push_back({i, hi});
                next = lo + 1 < j;
                if (next)
                    hi = j - 1;
            } else {
                if (lo + 1 < j)
                    pending.push_back({lo, j - 1});
                next = i < hi;
                if (next)
                    lo = i;
            }
            if (pending.size() > *deepest)
                *deepest = static_cast<unsigned>(pending.size());
            if (!next) {
                if (pending.empty()) {
                    more = false;
                } else {
                    lo = pending.back().first;
                    hi = pending.back().second;
                    pending.pop_back();
                }
            }
        }
    }
    std::vector<int> out;
    for (const auto& record : r)
        out.push_back(record.second);
    return out;
}

void expectSortedLikeReference(const std::vector<int>& keys)
{
    SCOPED_TRACE(std::to_string(keys.size()) + " records");
    Records records(keys);
    sortActions(records.list.get());
    const ActionList& list = *records.list;
    ASSERT_EQ(static_cast<int>(keys.size()), list.count);
    for (int i = 1; i < list.count; ++i)
        ASSERT_LE(list.records[i - 1].key, list.records[i].key) << "records " << i - 1 << ", " << i;
    unsigned deepest;
    std::vector<int> expected = referenceOrder(keys, &deepest);
    EXPECT_LE(deepest, 30u) << "more pending ranges than the sort's stack holds";
    std::vector<int> order = records.order();
    ASSERT_EQ(expected.size(), order.size());
    for (unsigned i = 0; i < order.size(); ++i)
        ASSERT_EQ(expected[i], order[i]) << "position " << i << ": the record that started at "
                                         << expected[i] << " belongs here";
    for (int i = 0; i < list.count; ++i)
        ASSERT_EQ(keys[order[i]], list.records[i].key) << "record " << i << " lost its key";
}

}  // namespace

TEST(SortActions, AscendingSignedKeys)
{
    const std::vector<int> cases[] = {
        {3, 1, 2},
        {5, 4, 3, 2, 1, 0},
        {INT_MAX, -1, 0, INT_MIN, 65535, 1001},
        {-5, 30001, -20000, 7, 7},
        // The worked example's keys in log order.
        {1001, 3999, 5001, 7002, 19999, 19998, 20001, 30001, 30002, 64999},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        expectSortedLikeReference(cases[i]);
    }

    // The worked example sorts lines 3, 4, 5, 6, 8, 7, 9, 10, 11, 12 (here from 0).
    Records example(cases[4]);
    sortActions(example.list.get());
    EXPECT_EQ(std::vector<int>({0, 1, 2, 3, 5, 4, 6, 7, 8, 9}), example.order());
}

TEST(SortActions, FewerThanTwoRecordsUntouched)
{
    for (int count = 0; count < 2; ++count) {
        SCOPED_TRACE("count " + std::to_string(count));
        // Storage past the count must not be looked at either.
        Records records({9, 3, 1});
        records.list->count = count;
        sortActions(records.list.get());
        records.list->count = 3;
        EXPECT_EQ(std::vector<int>({0, 1, 2}), records.order());
    }
    Records two({9, 3, 1});
    two.list->count = 2;
    sortActions(two.list.get());
    two.list->count = 3;
    EXPECT_EQ(std::vector<int>({1, 0, 2}), two.order());
}

TEST(SortActions, EqualKeysInTheProcedureOrder)
{
    std::mt19937 random(20240601u);
    for (int list = 0; list < 3000; ++list) {
        int size = 2 + static_cast<int>(random() % 60);
        int distinct = 1 + static_cast<int>(random() % 5);
        std::vector<int> keys;
        for (int i = 0; i < size; ++i)
            keys.push_back(30000 + static_cast<int>(random() % distinct) - 2);
        SCOPED_TRACE("list " + std::to_string(list));
        expectSortedLikeReference(keys);
        if (HasFailure())
            return;
    }
}

TEST(SortActions, LargeListOfMostlyEqualKeys)
{
    std::mt19937 random(7u);
    std::vector<int> keys;
    for (int i = 0; i < ACTION_STORAGE; ++i)
        keys.push_back(random() % 10 == 0 ? static_cast<int>(random() % 65536) : 30001);
    expectSortedLikeReference(keys);

    std::vector<int> same(ACTION_STORAGE, 19999);
    expectSortedLikeReference(same);
}
