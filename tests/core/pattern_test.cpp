#include <gtest/gtest.h>

#include <string>

#include "actions/pattern.h"
#include "tests/core/wide.h"

TEST(Pattern, WildcardDecisions)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* directory;
        bool wildcard, anyBase, anyExtension;
    } cases[] = {
        {L"C:\\App\\*.*", L"C:\\App", true, true, true},
        {L"C:\\App\\*.txt", L"C:\\App", true, true, false},
        {L"C:\\App\\readme.*", L"C:\\App", true, false, true},
        {L"C:\\App\\*", L"C:\\App", true, true, true},
        {L"C:\\App\\*x.txt", L"C:\\App", true, true, false},
        {L"C:\\App\\*abc", L"C:\\App", true, true, true},
        {L"C:\\App\\a*.txt", L"C:\\App", false, false, false},
        {L"C:\\App\\file?.dat", L"C:\\App", false, false, false},
        {L"C:\\App\\noext", L"C:\\App", false, false, true},
        {L"C:\\App", L"C:\\", false, false, true},    // a bare drive becomes its root
        {L"C:*.*", L"", true, false, true},          // no backslash: no directory, the name is all
        {L"C:\\Łódź\\日本\\*.ŻÓŁW", L"C:\\Łódź\\日本", true, true, false},
        {L"C:\\\xD840\xDC00\\\xD840\xDC01.*", L"C:\\\xD840\xDC00", true, false, true},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " «" + narrow(c.path) + "»");
        Pattern pattern;
        ASSERT_TRUE(analysePattern(c.path, &pattern));
        EXPECT_STREQ(c.directory, pattern.directory);
        EXPECT_EQ(c.wildcard, pattern.wildcard);
        EXPECT_EQ(c.anyBase, pattern.anyBase);
        EXPECT_EQ(c.anyExtension, pattern.anyExtension);
    }
}

TEST(Pattern, MatchesByBaseAndExtensionIgnoringCase)
{
    struct Case {
        const wchar_t* pattern;
        const wchar_t* entry;
        bool matches;
    } cases[] = {
        {L"C:\\App\\*.txt", L"NOTES.TXT", true},
        {L"C:\\App\\*.txt", L"notes.txt.bak", false},
        {L"C:\\App\\*.txt", L"txt", false},
        {L"C:\\App\\readme.*", L"ReadMe.md", true},
        {L"C:\\App\\readme.*", L"readme", true},
        {L"C:\\App\\readme.*", L"readme2.md", false},
        {L"C:\\App\\*x.txt", L"other.txt", true},  // the rest of a '*' base does not count
        {L"C:\\App\\*", L"anything.at.all", true},
        {L"C:\\App\\*.", L"plain", true},           // an empty extension after the dot
        {L"C:\\App\\*.", L"plain.txt", false},
        // Other letters, in the user's locale.
        {L"C:\\App\\*.żółw", L"ZWIERZĘ.ŻÓŁW", true},
        {L"C:\\App\\*.żółw", L"zwierzę.zolw", false},
        {L"C:\\App\\ÉTÉ.*", L"été.txt", true},
        {L"C:\\App\\ПРИВЕТ.*", L"привет", true},
        {L"C:\\App\\*.日本", L"a.日本", true},
        {L"C:\\App\\*.日本", L"a.日", false},
    };
    for (const Case& c : cases) {
        Pattern pattern;
        ASSERT_TRUE(analysePattern(c.pattern, &pattern)) << c.pattern;
        EXPECT_EQ(c.matches, matchesPattern(pattern, c.entry)) << c.pattern << " with " << c.entry;
    }
}

TEST(Pattern, DirectoryThatDoesNotFitIsRefused)
{
    Pattern pattern;
    std::wstring longest = L"C:\\" + std::wstring(PATTERN_CAPACITY - 4, L'd');
    EXPECT_TRUE(analysePattern(longest.c_str(), &pattern));
    EXPECT_FALSE(analysePattern((longest + L"d").c_str(), &pattern));
    // The capacity counts characters, whatever they are.
    std::wstring longestOther = L"C:\\" + std::wstring(PATTERN_CAPACITY - 4, L'ż');
    EXPECT_TRUE(analysePattern(longestOther.c_str(), &pattern));
    EXPECT_FALSE(analysePattern((longestOther + L"ż").c_str(), &pattern));
}
