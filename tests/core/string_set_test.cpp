#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/string_set.h"
#include "common/system.h"

namespace {

struct ScopedSet {
    SortedStringSet set = {};
    ScopedSet() { EXPECT_TRUE(createSet(&set)); }
    ~ScopedSet() { releaseSet(&set); }
};

struct ScopedPool {
    PathPool pool = {};
    ~ScopedPool() { releasePool(&pool); }
};

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// `count` distinct texts, each index written in a different letter case mix.
std::vector<std::string> distinctTexts(unsigned count, const char* pattern)
{
    std::vector<std::string> texts;
    char text[128];
    for (unsigned i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, pattern, i);
        if (i % 3 == 1)
            text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        texts.push_back(text);
    }
    return texts;
}

// A fixed scrambled visiting order of 0..count-1.
std::vector<unsigned> scrambled(unsigned count)
{
    std::vector<unsigned> order(count);
    unsigned long long state = 12345;
    for (unsigned i = 0; i < count; ++i)
        order[i] = i;
    for (unsigned i = count; i > 1; --i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        unsigned j = static_cast<unsigned>((state >> 33) % i);
        std::swap(order[i - 1], order[j]);
    }
    return order;
}

void expectAscending(const SortedStringSet& set)
{
    SCOPED_TRACE("order of " + std::to_string(set.count) + " items");
    for (int i = 1; i < set.count; ++i)
        ASSERT_EQ(COMPARE_LESS, compareNoCase(setItem(&set, i - 1), -1, setItem(&set, i), -1))
            << "items " << i - 1 << " «" << setItem(&set, i - 1) << "» and " << i << " «"
            << setItem(&set, i) << "»";
}

// Inserts every text in `order`, then each again in upper case, which must be found.
void insertAllThenRepeat(SortedStringSet& set, const std::vector<std::string>& texts,
                         const std::vector<std::string>& repeats)
{
    SCOPED_TRACE("inserting " + std::to_string(texts.size()) + " texts");
    for (unsigned index : scrambled(static_cast<unsigned>(texts.size())))
        ASSERT_TRUE(insert(&set, texts[index].c_str())) << "first insert of «" << texts[index] << "»";
    ASSERT_EQ(static_cast<int>(texts.size()), set.count);
    for (unsigned index : scrambled(static_cast<unsigned>(repeats.size()))) {
        ASSERT_TRUE(contains(&set, repeats[index].c_str())) << "lookup «" << repeats[index] << "»";
        ASSERT_FALSE(insert(&set, repeats[index].c_str())) << "repeat «" << repeats[index] << "»";
    }
    ASSERT_EQ(static_cast<int>(texts.size()), set.count);
}

}  // namespace

TEST(StringSet, RepeatInOtherCaseIsSeen)
{
    ScopedSet s;
    EXPECT_EQ(0, s.set.count);
    const char* first = "c:\\app\\a.dll";
    EXPECT_FALSE(contains(&s.set, first)) << "empty set";
    EXPECT_TRUE(insert(&s.set, first));
    EXPECT_TRUE(contains(&s.set, "C:\\App\\A.DLL"));
    EXPECT_FALSE(insert(&s.set, "C:\\App\\A.DLL"));
    EXPECT_FALSE(insert(&s.set, first));
    ASSERT_EQ(1, s.set.count);
    EXPECT_EQ(first, setItem(&s.set, 0));
    // A lookup keeps nothing: the set and its store are as they were.
    unsigned cursor = s.set.store.cursor;
    EXPECT_FALSE(contains(&s.set, "C:\\App\\A.DLL2"));
    EXPECT_FALSE(contains(&s.set, "c:\\app\\a.dl"));
    EXPECT_EQ(1, s.set.count);
    EXPECT_EQ(cursor, s.set.store.cursor);
    EXPECT_TRUE(insert(&s.set, "C:\\App\\A.DLL2"));
    EXPECT_EQ(2, s.set.count);
    EXPECT_TRUE(contains(&s.set, first)) << "the first entry survives the staged lookups";
    EXPECT_TRUE(contains(&s.set, "c:\\APP\\a.dll2"));
}

TEST(StringSet, KeepsCaseInsensitiveOrder)
{
    // Separators and punctuation, which the locale does not order by byte value.
    static const char* const parts[] = {"", "-", "_", "'", "\\", ".", " ", "~", "0", "9", "a", "Z"};
    std::vector<std::string> texts;
    for (const char* a : parts)
        for (const char* b : parts)
            for (const char* c : {"x", "Y", "10", "9"})
                texts.push_back(std::string("C:\\App") + a + "=" + c + "=" + b + "End");
    std::vector<std::string> repeats;
    for (const std::string& text : texts)
        repeats.push_back(upper(text));

    ScopedSet s;
    insertAllThenRepeat(s.set, texts, repeats);
    expectAscending(s.set);
    std::set<const char*> inserted;
    for (const std::string& text : texts)
        inserted.insert(text.c_str());
    for (int i = 0; i < s.set.count; ++i)
        EXPECT_EQ(1u, inserted.count(setItem(&s.set, i))) << "item " << i << " is not a text inserted";
}

TEST(StringSet, GrowsPastItsFirstChunks)
{
    std::vector<std::string> texts = distinctTexts(50000, "c:\\data\\file%05u.dat");
    std::vector<std::string> repeats;
    for (const std::string& text : texts)
        repeats.push_back(upper(text));

    ScopedSet s;
    EXPECT_EQ(0, s.set.chunkCount);
    insertAllThenRepeat(s.set, texts, repeats);
    EXPECT_EQ(50000, s.set.count);
    EXPECT_GT(s.set.chunkCount, 64) << "the list of chunks grew past its first size";
    for (int c = 0; c < s.set.chunkCount; ++c)
        EXPECT_LE(s.set.chunks[c]->count, SET_CHUNK_CAPACITY) << "chunk " << c;
    expectAscending(s.set);
}

TEST(PathPool, CopiesOutliveCallersBuffer)
{
    ScopedSet s;
    ScopedPool p;
    char path[64];
    std::snprintf(path, sizeof path, "C:\\App\\a.dll");
    EXPECT_TRUE(insertCopy(&s.set, &p.pool, path));
    std::snprintf(path, sizeof path, "c:\\APP\\A.DLL");
    EXPECT_FALSE(insertCopy(&s.set, &p.pool, path));
    // The refused copy must not stay in the pool: the next one goes to its place.
    std::snprintf(path, sizeof path, "C:\\App\\b.dll");
    EXPECT_TRUE(insertCopy(&s.set, &p.pool, path));
    std::snprintf(path, sizeof path, "C:\\App\\zzzzzzzzzzzzzzzz.dll");

    ASSERT_EQ(2, s.set.count);
    EXPECT_STREQ("C:\\App\\a.dll", setItem(&s.set, 0));
    EXPECT_STREQ("C:\\App\\b.dll", setItem(&s.set, 1));
    EXPECT_NE(path, setItem(&s.set, 0));
    EXPECT_NE(path, setItem(&s.set, 1));
    EXPECT_EQ(setItem(&s.set, 0) + std::strlen(setItem(&s.set, 0)) + 1, setItem(&s.set, 1))
        << "the refused copy was kept";
}

TEST(PathPool, ChainsBlocksForManyTexts)
{
    // 3,000 texts of 100 characters: more than one block's worth.
    std::vector<std::string> texts;
    for (unsigned i = 0; i < 3000; ++i) {
        char head[32];
        std::snprintf(head, sizeof head, "C:\\Data\\%04u\\", i);
        texts.push_back(head + std::string(100 - std::string(head).size(), 'x'));
    }
    ScopedSet s;
    ScopedPool p;
    for (unsigned i = 0; i < texts.size(); ++i) {
        std::string caller = texts[i];
        ASSERT_TRUE(insertCopy(&s.set, &p.pool, caller.c_str())) << "text " << i;
        caller.assign(caller.size(), '?');
    }
    for (unsigned i = 0; i < texts.size(); ++i)
        ASSERT_FALSE(insertCopy(&s.set, &p.pool, upper(texts[i]).c_str())) << "repeat " << i;

    std::set<std::string> expected(texts.begin(), texts.end());
    std::set<std::string> held;
    for (int i = 0; i < s.set.count; ++i)
        held.insert(setItem(&s.set, i));
    EXPECT_TRUE(expected == held);

    int blocks = 0;
    for (char* block = p.pool.block; block; block = *reinterpret_cast<char**>(block))
        ++blocks;
    EXPECT_EQ(2, blocks);
}

TEST(PathPool, TextLongerThanBlock)
{
    std::string longText = "C:\\" + std::string(PATH_POOL_BLOCK + 1000, 'd');
    ScopedSet s;
    ScopedPool p;
    EXPECT_TRUE(insertCopy(&s.set, &p.pool, "C:\\before"));
    EXPECT_TRUE(insertCopy(&s.set, &p.pool, longText.c_str()));
    EXPECT_TRUE(insertCopy(&s.set, &p.pool, "C:\\after"));
    EXPECT_FALSE(insertCopy(&s.set, &p.pool, upper(longText).c_str()));
    ASSERT_EQ(3, s.set.count);
    EXPECT_STREQ("C:\\after", setItem(&s.set, 0));
    EXPECT_STREQ("C:\\before", setItem(&s.set, 1));
    EXPECT_EQ(longText, setItem(&s.set, 2));

    releasePool(&p.pool);
    EXPECT_TRUE(p.pool.block == 0);
}
