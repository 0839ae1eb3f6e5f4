#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "common/system.h"
#include "log/log.h"
#include "tests/core/log_fixture.h"
#include "tests/core/wide.h"

using Lines = std::vector<std::string>;

namespace {

// The bytes of a literal, zero bytes inside it included.
template <size_t N>
std::string raw(const char (&bytes)[N])
{
    return std::string(bytes, N - 1);
}

std::string crlf(const Lines& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

struct DecodeCase {
    const char* what;
    std::string bytes;
    LogEncoding encoding;  // the one the bytes must be detected as
    std::string text;      // the decoded text, written as UTF-8
};

void expectDecoded(const DecodeCase& c)
{
    SCOPED_TRACE(c.what);
    unsigned size = static_cast<unsigned>(c.bytes.size());
    EXPECT_EQ(c.encoding, detectEncoding(c.bytes.data(), size));
    wchar_t* text = 0;
    unsigned length = 0xdeadbeef;
    ASSERT_TRUE(decodeLog(c.bytes.data(), size, c.encoding, &text, &length));
    ASSERT_TRUE(text != 0);
    std::wstring decoded(text, length);
    EXPECT_EQ(wide(c.text), decoded) << "decoded «" << narrow(decoded) << "»";
    EXPECT_EQ(0, text[length]) << "no terminator after the text";
    freeBlock(text);
}

// The ANSI cases are written for the code page of the tests' Wine prefix: Wine takes it from
// LC_ALL, which the test run leaves unset, and that gives 1252.
void requireCodePage1252()
{
    ASSERT_EQ(1252u, GetACP()) << "these ANSI bytes are written for code page 1252";
}

}  // namespace

TEST(LogEncoding, DetectedByTheFirstBytes)
{
    struct Case { std::string bytes; LogEncoding encoding; } cases[] = {
        {raw("\xEF\xBB\xBF"), LOG_UTF8},
        {raw("\xEF\xBB\xBFP0,a\r\n"), LOG_UTF8},
        {raw("\xFF\xFE"), LOG_UTF16},
        {raw("\xFF\xFEP\0"), LOG_UTF16},
        {raw(""), LOG_ANSI},
        {raw("P0,a\r\n"), LOG_ANSI},
        {raw("\xEF\xBB"), LOG_ANSI},        // a mark cut short
        {raw("\xEF\xBB\xBE"), LOG_ANSI},
        {raw("\xEF\xBF\xBB"), LOG_ANSI},
        {raw("\xFF"), LOG_ANSI},
        {raw("\xFE\xFF\0P"), LOG_ANSI},     // big-endian UTF-16 is not read as UTF-16
        {raw(" \xEF\xBB\xBF"), LOG_ANSI},   // a mark after the first byte is no mark
        {raw("\xBF\xBB\xEF"), LOG_ANSI},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i)
        EXPECT_EQ(cases[i].encoding, detectEncoding(cases[i].bytes.data(), static_cast<unsigned>(cases[i].bytes.size())))
            << "case " << i;

    // Only the bytes given count.
    EXPECT_EQ(LOG_ANSI, detectEncoding("\xEF\xBB\xBF", 2));
    EXPECT_EQ(LOG_ANSI, detectEncoding("\xFF\xFE", 1));
    EXPECT_EQ(LOG_ANSI, detectEncoding("\xFF\xFE", 0));
}

TEST(LogDecoding, Utf8)
{
    const DecodeCase cases[] = {
        {"mark only", utf8Log(""), LOG_UTF8, ""},
        {"letters of many scripts", utf8Log("P0,C:\\Müller\\Łódź\\日本.txt,0\r\nA10,Ελληνικά\r\n"), LOG_UTF8,
         "P0,C:\\Müller\\Łódź\\日本.txt,0\r\nA10,Ελληνικά\r\n"},
        {"outside the Basic Multilingual Plane", utf8Log("P0,C:\\App\\\U00020000\U0001D400.txt,0\n"), LOG_UTF8,
         "P0,C:\\App\\\U00020000\U0001D400.txt,0\n"},
        {"line ends as they are", utf8Log("a\rb\nc\r\nd\n\re\r\r"), LOG_UTF8, "a\rb\nc\r\nd\n\re\r\r"},
        {"only the first mark is left out", utf8Log("\xEF\xBB\xBFP0,a\r\n"), LOG_UTF8, "\uFEFFP0,a\r\n"},
        // A line with a sequence that is not UTF-8 keeps only its line end; its neighbours are
        // read as they are.
        {"bad continuation byte", utf8Log("P0,a\r\nP0,b\xC3\x28\r\nP0,c\r\n"), LOG_UTF8, "P0,a\r\n\r\nP0,c\r\n"},
        {"overlong slash", utf8Log("P0,a\r\nP0,C:\\App\\..\xC0\xAF..\\x,0\r\nP0,c\r\n"), LOG_UTF8,
         "P0,a\r\n\r\nP0,c\r\n"},
        {"encoded surrogate", utf8Log("P0,\xED\xA0\x80\nA5,ok\n"), LOG_UTF8, "\nA5,ok\n"},
        {"past U+10FFFF", utf8Log("P0,\xF4\x90\x80\x80\nA5,ok\n"), LOG_UTF8, "\nA5,ok\n"},
        {"lone continuation byte", utf8Log("A1,\x80\r\nA2,ok\r\n"), LOG_UTF8, "\r\nA2,ok\r\n"},
        {"byte FF", utf8Log("x\xFF\n\n\r\ny\n"), LOG_UTF8, "\n\n\r\ny\n"},
        // Lines are decoded one by one: a sequence cut by a line end is bad on both sides.
        {"sequence cut by the line end", utf8Log("A1,\xE2\x82\r\n\xAC\r\nA2,\xE2\x82\xAC\r\n"), LOG_UTF8,
         "\r\n\r\nA2,€\r\n"},
        {"bad last line without a line end", utf8Log("A1,ok\r\nA2,\xC3"), LOG_UTF8, "A1,ok\r\n"},
    };
    for (const DecodeCase& c : cases)
        expectDecoded(c);
}

TEST(LogDecoding, Utf16)
{
    const DecodeCase cases[] = {
        {"mark only", utf16Log(""), LOG_UTF16, ""},
        {"letters of many scripts", utf16Log("P0,C:\\Müller\\Łódź\\日本.txt,0\r\nA10,Ελληνικά\r\n"), LOG_UTF16,
         "P0,C:\\Müller\\Łódź\\日本.txt,0\r\nA10,Ελληνικά\r\n"},
        {"outside the Basic Multilingual Plane", utf16Log("P0,C:\\App\\\U00020000\U0001D400.txt,0\n"), LOG_UTF16,
         "P0,C:\\App\\\U00020000\U0001D400.txt,0\n"},
        {"line ends as they are", utf16Log("a\rb\nc\r\nd\n\re\r\r"), LOG_UTF16, "a\rb\nc\r\nd\n\re\r\r"},
        // U+0D0A and U+0A0D are the bytes of a line feed and a carriage return: a line ends
        // at a unit, not at a byte.
        {"units made of line-end bytes", utf16Log("A1,\u0D0A\u0A0D\r\nA2,x\n"), LOG_UTF16, "A1,\u0D0A\u0A0D\r\nA2,x\n"},
        {"a bad line goes whole, past such a unit", utf16LogUnits(L"A1,\x0D0A" L"x\xD800\r\nA2,ok\r\n"), LOG_UTF16,
         "\r\nA2,ok\r\n"},
        {"only the first mark is left out", utf16LogUnits(L"\xFEFF" L"P0,a\r\n"), LOG_UTF16, "\uFEFFP0,a\r\n"},
        // A line with a surrogate that has no partner keeps only its line end.
        {"lone high surrogate", utf16LogUnits(L"P0,a\r\nP0,\xD800" L"x\r\nP0,c\r\n"), LOG_UTF16, "P0,a\r\n\r\nP0,c\r\n"},
        {"lone low surrogate", utf16LogUnits(L"A1,\xDC00\nA2,ok\n"), LOG_UTF16, "\nA2,ok\n"},
        {"pair the wrong way round", utf16LogUnits(L"A1,\xDC00\xD800\nA2,ok\n"), LOG_UTF16, "\nA2,ok\n"},
        {"high surrogate last in the text", utf16LogUnits(L"A1,ok\nA2,\xD83D"), LOG_UTF16, "A1,ok\n"},
        {"pair cut by the line end", utf16LogUnits(L"A1,\xD83D\r\n\xDE00" L"A2\r\nA3,ok\r\n"), LOG_UTF16,
         "\r\n\r\nA3,ok\r\n"},
        // An odd last byte is half a unit: no character, not even a line end.
        {"odd last byte", utf16Log("A1,x\r\n") + "A", LOG_UTF16, "A1,x\r\n"},
        {"odd line-feed byte after an unended line", utf16Log("A1,x\r\nA2") + "\n", LOG_UTF16, "A1,x\r\nA2"},
        {"mark and one byte", utf16Log("") + "\r", LOG_UTF16, ""},
    };
    for (const DecodeCase& c : cases)
        expectDecoded(c);
}

TEST(LogDecoding, Ansi)
{
    ASSERT_NO_FATAL_FAILURE(requireCodePage1252());
    const DecodeCase cases[] = {
        {"empty", "", LOG_ANSI, ""},
        {"plain", "P0,a\r\n", LOG_ANSI, "P0,a\r\n"},
        {"line ends as they are", "a\rb\nc\r\nd\n\re\r\r", LOG_ANSI, "a\rb\nc\r\nd\n\re\r\r"},
        // Code page 1252: E9 is é, FC ü, and 80 the euro sign (not U+0080, as Latin-1 has it).
        {"letters of the code page", "P0,C:\\Caf\xE9\\M\xFCller.txt,0\r\nA10,\x80 5\r\n", LOG_ANSI,
         "P0,C:\\Café\\Müller.txt,0\r\nA10,€ 5\r\n"},
        {"UTF-8 without its mark", "A1,\xC3\xA9\r\n", LOG_ANSI, "A1,Ã©\r\n"},
        {"a mark cut short is text", "\xEF\xBB" "A1,x\n", LOG_ANSI, "ï»A1,x\n"},
    };
    for (const DecodeCase& c : cases)
        expectDecoded(c);

    // Only `size` bytes are read.
    const char bytes[] = "A1,x\r\nA2,y\r\n";
    wchar_t* text = 0;
    unsigned length = 0;
    ASSERT_TRUE(decodeLog(bytes, 6, LOG_ANSI, &text, &length));
    EXPECT_EQ(std::wstring(L"A1,x\r\n"), std::wstring(text, length));
    EXPECT_EQ(0, text[length]);
    freeBlock(text);
}

TEST(LogLoading, SameLogInEveryEncoding)
{
    ASSERT_NO_FATAL_FAILURE(requireCodePage1252());
    // Every character here has a byte in code page 1252, so the ANSI log holds them too.
    const std::string text = crlf({
        "A10,Müller – Büro",
        "P0,C:\\Programme\\Müller\\Liesmich.txt,0",
        "J0,2,Software\\Müller,",
        "E1001,\"C:\\Programme\\Müller\\Frage.exe\"",
        "P0,c:\\programme\\MÜLLER\\LIESMICH.TXT,0",
        "U0,C:\\Programme\\Müller,1",
    });
    const Lines records = {
        "1001 F\"C:\\Programme\\Müller\\Frage.exe\"",
        "19999 J2,Software\\Müller,",
        "30001 PC:\\Programme\\Müller\\Liesmich.txt,0",
        "64999 UC:\\Programme\\Müller,1",
    };
    const Lines strings = {"10=Müller – Büro", "0=c:\\programme\\MÜLLER\\LIESMICH.TXT,0"};
    struct Log { const char* what; std::string bytes; LogEncoding encoding; } logs[] = {
        {"ANSI", ansiLog(text), LOG_ANSI},
        {"UTF-8", utf8Log(text), LOG_UTF8},
        {"UTF-16", utf16Log(text), LOG_UTF16},
    };
    for (const Log& l : logs) {
        SCOPED_TRACE(l.what);
        ParsedLog parsed(l.bytes);
        ASSERT_TRUE(parsed.parsed);
        EXPECT_EQ(l.encoding, parsed.log.encoding);
        EXPECT_EQ(records, parsed.records());
        EXPECT_EQ(strings, parsed.strings());
        // The text is the log's characters, the mark left out.
        EXPECT_EQ(wide(text).size(), parsed.log.size);
        EXPECT_EQ(std::wstring(L"A10"), std::wstring(parsed.log.text, 3));
    }
}

TEST(LogLoading, TextsOutsideTheAnsiCodePage)
{
    const std::string text = crlf({
        "A10,Удаление программы",
        "P0,C:\\Program Files\\Łódź\\plik.txt,0",
        "P0,C:\\PROGRAM FILES\\ŁÓDŹ\\PLIK.TXT,0",
        "P0,C:\\App\\\U00020000.txt,0",
        "K0,C:\\Windows\\日本語.dll",
    });
    const Lines records = {
        "20001 KC:\\Windows\\日本語.dll",
        "30001 PC:\\Program Files\\Łódź\\plik.txt,0",
        "30002 PC:\\App\\\U00020000.txt,0",
    };
    const Lines strings = {"10=Удаление программы", "0=C:\\PROGRAM FILES\\ŁÓDŹ\\PLIK.TXT,0"};
    struct Log { const char* what; std::string bytes; } logs[] = {
        {"UTF-8", utf8Log(text)},
        {"UTF-16", utf16Log(text)},
    };
    for (const Log& l : logs) {
        SCOPED_TRACE(l.what);
        ParsedLog parsed(l.bytes);
        ASSERT_TRUE(parsed.parsed);
        EXPECT_EQ(records, parsed.records());
        EXPECT_EQ(strings, parsed.strings());
    }
}

TEST(LogLoading, InvalidLinesNameNothing)
{
    // Each bad line sits between good ones, which are read as usual; a bad line uses up no
    // key and is not seen.
    struct Log { const char* what; std::string bytes; } logs[] = {
        {"UTF-8", utf8Log(crlf({"P0,C:\\App\\a.txt,0", "P0,C:\\App\\b\xC3\x28.txt,0", "A10,ok", "A11,bad\xC0\xAF",
                                "P0,C:\\App\\c.txt,0", "U0,C:\\App\\\xC0\xAF..,1"}))},
        {"UTF-16", utf16LogUnits(L"P0,C:\\App\\a.txt,0\r\nP0,C:\\App\\b\xD800.txt,0\r\nA10,ok\r\nA11,bad\xDC00\r\n"
                                 L"P0,C:\\App\\c.txt,0\r\nU0,C:\\App\\\xDBFF,1\r\n")},
    };
    for (const Log& l : logs) {
        SCOPED_TRACE(l.what);
        ParsedLog parsed(l.bytes);
        ASSERT_TRUE(parsed.parsed);
        EXPECT_EQ(Lines({"30001 PC:\\App\\a.txt,0", "30002 PC:\\App\\c.txt,0"}), parsed.records());
        EXPECT_EQ(Lines({"10=ok"}), parsed.strings());
        EXPECT_EQ(2, parsed.seen.count);
    }
}

TEST(LogLoading, Utf16OddLastByte)
{
    struct Log { const char* what; std::string bytes; Lines records; } logs[] = {
        {"after a whole line", utf16Log(crlf({"A10,ok", "P0,C:\\App\\a.txt,0"})) + "P",
         {"30001 PC:\\App\\a.txt,0"}},
        // Half a line feed does not end the last line.
        {"after an unended line", utf16Log("A10,ok\r\nP0,C:\\App\\a.txt,0") + "\n", {}},
    };
    for (const Log& l : logs) {
        SCOPED_TRACE(l.what);
        ParsedLog parsed(l.bytes);
        ASSERT_TRUE(parsed.parsed);
        EXPECT_EQ(LOG_UTF16, parsed.log.encoding);
        EXPECT_EQ(l.records, parsed.records());
        EXPECT_EQ(Lines({"10=ok"}), parsed.strings());
    }
}

TEST(LogLoading, AnsiLogInCodePage1252)
{
    ASSERT_NO_FATAL_FAILURE(requireCodePage1252());
    // E9 is é and C9 É in code page 1252: the second line repeats the first in other case.
    ParsedLog parsed(crlf({"P0,C:\\Caf\xE9\\a.txt,0", "P0,C:\\CAF\xC9\\A.TXT,0", "A10,Price in \x80"}));
    ASSERT_TRUE(parsed.parsed);
    EXPECT_EQ(LOG_ANSI, parsed.log.encoding);
    EXPECT_EQ(Lines({"30001 PC:\\Café\\a.txt,0"}), parsed.records());
    EXPECT_EQ(Lines({"0=C:\\CAFÉ\\A.TXT,0", "10=Price in €"}), parsed.strings());
}
