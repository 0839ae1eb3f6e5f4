#include <gtest/gtest.h>

#include <string>

#include "actions/pattern.h"

TEST(Pattern, WildcardDecisions)
{
    struct Case {
        const char* path;
        const char* directory;
        bool wildcard, anyBase, anyExtension;
    } cases[] = {
        {"C:\\App\\*.*", "C:\\App", true, true, true},
        {"C:\\App\\*.txt", "C:\\App", true, true, false},
        {"C:\\App\\readme.*", "C:\\App", true, false, true},
        {"C:\\App\\*", "C:\\App", true, true, true},
        {"C:\\App\\*x.txt", "C:\\App", true, true, false},
        {"C:\\App\\*abc", "C:\\App", true, true, true},
        {"C:\\App\\a*.txt", "C:\\App", false, false, false},
        {"C:\\App\\file?.dat", "C:\\App", false, false, false},
        {"C:\\App\\noext", "C:\\App", false, false, true},
        {"C:\\App", "C:\\", false, false, true},    // a bare drive becomes its root
        {"C:*.*", "", true, false, true},          // no backslash: no directory, the name is all
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        Pattern pattern;
        ASSERT_TRUE(analysePattern(c.path, &pattern)) << c.path;
        EXPECT_STREQ(c.directory, pattern.directory) << c.path;
        EXPECT_EQ(c.wildcard, pattern.wildcard) << c.path;
        EXPECT_EQ(c.anyBase, pattern.anyBase) << c.path;
        EXPECT_EQ(c.anyExtension, pattern.anyExtension) << c.path;
    }
}

TEST(Pattern, MatchesByBaseAndExtensionIgnoringCase)
{
    struct Case {
        const char* pattern;
        const char* entry;
        bool matches;
    } cases[] = {
        {"C:\\App\\*.txt", "NOTES.TXT", true},
        {"C:\\App\\*.txt", "notes.txt.bak", false},
        {"C:\\App\\*.txt", "txt", false},
        {"C:\\App\\readme.*", "ReadMe.md", true},
        {"C:\\App\\readme.*", "readme", true},
        {"C:\\App\\readme.*", "readme2.md", false},
        {"C:\\App\\*x.txt", "other.txt", true},  // the rest of a '*' base does not count
        {"C:\\App\\*", "anything.at.all", true},
        {"C:\\App\\*.", "plain", true},           // an empty extension after the dot
        {"C:\\App\\*.", "plain.txt", false},
    };
    for (const Case& c : cases) {
        Pattern pattern;
        ASSERT_TRUE(analysePattern(c.pattern, &pattern));
        EXPECT_EQ(c.matches, matchesPattern(pattern, c.entry)) << c.pattern << " with " << c.entry;
    }
}

TEST(Pattern, DriveRootsAndShortDirectoriesAreRefused)
{
    struct Case {
        const char* path;
        bool refused;
    } cases[] = {
        {"C:\\*.*", true}, {"C:*.*", true}, {"C:\\a\\*.*", false}, {"ab\\*.*", true},
        {"abcd\\*.*", false},
    };
    for (const Case& c : cases) {
        Pattern pattern;
        ASSERT_TRUE(analysePattern(c.path, &pattern));
        EXPECT_EQ(c.refused, refusedWildcardDirectory(pattern)) << c.path;
    }
}

TEST(Pattern, DirectoryThatDoesNotFitIsRefused)
{
    Pattern pattern;
    std::string longest = "C:\\" + std::string(PATTERN_CAPACITY - 4, 'd');
    EXPECT_TRUE(analysePattern(longest.c_str(), &pattern));
    EXPECT_FALSE(analysePattern((longest + "d").c_str(), &pattern));
}
