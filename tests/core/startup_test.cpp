#include <gtest/gtest.h>

#include <string>

#include "startup/startup.h"

TEST(CommandLine, SwitchesAndArgument)
{
    struct Case {
        const char* line;
        int silent;
        const char* argument;
    } cases[] = {
        {"\"C:\\App\\uninst.exe\"", 0, ""},
        {"C:\\App\\uninst.exe -s", 1, ""},
        {"C:\\App\\uninst.exe -S", 1, ""},
        {"\"C:\\TEMP\\delstub.exe\" -s \"C:\\Program Files\\App\\uninstal.ini\"", 1,
         "C:\\Program Files\\App\\uninstal.ini"},
        {"\"C:\\TEMP\\delstub.exe\" \"C:\\Program Files\\App\\uninstal.ini\"", 0,
         "C:\\Program Files\\App\\uninstal.ini"},
        // An unquoted path with a blank splits there.
        {"C:\\Program Files\\App\\uninst.exe", 0, "Files\\App\\uninst.exe"},
        // Anything starting with the two characters is the switch; the scan goes on after it.
        {"uninst.exe -silent", 1, ""},
        {"uninst.exe -s -s   log.ini", 1, "log.ini"},
        // Blanks and quotes after the separating blank are skipped; a tab is ordinary.
        {"uninst.exe   \"\"log.ini\"", 0, "log.ini"},
        {"uninst.exe\tlog.ini", 0, ""},
        {"uninst.exe ", 0, ""},
        {"", 0, ""},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        int silent = 0;
        char argument[512];
        memset(argument, 'x', sizeof argument);
        EXPECT_TRUE(parseCommandLine(c.line, &silent, argument, sizeof argument)) << i;
        EXPECT_EQ(c.silent, silent) << "case " << i << ": «" << c.line << "»";
        EXPECT_STREQ(c.argument, argument) << "case " << i << ": «" << c.line << "»";
    }
}

TEST(CommandLine, ArgumentThatDoesNotFitIsRefusedNotCut)
{
    char argument[16];
    int silent = 0;
    EXPECT_TRUE(parseCommandLine("x 0123456789abcde", &silent, argument, sizeof argument));
    EXPECT_STREQ("0123456789abcde", argument) << "15 characters fit exactly";
    EXPECT_FALSE(parseCommandLine("x 0123456789abcdef", &silent, argument, sizeof argument));
    EXPECT_STREQ("", argument);
}

static std::string nameOf(const unsigned char* trailer)
{
    char name[TRAILER_NAME_CAPACITY];
    memset(name, 'x', sizeof name);
    trailerName(trailer, name);
    return name;
}

TEST(Trailer, NameIsReadFromTheEnd)
{
    unsigned char trailer[TRAILER_SIZE] = {};
    EXPECT_EQ("", nameOf(trailer)) << "all zeros: no name";
    memcpy(trailer + 255 - 8, "logs.ini", 8);
    EXPECT_EQ("logs.ini", nameOf(trailer));
    // Without a terminator at 255 that byte is the name's last character.
    memset(trailer, 0, sizeof trailer);
    memcpy(trailer + 256 - 7, "abc.ini", 7);
    EXPECT_EQ("abc.ini", nameOf(trailer));
    // No zero among bytes 1 to 253: the name starts at byte 1; byte 0 is never read.
    memset(trailer, 'n', sizeof trailer);
    trailer[255] = 0;
    EXPECT_EQ(std::string(254, 'n'), nameOf(trailer));
    trailer[255] = 'n';
    EXPECT_EQ(std::string(255, 'n'), nameOf(trailer));
    // Byte 254 zero means no name whatever else is there.
    trailer[254] = 0;
    EXPECT_EQ("", nameOf(trailer));
}

TEST(Trailer, WrittenNamesReadBack)
{
    for (size_t length : {1u, 12u, 253u, 254u}) {
        std::string name(length, 'a');
        name[0] = 'L';
        unsigned char trailer[TRAILER_SIZE];
        memset(trailer, 0xcc, sizeof trailer);
        ASSERT_TRUE(writeTrailerName(trailer, name.c_str())) << length;
        EXPECT_EQ(name, nameOf(trailer)) << length;
        EXPECT_EQ(0, trailer[255]) << length;
    }
    unsigned char trailer[TRAILER_SIZE];
    memset(trailer, 0xcc, sizeof trailer);
    EXPECT_FALSE(writeTrailerName(trailer, std::string(255, 'a').c_str()));
    EXPECT_EQ(0xcc, trailer[254]) << "a refused name leaves the trailer as it was";
    ASSERT_TRUE(writeTrailerName(trailer, ""));
    EXPECT_EQ("", nameOf(trailer)) << "an empty name clears it";
}
