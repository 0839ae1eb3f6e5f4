#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "log/log.h"
#include "tests/core/log_fixture.h"

using Lines = std::vector<std::string>;

namespace {

std::string crlf(const Lines& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

}  // namespace

TEST(LoaderLines, LineBreaks)
{
    struct Case { const char* text; Lines records; } cases[] = {
        {"P0,a\r\nP0,b\r\n", {"30001 Pa", "30002 Pb"}},
        {"P0,a\nP0,b\n", {"30001 Pa", "30002 Pb"}},
        {"P0,a\rP0,b\r", {"30001 Pa", "30002 Pb"}},
        {"\r\nP0,a\r\n\r\n\n\r\rP0,b\n\r", {"30001 Pa", "30002 Pb"}},
        {"P0,a\r\nP0,b", {"30001 Pa"}},  // no line break after the last line: it is lost
        {"P0,a", {}},
        {"", {}},
        {"\r\n\n", {}},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        ParsedLog parsed(cases[i].text);
        ASSERT_TRUE(parsed.parsed);
        EXPECT_EQ(cases[i].records, parsed.records());
        EXPECT_EQ(Lines(), parsed.strings());
    }
}

TEST(LoaderLines, HeaderLineIsNonDigitThenDigit)
{
    static const char* const ignored[] = {
        "; comment", "[Files]", "10,abc", "AB,x", "A-5,x", "x", " P0,a", "P", "5",
    };
    for (const char* line : ignored) {
        SCOPED_TRACE(std::string("line «") + line + "»");
        ParsedLog parsed(crlf({line}));
        ASSERT_TRUE(parsed.parsed);
        EXPECT_EQ(Lines(), parsed.records());
        EXPECT_EQ(Lines(), parsed.strings());
        EXPECT_EQ(0, parsed.seen.count) << "an ignored line must not count as seen";
    }

    // Any first character that is not a digit makes a letter.
    ParsedLog parsed(crlf({";7,seven", "Z5000,x", "p20000,y"}));
    ASSERT_TRUE(parsed.parsed);
    EXPECT_EQ(Lines({"5000 Zx", "20000 py"}), parsed.records());
    EXPECT_EQ(Lines({"7=seven"}), parsed.strings());
}

TEST(LoaderLines, HeaderLineCountsCharactersNotUnits)
{
    // A character outside the Basic Multilingual Plane is one character in two UTF-16 units:
    // the digit that makes a header line comes after both. A surrogate without its partner is
    // one unit that is not a digit (the loader never passes one: such a line is dropped when
    // it is decoded). Digits are '0' to '9' only.
    struct Case { const wchar_t* line; bool header; } cases[] = {
        {L"P0", true},
        {L"\xD835\xDC00" L"5,x", true},   // U+1D400 MATHEMATICAL BOLD CAPITAL A, then a digit
        {L"\xD840\xDC00" L"0", true},     // U+20000
        {L"\xD835\xDC00" L"x5", false},
        {L"\xD835\xDC00", false},
        {L"5\xD835\xDC00", false},        // a digit first
        {L"55", false},
        {L"\xD835" L"5", true},            // a lone high surrogate
        {L"\xDC00" L"5", true},            // a lone low surrogate
        {L"\xE9" L"5", true},              // é
        {L"\x0665" L"5", true},            // ARABIC-INDIC DIGIT FIVE is not a digit here
        {L"P\x0665", false},
        {L"P\xFF15", false},               // FULLWIDTH DIGIT FIVE neither
        {L"", false},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i)
        EXPECT_EQ(cases[i].header, isHeaderLine(cases[i].line))
            << "case " << i << " «" << narrow(cases[i].line) << "»";
}

TEST(LoaderLines, LetterOutsideTheBasicPlane)
{
    // U+1D400 as a line's letter: the line's number is read after both of its units.
    const std::string boldA = "\U0001D400";
    ParsedLog parsed(utf8Log(crlf({boldA + "5,bold", boldA + "7000,x", "5" + boldA + ",digit first"})));
    ASSERT_TRUE(parsed.parsed);
    EXPECT_EQ(Lines({"5=bold"}), parsed.strings());
    ASSERT_EQ(1, parsed.log.actionList->count);
    const ActionRecord& record = parsed.log.actionList->records[0];
    EXPECT_EQ(7000, record.key);
    EXPECT_STREQ(L"x", record.text + 1) << "the text after the line's first comma";
}

TEST(LoaderLines, RecordTextReplacesFirstComma)
{
    ParsedLog parsed(crlf({"P0,C:\\App\\a.txt,0", "E1001,\"C:\\App\\ask.exe\"", "E0,y"}));
    ASSERT_TRUE(parsed.parsed);
    // E numbered 1001 becomes F, and uses up an E/F key.
    EXPECT_EQ(Lines({"1001 F\"C:\\App\\ask.exe\"", "7002 Ey", "30001 PC:\\App\\a.txt,0"}),
              parsed.records());
    // The record text lives in the log text, starting where the first comma was.
    EXPECT_EQ(parsed.log.text + 2, parsed.log.actionList->records[2].text);
}

TEST(LoaderLines, LineWithoutComma)
{
    // The letter must not take the place of the line's only terminator, whatever the line
    // ends are: the record text is the letter alone and the next line stays intact.
    static const char* const lineEnds[] = {"\r\n", "\n", "\r"};
    for (const char* end : lineEnds) {
        SCOPED_TRACE("line end " + std::to_string(std::string(end).size()) + " byte(s), first "
                     + std::to_string(end[0]));
        std::string e = end;
        ParsedLog parsed("A1" + e + "P9000" + e + "P0,C:\\App\\a.txt,0" + e + "E1001" + e);
        ASSERT_TRUE(parsed.parsed);
        EXPECT_EQ(Lines({"1001 F", "9000 P", "30002 PC:\\App\\a.txt,0"}), parsed.records());
        EXPECT_EQ(Lines({"1="}), parsed.strings());
    }
}

TEST(LoaderKeys, AutomaticKeyPerLetter)
{
    struct Case { char letter; int first; int second; } cases[] = {
        {'B', 3999, 3998}, {'C', 4001, 4002}, {'D', 5001, 5002}, {'E', 7001, 7002},
        {'F', 7001, 7002}, {'J', 19999, 19998}, {'K', 20001, 20002}, {'M', 21001, 21002},
        {'P', 30001, 30002}, {'U', 64999, 64998},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("letter ") + c.letter);
        std::string l(1, c.letter);
        ParsedLog parsed(crlf({l + "0,one", l + "0,two"}));
        ASSERT_TRUE(parsed.parsed);
        Lines expected = {std::to_string(c.first) + " " + l + "one",
                          std::to_string(c.second) + " " + l + "two"};
        if (c.first > c.second)
            std::swap(expected[0], expected[1]);
        EXPECT_EQ(expected, parsed.records());
        EXPECT_EQ(Lines(), parsed.strings());
    }

    // Letters without a counter get key 0 and become string 0; only A lines skip the seen set.
    static const char* const keyless[] = {"A", "Z", "a"};
    for (const char* letter : keyless) {
        SCOPED_TRACE(std::string("letter ") + letter);
        std::string l = letter;
        ParsedLog parsed(crlf({l + "0,one", l + "0,two"}));
        ASSERT_TRUE(parsed.parsed);
        EXPECT_EQ(Lines(), parsed.records());
        EXPECT_EQ(Lines({"0=two"}), parsed.strings());
        EXPECT_EQ(l == "A" ? 0 : 2, parsed.seen.count);
    }
}

TEST(LoaderKeys, LettersAreWholeCharacters)
{
    // Ő (U+0150), ł (U+0142) and Ņ (U+0145) have the low bytes of P, B and E: none of them is
    // that letter, so none has a counter and Ņ1001 stays Ņ.
    ParsedLog parsed(utf8Log(crlf({"Ő0,one", "ł0,two", "Ņ1001,three", "Ő35000,four", "P0,five"})));
    ASSERT_TRUE(parsed.parsed);
    EXPECT_EQ(Lines({"1001 Ņthree", "30001 Pfive", "35000 Őfour"}), parsed.records());
    EXPECT_EQ(Lines({"0=two"}), parsed.strings());
    EXPECT_EQ(5, parsed.seen.count);
    for (int c = 0; c < LETTER_COUNTERS; ++c)
        EXPECT_EQ(c == COUNTER_P ? 1 : 0, parsed.log.counters[c]) << "counter " << c;
}

TEST(LoaderKeys, CountersAreSeparateButEAndFShareOne)
{
    ParsedLog parsed(crlf({"P0,a", "K0,b", "E0,c", "F0,d", "E1001,e", "E0,f", "P0,g", "B0,h", "B0,i"}));
    ASSERT_TRUE(parsed.parsed);
    EXPECT_EQ(Lines({"1001 Fe", "3998 Bi", "3999 Bh", "7001 Ec", "7002 Fd", "7004 Ef",
                     "20001 Kb", "30001 Pa", "30002 Pg"}),
              parsed.records());
}

TEST(LoaderKeys, OwnNumberWinsAndStillAdvancesCounter)
{
    ParsedLog parsed(crlf({"P35000,C:\\App\\late.txt,0", "P0,C:\\App\\a.txt,0",
                           "P35000,C:\\App\\late.txt,0", "C5,lib.dll,Fn", "C0,other.dll,Fn"}));
    ASSERT_TRUE(parsed.parsed);
    // A line with its own number is never filtered as a repeat.
    EXPECT_EQ(Lines({"4002 Cother.dll,Fn", "30002 PC:\\App\\a.txt,0",
                     "35000 PC:\\App\\late.txt,0", "35000 PC:\\App\\late.txt,0"}),
              parsed.records());
    // Key 5 makes a C line a string: the text after its first comma.
    EXPECT_EQ(Lines({"5=lib.dll,Fn"}), parsed.strings());
}

TEST(LoaderKeys, RepeatIgnoringCaseBecomesStringZero)
{
    ParsedLog parsed(crlf({"P0,C:\\App\\a.txt,0", "P0,c:\\app\\A.TXT,0", "P0,C:\\App\\b.txt,0",
                           "K0,C:\\App\\a.txt,0", "P0,C:\\APP\\B.TXT,0"}));
    ASSERT_TRUE(parsed.parsed);
    // The repeats leave the P counter alone; the same text under another letter is new.
    EXPECT_EQ(Lines({"20001 KC:\\App\\a.txt,0", "30001 PC:\\App\\a.txt,0", "30002 PC:\\App\\b.txt,0"}),
              parsed.records());
    EXPECT_EQ(Lines({"0=C:\\APP\\B.TXT,0"}), parsed.strings());
}

TEST(LoaderStrings, LastDefinitionWins)
{
    ParsedLog parsed(crlf({"A10,My Product", "A48,Uninstall", "A10,Other", "A1"}));
    ASSERT_TRUE(parsed.parsed);
    EXPECT_EQ(Lines({"10=Other", "48=Uninstall", "1="}), parsed.strings());
    EXPECT_EQ(Lines(), parsed.records());
    EXPECT_STREQ(L"Other", lookupString(parsed.log.stringTable, 10));
    EXPECT_STREQ(L"", lookupString(parsed.log.stringTable, 11));
}

TEST(LoaderStrings, KeysUpTo1000AreStrings)
{
    // Only an E line numbered 1001 turns into F; other letters keep theirs.
    ParsedLog parsed(crlf({"A1000,thousand", "A1002,x", "P1001,y"}));
    ASSERT_TRUE(parsed.parsed);
    EXPECT_EQ(Lines({"1000=thousand"}), parsed.strings());
    EXPECT_EQ(Lines({"1001 Py", "1002 Ax"}), parsed.records());
}

TEST(LoaderLimits, IgnoredKeyStillCountsAsSeen)
{
    ParsedLog parsed(crlf({"P65535,C:\\App\\a.txt,0", "P0,C:\\App\\a.txt,0", "P0,C:\\App\\b.txt,0",
                           "A65535,x"}));
    ASSERT_TRUE(parsed.parsed);
    // The ignored line's text was new, so it used up key 30001.
    EXPECT_EQ(Lines({"30002 PC:\\App\\b.txt,0"}), parsed.records());
    EXPECT_EQ(Lines({"0=C:\\App\\a.txt,0"}), parsed.strings());
}

TEST(LoaderLimits, ActionLinesBeyondCapacityAreDropped)
{
    std::string text;
    char line[32];
    for (int i = 0; i < ACTION_CAPACITY + 6; ++i) {
        std::snprintf(line, sizeof line, "P0,f%05d\r\n", i);
        text += line;
    }
    text += "A7,still read\r\n";
    ParsedLog parsed(text);
    ASSERT_TRUE(parsed.parsed);
    const ActionList& list = *parsed.log.actionList;
    ASSERT_EQ(ACTION_CAPACITY, list.count);
    EXPECT_EQ(30001, list.records[0].key);
    EXPECT_STREQ(L"Pf00000", list.records[0].text);
    EXPECT_EQ(30000 + ACTION_CAPACITY, list.records[ACTION_CAPACITY - 1].key);
    EXPECT_STREQ(L"Pf19998", list.records[ACTION_CAPACITY - 1].text);
    EXPECT_EQ(Lines({"7=still read"}), parsed.strings());
}

TEST(LoaderLimits, StringIdsBeyondCapacityAreIgnored)
{
    Lines lines;
    for (int id = 0; id < STRING_CAPACITY; ++id)
        lines.push_back("A" + std::to_string(id) + ",s" + std::to_string(id));
    lines.push_back("A1000,new");
    lines.push_back("A5,replaced");
    ParsedLog parsed(crlf(lines));
    ASSERT_TRUE(parsed.parsed);
    const StringTable& table = *parsed.log.stringTable;
    ASSERT_EQ(STRING_CAPACITY, table.count);
    EXPECT_STREQ(L"replaced", lookupString(&table, 5));
    EXPECT_STREQ(L"s999", lookupString(&table, 999));
    EXPECT_STREQ(L"", lookupString(&table, 1000));
}

TEST(LoaderLimits, NegativeKeysAppendEachTime)
{
    ParsedLog parsed(crlf({"A4294967295,x", "A4294967295,y", "P4294967294,z"}));
    ASSERT_TRUE(parsed.parsed);
    EXPECT_EQ(Lines(), parsed.records());
    EXPECT_EQ(Lines({"65535=x", "65535=y", "65534=z"}), parsed.strings());
}

TEST(LoaderLimits, LongNumberText)
{
    std::string zeros(100, '0');
    ParsedLog parsed(crlf({"P" + zeros + "5,x", "K" + zeros + "40000,y"}));
    ASSERT_TRUE(parsed.parsed);
    EXPECT_EQ(Lines({"40000 Ky"}), parsed.records());
    EXPECT_EQ(Lines({"5=x"}), parsed.strings());
}

TEST(LoaderWorkedExample, KeysStringsAndOrder)
{
    ParsedLog parsed(workedExampleLog());
    ASSERT_TRUE(parsed.parsed);
    EXPECT_EQ(Lines({
                  "1001 F\"C:\\App\\ask.exe\"",
                  "3999 B2,Sample,Please close Sample,3",
                  "5001 DC:\\App\\ext.dll,DllUnregisterServer",
                  "7002 EC:\\App\\tidy.exe",
                  "19998 J2,Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sample,",
                  "19999 J2,Software\\Sample,",
                  "20001 KC:\\Windows\\System32\\samp.dll",
                  "30001 PC:\\App\\readme.txt,0",
                  "30002 PC:\\App\\app.exe,0",
                  "64999 UC:\\App,1",
              }),
              parsed.records());
    EXPECT_EQ(Lines({"10=Sample Product", "0=c:\\app\\README.TXT,0"}), parsed.strings());
}
