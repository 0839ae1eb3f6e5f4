/*
 * Exercises a sorted set of text pointers that ignores case, together with the pool that holds
 * private copies for it. Scoped wrappers create and release both, and helpers build texts, insert
 * them in a scrambled but repeatable order and walk the result through compareNoCase. insert keeps
 * the caller's pointer, so texts given to it must outlive the set and stay unmoved. insertCopy
 * stores its own copy in the pool, and the caller may then overwrite the original.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "common/string_set.h"
#include "common/system.h"
#include "tests/core/wide.h"

namespace {

// The set needs createSet before its first use and releaseSet after its last, even when an
// assertion leaves the test early. The destructor covers that case.
struct ScopedSet {
    SortedStringSet set = {};
    ScopedSet() { EXPECT_TRUE(createSet(&set)); }
    ~ScopedSet() { releaseSet(&set); }
};

// An all-zero pool is already a valid empty one, so there is no create step. Declared after a
// ScopedSet, it is destroyed first, and releaseSet then runs while the set's entries point at
// freed texts.
struct ScopedPool {
    PathPool pool = {};
    ~ScopedPool() { releasePool(&pool); }
};

// Upper case by the system's rules, which know letters beyond ASCII.
std::wstring upper(std::wstring text)
{
    // An empty text is skipped because LCMapStringW refuses a source length of 0. Mapping in place
    // is allowed for upper case, and the explicit length leaves the terminator out.
    if (!text.empty())
        LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()), &text[0],
                     static_cast<int>(text.size()));
    return text;
}

std::vector<std::wstring> upperAll(const std::vector<std::wstring>& texts)
{
    std::vector<std::wstring> out;
    for (const std::wstring& text : texts)
        out.push_back(upper(text));
    return out;
}

// `count` distinct texts, each index written in a different letter case mix.
std::vector<std::wstring> distinctTexts(unsigned count, const char* pattern)
{
    // The texts are distinct only if the pattern prints the index. Index 1 of
    // «c:\data\file%05u.dat» becomes «C:\data\file00001.dat», while indexes 0 and 2 keep the small
    // «c».
    std::vector<std::wstring> texts;
    char text[128];
    for (unsigned i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, pattern, i);
        std::wstring w = wide(text);
        if (i % 3 == 1)
            w = upper(w.substr(0, 1)) + w.substr(1);
        texts.push_back(w);
    }
    return texts;
}

// A fixed scrambled visiting order of 0..count-1.
std::vector<unsigned> scrambled(unsigned count)
{
    std::vector<unsigned> order(count);
    // The seed is a constant, so a given count yields the same order on each run and a failure can
    // be repeated.
    unsigned long long state = 12345;
    for (unsigned i = 0; i < count; ++i)
        order[i] = i;
    // A shuffle from the back: slot i - 1 is swapped with some slot j in 0..i-1, so the result
    // stays a permutation. With a count of 0 or 1 the loop does not run.
    for (unsigned i = count; i > 1; --i) {
        // The multiplication wraps at 64 bits by design. The low bits of such a generator repeat
        // after short periods, so the shift takes j from the high ones.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        unsigned j = static_cast<unsigned>((state >> 33) % i);
        std::swap(order[i - 1], order[j]);
    }
    return order;
}

// Neighbours must compare strictly less, so this also proves that no two items are equal without
// regard to case. A failed ASSERT returns from this helper only, and the calling test goes on.
void expectAscending(const SortedStringSet& set)
{
    SCOPED_TRACE("order of " + std::to_string(set.count) + " items");
    for (int i = 1; i < set.count; ++i)
        ASSERT_EQ(COMPARE_LESS, compareNoCase(setItem(&set, i - 1), -1, setItem(&set, i), -1))
            << "items " << i - 1 << " «" << narrow(setItem(&set, i - 1)) << "» and " << i << " «"
            << narrow(setItem(&set, i)) << "»";
}

// Inserts every text in `order`, then each of `repeats`, which must be found.
void insertAllThenRepeat(SortedStringSet& set, const std::vector<std::wstring>& texts,
                         const std::vector<std::wstring>& repeats)
{
    // The set keeps pointers into `texts`, so the vector must not change while the set is in use.
    // Those of `repeats` are refused and not held.
    SCOPED_TRACE("inserting " + std::to_string(texts.size()) + " texts");
    for (unsigned index : scrambled(static_cast<unsigned>(texts.size())))
        ASSERT_TRUE(insert(&set, texts[index].c_str())) << "first insert of «" << narrow(texts[index]) << "»";
    ASSERT_EQ(static_cast<int>(texts.size()), set.count);
    for (unsigned index : scrambled(static_cast<unsigned>(repeats.size()))) {
        ASSERT_TRUE(contains(&set, repeats[index].c_str())) << "lookup «" << narrow(repeats[index]) << "»";
        ASSERT_FALSE(insert(&set, repeats[index].c_str())) << "repeat «" << narrow(repeats[index]) << "»";
    }
    // The refused repeats must not have added to the count.
    ASSERT_EQ(static_cast<int>(texts.size()), set.count);
}

// A caller's buffer, overwritten between calls.
struct CallerBuffer {
    // Room for 63 characters and the terminator; put does not check. It returns the same address
    // each time, so a set that kept the pointer would see its entry change with the next call.
    wchar_t text[64];
    const wchar_t* put(const wchar_t* value)
    {
        std::wcscpy(text, value);
        return text;
    }
};

}  // namespace

TEST(StringSet, RepeatInOtherCaseIsSeen)
{
    ScopedSet s;
    EXPECT_EQ(0, s.set.count);
    const wchar_t* first = L"c:\\app\\a.dll";
    EXPECT_FALSE(contains(&s.set, first)) << "empty set";
    EXPECT_TRUE(insert(&s.set, first));
    EXPECT_TRUE(contains(&s.set, L"C:\\App\\A.DLL"));
    EXPECT_FALSE(insert(&s.set, L"C:\\App\\A.DLL"));
    EXPECT_FALSE(insert(&s.set, first));
    ASSERT_EQ(1, s.set.count);
    // Compares addresses, not characters: the set holds the caller's own pointer, and the repeat
    // in other case has not replaced it.
    EXPECT_EQ(first, setItem(&s.set, 0));
    // A lookup keeps nothing: the set and its store are as they were.
    unsigned cursor = s.set.store.cursor;
    // One character more and one character less than the entry: neither a prefix nor an extension
    // counts as a match.
    EXPECT_FALSE(contains(&s.set, L"C:\\App\\A.DLL2"));
    EXPECT_FALSE(contains(&s.set, L"c:\\app\\a.dl"));
    EXPECT_EQ(1, s.set.count);
    EXPECT_EQ(cursor, s.set.store.cursor);
    EXPECT_TRUE(insert(&s.set, L"C:\\App\\A.DLL2"));
    EXPECT_EQ(2, s.set.count);
    EXPECT_TRUE(contains(&s.set, first)) << "the first entry survives the staged lookups";
    EXPECT_TRUE(contains(&s.set, L"c:\\APP\\a.dll2"));
}

TEST(StringSet, OtherScriptsIgnoringCase)
{
    struct Case { const wchar_t* text; const wchar_t* other; bool equal; } cases[] = {
        {L"ŁÓDŹ.TXT", L"łódź.txt", true},
        {L"C:\\ПРОГРАММЫ\\ФАЙЛ.TXT", L"c:\\программы\\файл.txt", true},
        {L"C:\\ΑΡΧΕΙΑ\\ΈΝΑ.TXT", L"c:\\αρχεια\\ένα.txt", true},
        {L"C:\\Café\\été.txt", L"C:\\CAFÉ\\ÉTÉ.TXT", true},
        {L"C:\\日本\\a.txt", L"c:\\日本\\A.TXT", true},
        // Different letters, however alike.
        {L"łódź.dat", L"lodz.dat", false},
        {L"C:\\Café", L"C:\\Cafe", false},
        {L"C:\\日本.txt", L"C:\\日木.txt", false},
        // Two characters outside the Basic Multilingual Plane: U+20000 and U+20001, U+1D400 and
        // U+1D401.
        {L"C:\\App\\\xD840\xDC00.txt", L"C:\\App\\\xD840\xDC01.txt", false},
        {L"C:\\App\\\xD835\xDC00.txt", L"C:\\App\\\xD835\xDC01.txt", false},
    };
    // Holds literals, which live as long as the program, so it can outlast the per-case sets
    // below.
    ScopedSet all;
    std::vector<const wchar_t*> distinct;
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " «" + narrow(c.text) + "» «" + narrow(c.other) + "»");
        EXPECT_EQ(c.equal, compareNoCase(c.text, -1, c.other, -1) == COMPARE_EQUAL);
        ScopedSet s;
        ASSERT_TRUE(insert(&s.set, c.text));
        EXPECT_EQ(c.equal, contains(&s.set, c.other));
        EXPECT_EQ(!c.equal, insert(&s.set, c.other));
        EXPECT_EQ(c.equal ? 1 : 2, s.set.count);
        EXPECT_TRUE(contains(&s.set, c.text));
        // Collects one text from an equal pair and both from a different one: five of each make 15
        // entries for the common set.
        distinct.push_back(c.text);
        if (!c.equal)
            distinct.push_back(c.other);
    }
    // All of them in one set, in order.
    for (const wchar_t* text : distinct)
        EXPECT_TRUE(insert(&all.set, text)) << "«" << narrow(text) << "»";
    EXPECT_EQ(static_cast<int>(distinct.size()), all.set.count);
    expectAscending(all.set);
}

TEST(StringSet, KeepsCaseInsensitiveOrder)
{
    // Separators and punctuation, which the locale does not order by value, and letters of
    // other scripts.
    static const char* const parts[] = {"", "-", "_", "'", "\\", ".", " ", "~", "0", "9", "a", "Z",
                                        "é", "Ж", "日"};
    // 15 × 15 parts with 4 middles give 900 texts. The «=» signs, which occur in no part, keep
    // them distinct: without them, «9» + «9» + «» and «» + «9» + «9» would both read «99».
    std::vector<std::wstring> texts;
    for (const char* a : parts)
        for (const char* b : parts)
            for (const char* c : {"x", "Y", "10", "9"})
                texts.push_back(wide(std::string("C:\\App") + a + "=" + c + "=" + b + "End"));
    std::vector<std::wstring> repeats = upperAll(texts);

    ScopedSet s;
    insertAllThenRepeat(s.set, texts, repeats);
    expectAscending(s.set);
    // A set of addresses: each item must be the very pointer inserted, not one from `repeats`,
    // which holds equal texts in capitals.
    std::set<const wchar_t*> inserted;
    for (const std::wstring& text : texts)
        inserted.insert(text.c_str());
    for (int i = 0; i < s.set.count; ++i)
        EXPECT_EQ(1u, inserted.count(setItem(&s.set, i))) << "item " << i << " is not a text inserted";
}

TEST(StringSet, GrowsPastItsFirstChunks)
{
    std::vector<std::wstring> texts = distinctTexts(50000, "c:\\data\\file%05u.dat");
    std::vector<std::wstring> repeats = upperAll(texts);

    ScopedSet s;
    // A new set has no chunks; the first one comes with an insertion.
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
    CallerBuffer path;
    EXPECT_TRUE(insertCopy(&s.set, &p.pool, path.put(L"C:\\App\\a.dll")));
    EXPECT_FALSE(insertCopy(&s.set, &p.pool, path.put(L"c:\\APP\\A.DLL")));
    // The refused copy must not stay in the pool: the next one goes to its place.
    EXPECT_TRUE(insertCopy(&s.set, &p.pool, path.put(L"C:\\App\\b.dll")));
    // If the set still pointed into this buffer, both items would now read as the «zzz» name.
    path.put(L"C:\\App\\zzzzzzzzzzzzzzzz.dll");

    ASSERT_EQ(2, s.set.count);
    EXPECT_STREQ(L"C:\\App\\a.dll", setItem(&s.set, 0));
    EXPECT_STREQ(L"C:\\App\\b.dll", setItem(&s.set, 1));
    EXPECT_NE(path.text, setItem(&s.set, 0));
    EXPECT_NE(path.text, setItem(&s.set, 1));
    // «C:\App\a.dll» has 12 characters, so the second copy must start 13 units after the first. A
    // refused copy left behind would push it to 26.
    EXPECT_EQ(setItem(&s.set, 0) + std::wcslen(setItem(&s.set, 0)) + 1, setItem(&s.set, 1))
        << "the refused copy was kept";
}

TEST(PathPool, ChainsBlocksForManyTexts)
{
    // 1,500 texts of 100 characters, 202 bytes each with the terminator: more than one
    // block's worth.
    std::vector<std::wstring> texts;
    // The head «C:\Data\0000\» takes 13 characters and 87 «x» fill it up to 100.
    for (unsigned i = 0; i < 1500; ++i) {
        char head[32];
        std::snprintf(head, sizeof head, "C:\\Data\\%04u\\", i);
        texts.push_back(wide(head + std::string(100 - std::string(head).size(), 'x')));
    }
    ScopedSet s;
    ScopedPool p;
    for (unsigned i = 0; i < texts.size(); ++i) {
        std::wstring caller = texts[i];
        ASSERT_TRUE(insertCopy(&s.set, &p.pool, caller.c_str())) << "text " << i;
        // Wipes the source after each call, so the comparison below passes only if the pool holds
        // real copies.
        caller.assign(caller.size(), L'?');
    }
    for (unsigned i = 0; i < texts.size(); ++i)
        ASSERT_FALSE(insertCopy(&s.set, &p.pool, upper(texts[i]).c_str())) << "repeat " << i;

    // Compared exactly, case included: the capitals of the refused repeats must not have replaced
    // the originals.
    std::set<std::wstring> expected(texts.begin(), texts.end());
    std::set<std::wstring> held;
    for (int i = 0; i < s.set.count; ++i)
        held.insert(setItem(&s.set, i));
    EXPECT_TRUE(expected == held);

    int blocks = 0;
    // A block begins with the pointer to the next one, and null ends the chain.
    for (char* block = p.pool.block; block; block = *reinterpret_cast<char**>(block))
        ++blocks;
    // 1,500 × 202 is 303,000 bytes. The count is exact, so a large enough change of
    // PATH_POOL_BLOCK needs a new number here.
    EXPECT_EQ(2, blocks);
}

TEST(PathPool, TextLongerThanBlock)
{
    // Longer than PATH_POOL_BLOCK whether that constant is taken as bytes or as characters.
    std::wstring longText = L"C:\\" + std::wstring(PATH_POOL_BLOCK + 1000, L'd');
    ScopedSet s;
    ScopedPool p;
    EXPECT_TRUE(insertCopy(&s.set, &p.pool, L"C:\\before"));
    EXPECT_TRUE(insertCopy(&s.set, &p.pool, longText.c_str()));
    // A short text after the oversized one shows that the pool is still usable.
    EXPECT_TRUE(insertCopy(&s.set, &p.pool, L"C:\\after"));
    EXPECT_FALSE(insertCopy(&s.set, &p.pool, upper(longText).c_str()));
    ASSERT_EQ(3, s.set.count);
    EXPECT_STREQ(L"C:\\after", setItem(&s.set, 0));
    EXPECT_STREQ(L"C:\\before", setItem(&s.set, 1));
    EXPECT_TRUE(longText == setItem(&s.set, 2));

    // From here on the set's items dangle and must not be read. ScopedPool releases the pool a
    // second time, so releasePool has to accept an emptied one.
    releasePool(&p.pool);
    EXPECT_TRUE(p.pool.block == 0);
}
