#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "startup/startup.h"
#include "tests/core/wide.h"

TEST(CommandLine, SwitchesAndArgument)
{
    struct Case {
        const wchar_t* line;
        int silent;
        const wchar_t* argument;
    } cases[] = {
        {L"\"C:\\App\\uninst.exe\"", 0, L""},
        {L"C:\\App\\uninst.exe -s", 1, L""},
        {L"C:\\App\\uninst.exe -S", 1, L""},
        {L"\"C:\\TEMP\\delstub.exe\" -s \"C:\\Program Files\\App\\uninstal.ini\"", 1,
         L"C:\\Program Files\\App\\uninstal.ini"},
        {L"\"C:\\TEMP\\delstub.exe\" \"C:\\Program Files\\App\\uninstal.ini\"", 0,
         L"C:\\Program Files\\App\\uninstal.ini"},
        // An unquoted path with a blank splits there.
        {L"C:\\Program Files\\App\\uninst.exe", 0, L"Files\\App\\uninst.exe"},
        // Anything starting with the two characters is the switch; the scan goes on after it.
        {L"uninst.exe -silent", 1, L""},
        {L"uninst.exe -s -s   log.ini", 1, L"log.ini"},
        // Blanks and quotes after the separating blank are skipped; a tab is ordinary.
        {L"uninst.exe   \"\"log.ini\"", 0, L"log.ini"},
        {L"uninst.exe\tlog.ini", 0, L""},
        {L"uninst.exe ", 0, L""},
        {L"", 0, L""},
        // Paths in other scripts come through whole.
        {L"\"C:\\Temp\\delstub.exe\" -s \"C:\\Program Files\\Łódź\\日本\\uninstal.ini\"", 1,
         L"C:\\Program Files\\Łódź\\日本\\uninstal.ini"},
        {L"\"C:\\Программы\\uninst.exe\" \"C:\\\xD840\xDC00\\log.ini\"", 0, L"C:\\\xD840\xDC00\\log.ini"},
        // Only the blank separates: not a no-break space, not an ideographic one.
        {L"uninst.exe\u00A0log.ini", 0, L""},
        {L"uninst.exe\u3000log.ini", 0, L""},
        // «-ś» is not the switch.
        {L"uninst.exe -ś log.ini", 0, L"-ś log.ini"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        int silent = 0;
        wchar_t argument[512];
        std::fill(argument, argument + std::size(argument), L'x');
        EXPECT_TRUE(parseCommandLine(c.line, &silent, argument, std::size(argument))) << i;
        EXPECT_EQ(c.silent, silent) << "case " << i << ": «" << c.line << "»";
        EXPECT_STREQ(c.argument, argument) << "case " << i << ": «" << c.line << "»";
    }
}

TEST(CommandLine, ArgumentThatDoesNotFitIsRefusedNotCut)
{
    // The capacity counts UTF-16 units: 16 here, so 15 fit with the terminator.
    wchar_t argument[16];
    int silent = 0;
    struct Case { std::wstring argument; bool fits; } cases[] = {
        {L"0123456789abcde", true},
        {L"0123456789abcdef", false},
        {std::wstring(15, L'ł'), true},
        {std::wstring(16, L'ł'), false},
        // Seven characters outside the Basic Multilingual Plane and one inside are 15 units.
        {L"\xD840\xDC00\xD840\xDC01\xD840\xDC02\xD840\xDC03\xD840\xDC04\xD840\xDC05\xD840\xDC06" L"a", true},
        {L"\xD840\xDC00\xD840\xDC01\xD840\xDC02\xD840\xDC03\xD840\xDC04\xD840\xDC05\xD840\xDC06\xD840\xDC07", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("argument «" + narrow(c.argument) + "»");
        std::fill(argument, argument + std::size(argument), L'x');
        std::wstring line = L"x " + c.argument;
        EXPECT_EQ(c.fits, parseCommandLine(line.c_str(), &silent, argument, std::size(argument)));
        EXPECT_EQ(c.fits ? c.argument : std::wstring(), std::wstring(argument));
    }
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
