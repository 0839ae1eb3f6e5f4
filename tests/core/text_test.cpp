/*
 * Checks the text helpers: number parsing, bounded copying, appending and joining, comma-separated
 * fields, quotes, path pieces and comparisons that ignore case. Most tests run a table of cases,
 * many of them against a buffer prefilled with a sentinel, so that a write beyond the permitted
 * units shows. Capacities count UTF-16 units and include the terminator. What a failed call leaves
 * differs: a copy, a field or a path join leaves an empty text, an append leaves the old text, and
 * joinTexts keeps the whole parts that fitted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <string>

#include "common/text.h"
#include "tests/core/wide.h"

namespace {

// No text in these tables contains this unit; one that did could be written past its limit
// unnoticed.
const wchar_t SENTINEL = 0x5a5a;
// Also passed as the capacity where a case is not about limits, so each table text must fit in it
// with its terminator.
const unsigned BUFFER_SIZE = 64;

// Starts without a terminator. It must not be read as text until put or a tested call has written
// one.
struct Buffer {
    wchar_t units[BUFFER_SIZE];
    Buffer() { std::fill(units, units + BUFFER_SIZE, SENTINEL); }
};

// Nothing at or after `from` may have been written.
void expectUntouchedFrom(const Buffer& buffer, unsigned from)
{
    // With `from` equal to BUFFER_SIZE there is nothing left to check, as in the joinTexts case of
    // capacity 64.
    SCOPED_TRACE("units from " + std::to_string(from));
    for (unsigned i = from; i < BUFFER_SIZE; ++i)
        ASSERT_EQ(SENTINEL, buffer.units[i]) << "unit " << i << " was written";
}

// Counts units, not characters: one outside the Basic Multilingual Plane counts as 2, which is how
// the capacities count it too.
unsigned length(const wchar_t* text)
{
    return static_cast<unsigned>(std::wcslen(text));
}

// Copies the terminator as well and checks no bounds: `at` + length + 1 must not exceed
// BUFFER_SIZE.
void put(Buffer& buffer, unsigned at, const wchar_t* text)
{
    std::copy(text, text + length(text) + 1, buffer.units + at);
}

}  // namespace

// One leading minus is taken, then digits up to the first other character; a blank or a plus in
// front already ends the number at 0. Values too large wrap at 32 bits instead of failing:
// 4294967297 is 2^32 + 1 and gives 1, and 99999999999 less 23 × 2^32 gives 1215752191.
TEST(ParseNumber, TakesLeadingDigitsAndSign)
{
    struct Case { const wchar_t* text; int value; } cases[] = {
        {L"-12x", -12}, {L"x", 0}, {L"", 0}, {L"007", 7}, {L" 5", 0}, {L"+5", 0},
        {L"4294967297", 1}, {L"-", 0}, {L"12,34", 12},
        {L"2147483647", INT_MAX}, {L"2147483648", INT_MIN}, {L"-2147483648", INT_MIN},
        {L"4294967295", -1}, {L"99999999999", 1215752191}, {L"--5", 0}, {L"-0", 0},
        {L"5\u00B9", 5},   // SUPERSCRIPT ONE
        // Only '0' to '9' are digits: not full-width ones, not Arabic-Indic ones, not a unit
        // whose low byte is a digit's (U+0135).
        {L"\uFF15", 0}, {L"1\uFF10", 1}, {L"\u0665", 0}, {L"-\u0661", 0}, {L"7\u0135", 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, parseNumber(c.text)) << "text «" << c.text << "»";
}

// The number of digits is not limited: leading zeros change nothing, however many there are, with
// or without the minus.
TEST(ParseNumber, LongDigitRuns)
{
    EXPECT_EQ(5, parseNumber((std::wstring(100, L'0') + L"5,x").c_str()));
    EXPECT_EQ(-30005, parseNumber((L"-" + std::wstring(70, L'0') + L"30005").c_str()));
}

TEST(CopyText, FitsExactlyOrLeavesEmpty)
{
    // Capacities count characters (UTF-16 units), not bytes.
    struct Case { const wchar_t* src; unsigned capacity; bool ok; } cases[] = {
        {L"abc", 4, true}, {L"abc", 3, false}, {L"abc", 1, false},
        {L"", 1, true}, {L"C:\\App\\a.txt", 13, true}, {L"C:\\App\\a.txt", 12, false},
        {L"łódź", 5, true}, {L"łódź", 4, false},
        {L"\xD840\xDC00", 3, true}, {L"\xD840\xDC00", 2, false},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " «" + narrow(c.src) + "» capacity "
                     + std::to_string(c.capacity));
        Buffer buffer;
        EXPECT_EQ(c.ok, copyText(buffer.units, c.capacity, c.src));
        EXPECT_STREQ(c.ok ? c.src : L"", buffer.units);
        // A copy that fits writes its length plus the terminator: «abc» takes 4 units. One that
        // does not fit writes unit 0 alone, so no cut text is left behind.
        expectUntouchedFrom(buffer, c.ok ? length(c.src) + 1 : 1);
    }
}

// With capacity 0 there is no room even for the terminator, so an empty range fails too and unit 0
// stays untouched.
TEST(CopyText, ZeroCapacityWritesNothing)
{
    Buffer buffer;
    EXPECT_FALSE(copyText(buffer.units, 0, L"a"));
    EXPECT_FALSE(copyTextRange(buffer.units, 0, L"", 0));
    expectUntouchedFrom(buffer, 0);
}

TEST(CopyText, RangeTakesLengthCharacters)
{
    // A null result marks a refusal, which L"" could not do: a range of length 0 with capacity 1
    // succeeds and gives an empty text.
    struct Case { const wchar_t* src; unsigned length; unsigned capacity; const wchar_t* result; }
    cases[] = {
        {L"abcdef", 3, 4, L"abc"}, {L"abcdef", 3, 3, 0}, {L"abcdef", 0, 1, L""},
        {L"a,b", 1, 2, L"a"}, {L"a,b", 1, 1, 0},
        {L"żółw,x", 4, 5, L"żółw"}, {L"żółw,x", 4, 4, 0},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        Buffer buffer;
        EXPECT_EQ(c.result != 0, copyTextRange(buffer.units, c.capacity, c.src, c.length));
        EXPECT_STREQ(c.result ? c.result : L"", buffer.units);
        // The range needs length + 1 units wherever the source goes on: 3 characters of «abcdef»
        // fit in 4 units and not in 3.
        expectUntouchedFrom(buffer, c.result ? c.length + 1 : 1);
    }
}

TEST(AppendText, FitsExactlyOrLeavesDestUnchanged)
{
    // The capacity is that of the whole buffer, not of the free part: «C:\App» and «\a.txt» are 6
    // units each and need 13 with the terminator.
    struct Case { const wchar_t* initial; const wchar_t* added; unsigned capacity; bool ok; } cases[] = {
        {L"ab", L"cd", 5, true}, {L"ab", L"cd", 4, false}, {L"", L"", 1, true}, {L"abc", L"", 4, true},
        {L"abc", L"d", 4, false}, {L"", L"abc", 4, true}, {L"", L"abc", 3, false},
        {L"C:\\App", L"\\a.txt", 13, true}, {L"C:\\App", L"\\a.txt", 12, false},
        {L"C:\\Łódź", L"\\żółw", 13, true}, {L"C:\\Łódź", L"\\żółw", 12, false},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " «" + narrow(c.initial) + "» + «" + narrow(c.added) + "»");
        Buffer buffer;
        put(buffer, 0, c.initial);
        // A snapshot taken after put, so that a refused append can be compared with it.
        Buffer before = buffer;
        EXPECT_EQ(c.ok, appendText(buffer.units, c.capacity, c.added));
        if (c.ok) {
            EXPECT_EQ(std::wstring(c.initial) + c.added, buffer.units);
            expectUntouchedFrom(buffer, length(c.initial) + length(c.added) + 1);
        } else {
            // Compares the whole buffer, past the terminator as well: a refused append may not
            // even write part of the text behind the old end.
            EXPECT_TRUE(std::equal(before.units, before.units + BUFFER_SIZE, buffer.units));
        }
    }
}

TEST(JoinTexts, WholePartsOnlyAndFalseWhenTheyDoNotAllFit)
{
    // The lengths are 1, 19, 2, 0 and 3, in all 25, so 26 units are needed. With 25, the first
    // four parts stay as 22 characters. With 10, the path would need 21 units, and only the quote
    // stays.
    const wchar_t* const parts[] = {L"\"", L"C:\\Temp\\delstub.exe", L"\" ", L"", L"-s "};
    struct Case { int count; unsigned capacity; bool ok; const wchar_t* result; } cases[] = {
        {5, 64, true, L"\"C:\\Temp\\delstub.exe\" -s "},
        {5, 26, true, L"\"C:\\Temp\\delstub.exe\" -s "},  // exactly, with its terminator
        {5, 25, false, L"\"C:\\Temp\\delstub.exe\" "},    // the last part does not fit: left out whole
        {2, 10, false, L"\""},
        {0, 1, true, L""},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        Buffer buffer;
        EXPECT_EQ(c.ok, joinTexts(buffer.units, c.capacity, parts, c.count));
        EXPECT_STREQ(c.result, buffer.units);
        // Checked from the capacity, not from the end of the result: the units in between are the
        // function's to use.
        expectUntouchedFrom(buffer, c.capacity);
    }
    Buffer buffer;
    // No room for a terminator: false, and the buffer is left as it was.
    EXPECT_FALSE(joinTexts(buffer.units, 0, parts, 1));
    expectUntouchedFrom(buffer, 0);
}

// A quote switches comma hiding on or off wherever it stands, even inside a field, and stays part
// of the field. A comma at the end opens one more, empty field: «a,b,» has a field 2, while «a,b»
// has none. For a field that does not exist, the whole text comes back.
TEST(Fields, QuotesAndCommas)
{
    struct Case { const wchar_t* text; int n; const wchar_t* field; const wchar_t* from; } cases[] = {
        {L"a,\"b,c\",d", 0, L"a", L"a,\"b,c\",d"},
        {L"a,\"b,c\",d", 1, L"\"b,c\"", L"\"b,c\",d"},
        {L"a,\"b,c\",d", 2, L"d", L"d"},
        {L"x\"y,z\",w", 1, L"w", L"w"},
        {L"a,b", 0, L"a", L"a,b"},
        {L"a,b", 3, L"a,b", L"a,b"},
        {L"a,b", 2, L"a,b", L"a,b"},
        {L"a,b,c,d", 2, L"c", L"c,d"},
        {L"a,b,", 2, L"", L""},
        {L",", 0, L"", L","},
        {L",", 1, L"", L""},
        {L"", 0, L"", L""},
        {L"", 1, L"", L""},
        {L"\"a,b", 1, L"\"a,b", L"\"a,b"},  // an unclosed quote hides every later comma
        {L"2,Software\\Sample,", 1, L"Software\\Sample", L"Software\\Sample,"},
        {L"ä,\"ö,ü\",ß", 1, L"\"ö,ü\"", L"\"ö,ü\",ß"},
        {L"\xD835\xDC00,\xD835\xDC01", 1, L"\xD835\xDC01", L"\xD835\xDC01"},
        // U+FF0C FULLWIDTH COMMA and U+201C LEFT DOUBLE QUOTATION MARK are ordinary characters.
        {L"a\uFF0Cb,c", 1, L"c", L"c"},
        {L"\u201Ca,b\u201D,c", 1, L"b\u201D", L"b\u201D,c"},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " «" + narrow(c.text) + "» n=" + std::to_string(c.n));
        // `from` is the tail of `text`, so the difference in length is where it starts:
        // «a,"b,c",d» has 9 units and «"b,c",d» has 7, which puts field 1 at offset 2.
        unsigned fieldOffset = length(c.text) - length(c.from);

        TextSpan span = findField(c.text, c.n);
        // Compares addresses: the span points into the caller's text, which must therefore outlive
        // it.
        EXPECT_EQ(c.text + fieldOffset, span.start);
        EXPECT_EQ(length(c.field), span.length);

        Buffer buffer;
        EXPECT_TRUE(getField(c.text, c.n, buffer.units, BUFFER_SIZE));
        EXPECT_STREQ(c.field, buffer.units);

        // The rest of the text starts exactly where the span does, so both ways of finding a field
        // must treat quotes and missing fields alike.
        EXPECT_EQ(c.text + fieldOffset, getFieldsFrom(c.text, c.n));
    }
}

TEST(Fields, GetFieldFitsExactly)
{
    Buffer fits;
    EXPECT_TRUE(getField(L"ab,cde,f", 1, fits.units, 4));
    EXPECT_STREQ(L"cde", fits.units);
    expectUntouchedFrom(fits, 4);

    // Three units hold «cde» but not its terminator: the result is empty, not «cd».
    Buffer oneShort;
    EXPECT_FALSE(getField(L"ab,cde,f", 1, oneShort.units, 3));
    EXPECT_STREQ(L"", oneShort.units);
    expectUntouchedFrom(oneShort, 1);
}

// The quotes go only as a pair of two separate characters, first and last: «"» stays as it is,
// though it is both, while «""» becomes empty. Inner quotes remain, so «"a"b"» gives «a"b».
TEST(TextUnquote, RemovesOuterQuotesOnly)
{
    struct Case { const wchar_t* text; const wchar_t* result; } cases[] = {
        {L"\"C:\\My Files\"", L"C:\\My Files"}, {L"\"", L"\""}, {L"\"\"", L""}, {L"", L""},
        {L"\"abc", L"\"abc"}, {L"abc\"", L"abc\""}, {L"\"a\"b\"", L"a\"b"}, {L"a\"b\"", L"a\"b\""},
        {L"\"C:\\Łódź\"", L"C:\\Łódź"}, {L"\u201Cabc\u201D", L"\u201Cabc\u201D"},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        // One unit in front of the text, which must stay as it is.
        Buffer buffer;
        wchar_t* text = buffer.units + 1;
        put(buffer, 1, cases[i].text);
        unquote(text);
        EXPECT_STREQ(cases[i].result, text) << "case " << i << " «" << cases[i].text << "»";
        EXPECT_EQ(SENTINEL, buffer.units[0]) << "case " << i << " wrote before the text";
    }
}

// The text is rewritten in place without a capacity, which works because two characters become one
// and it can only shrink. Pairs are taken from the left: in «||#» the first bar stays, and in
// «|##» the second «#» does.
TEST(TextLineBreaks, BarHashBecomesLineFeed)
{
    struct Case { const wchar_t* text; const wchar_t* result; } cases[] = {
        {L"a|#b|#", L"a\nb\n"}, {L"a|b", L"a|b"}, {L"|", L"|"}, {L"||#", L"|\n"}, {L"|#|#", L"\n\n"},
        {L"|##", L"\n#"}, {L"#|", L"#|"}, {L"", L""},
        {L"Łódź|#żółw", L"Łódź\nżółw"},
        {L"\uFF5C#", L"\uFF5C#"},   // FULLWIDTH VERTICAL LINE is not the bar
        {L"\u017C#", L"\u017C#"},   // nor is ż (U+017C), which has the bar's low byte
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        Buffer buffer;
        put(buffer, 0, cases[i].text);
        expandLineBreaks(buffer.units);
        EXPECT_STREQ(cases[i].result, buffer.units) << "case " << i << " «" << cases[i].text << "»";
    }
}

// One backslash at the end of the directory and one at the start of the name count as the
// separator; a second one in the name stays, so «\\x» still shows two. The separator is written
// even beside an empty part: an empty directory gives «\name» and an empty name gives «C:\App\».
TEST(PathJoin, OneBackslashBetween)
{
    struct Case { const wchar_t* dir; const wchar_t* name; const wchar_t* result; } cases[] = {
        {L"C:\\", L"x", L"C:\\x"}, {L"C:", L"\\x", L"C:\\x"}, {L"C:\\", L"\\x", L"C:\\x"},
        {L"C:\\App", L"a.txt", L"C:\\App\\a.txt"}, {L"", L"name", L"\\name"}, {L"", L"\\name", L"\\name"},
        {L"C:\\App", L"\\\\x", L"C:\\App\\\\x"}, {L"C:\\App", L"", L"C:\\App\\"},
        {L"C:\\Łódź", L"żółw.txt", L"C:\\Łódź\\żółw.txt"},
        // A unit whose low byte is a backslash's (U+015C) is no backslash.
        {L"C:\\App\u015C", L"x", L"C:\\App\u015C\\x"},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const Case& c = cases[i];
        Buffer buffer;
        EXPECT_TRUE(joinPath(buffer.units, BUFFER_SIZE, c.dir, c.name)) << "case " << i;
        EXPECT_STREQ(c.result, buffer.units) << "case " << i << " «" << c.dir << "» + «" << c.name << "»";
    }
}

TEST(PathJoin, FitsExactlyOrFails)
{
    // «C:\App\a.txt» is 12 characters.
    Buffer fits;
    EXPECT_TRUE(joinPath(fits.units, 13, L"C:\\App", L"a.txt"));
    EXPECT_STREQ(L"C:\\App\\a.txt", fits.units);
    expectUntouchedFrom(fits, 13);

    // A join that does not fit leaves no directory behind: a caller ignoring the result gets an
    // empty path, not a shortened one.
    Buffer oneShort;
    EXPECT_FALSE(joinPath(oneShort.units, 12, L"C:\\App", L"a.txt"));
    EXPECT_STREQ(L"", oneShort.units);
    expectUntouchedFrom(oneShort, 1);
}

// The directory already lies in the destination, so joinPath must not clear or overwrite dest
// before it has read dir.
TEST(PathJoin, DestMayBeDir)
{
    Buffer buffer;
    put(buffer, 0, L"C:\\App");
    EXPECT_TRUE(joinPath(buffer.units, BUFFER_SIZE, buffer.units, L"\\a.txt"));
    EXPECT_STREQ(L"C:\\App\\a.txt", buffer.units);
}

// A backslash at index 0 is not a place to cut, so «\abc» is treated like «abc» and becomes empty.
// In «\\x» the one at index 1 counts, which leaves a single backslash. A drive root loses its
// backslash: «C:\» becomes «C:», which Windows does not take as the root.
TEST(PathStrip, CutsAtLastBackslashAfterFirstCharacter)
{
    struct Case { const wchar_t* path; const wchar_t* result; } cases[] = {
        {L"C:\\App\\a.txt", L"C:\\App"}, {L"C:\\", L"C:"}, {L"abc", L""}, {L"\\abc", L""}, {L"", L""},
        {L"C:\\App\\", L"C:\\App"}, {L"\\\\x", L"\\"}, {L"\\\\server\\share", L"\\\\server"},
        {L"C:\\Łódź\\żółw.txt", L"C:\\Łódź"}, {L"C:\\App\\a\u015Cb", L"C:\\App"},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        Buffer buffer;
        put(buffer, 0, cases[i].path);
        stripLastComponent(buffer.units);
        EXPECT_STREQ(cases[i].result, buffer.units) << "case " << i << " «" << cases[i].path << "»";
    }
}

// The result points into the path itself. After a final backslash it is the terminator: offset 7
// of «C:\App\» is an empty component. Here a backslash at index 0 does count, unlike in
// stripLastComponent.
TEST(PathLastComponent, AfterLastBackslash)
{
    struct Case { const wchar_t* path; unsigned offset; } cases[] = {
        {L"C:\\App\\a.txt", 7}, {L"a.txt", 0}, {L"C:\\App\\", 7}, {L"", 0}, {L"\\x", 1},
        {L"C:\\Łódź\\żółw.txt", 8}, {L"C:\\a\u015Cb", 3},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i)
        EXPECT_EQ(cases[i].path + cases[i].offset, lastComponent(cases[i].path))
            << "case " << i << " «" << cases[i].path << "»";
}

TEST(PathSplitExtension, AtLastDot)
{
    struct Case { const wchar_t* name; const wchar_t* base; const wchar_t* extension; int dot; } cases[] = {
        {L"archive.tar.gz", L"archive.tar", L"gz", 11}, {L".hidden", L"", L"hidden", 0},
        {L"README", L"README", L"", -1}, {L"name.", L"name", L"", 4}, {L"", L"", L"", -1},
        {L"żółw.łódź", L"żółw", L"łódź", 4},
        {L"a\u012Eb", L"a\u012Eb", L"", -1},   // U+012E has the low byte of a dot
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " «" + narrow(c.name) + "»");
        NameParts parts = splitExtension(c.name);
        EXPECT_EQ(c.name, parts.base.start);
        EXPECT_EQ(std::wstring(c.base), std::wstring(parts.base.start, parts.base.length));
        // Without a dot the extension points at the terminator rather than being null, so it can
        // be read as an empty text.
        EXPECT_EQ(c.name + length(c.name) - length(c.extension), parts.extension);
        // Only this tells «README» from «name.»: both have an empty extension, but the position is
        // -1 for the first and 4 for the second.
        EXPECT_EQ(c.dot, parts.dotPosition);
    }
}

// The backslash ending a prefix makes it match whole directories: «c:\app\» matches «C:\APP\x» but
// not «C:\Application\x», where an «l» or other letter stands in its place.
TEST(TextCompare, EqualsAndStartsWithIgnoreCase)
{
    struct Case { const wchar_t* text; const wchar_t* other; bool equals; bool startsWith; } cases[] = {
        {L"abc", L"ABC", true, true},
        {L"C:\\App\\A.DLL", L"c:\\app\\a.dll", true, true},
        {L"abc", L"abd", false, false},
        {L"abcdef", L"ABC", false, true},
        {L"ab", L"abc", false, false},   // a text shorter than the prefix
        {L"", L"a", false, false},
        {L"abc", L"", false, true},      // an empty prefix always matches
        {L"", L"", true, true},
        {L"C:\\Application\\x", L"c:\\app\\", false, false},
        {L"C:\\APP\\x", L"c:\\app\\", false, true},
        {L"C:\\ŁÓDŹ\\PLIK.TXT", L"c:\\łódź\\plik.txt", true, true},
        {L"C:\\ПРОГРАММЫ\\x", L"c:\\программы\\", false, true},
        {L"C:\\Łódź", L"C:\\Lodz", false, false},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.equals, equalsNoCase(c.text, c.other))
            << "case " << i << " «" << c.text << "» «" << c.other << "»";
        EXPECT_EQ(c.startsWith, startsWithNoCase(c.text, c.other))
            << "case " << i << " «" << c.text << "» «" << c.other << "»";
    }
}

// This is a plain suffix check, not one for extensions: «tlb» without its dot matches «types.TLB».
// The ending may be longer than the text, as «.ttf» is than «ttf», so the lengths must be compared
// before stepping back from the end.
TEST(TextCompare, EndsWithIgnoresCase)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* ending;
        bool ends;
    } cases[] = {
        {L"C:\\Windows\\Fonts\\app.TTF", L".ttf", true},
        {L"C:\\App\\types.TLB", L"tlb", true},
        {L"a.ttf.bak", L".ttf", false},
        {L"ttf", L".ttf", false},
        {L"x", L"", true},
        {L"C:\\été\\font.ttf", L".ttf", true},   // other letters elsewhere in the path
        {L"cafÉ", L"é", true},                  // É and é: the locale decides
        {L"cafe", L"é", false},
        {L"C:\\Łódź\\PLIK.ŻÓŁW", L".żółw", true},
        // U+0154 and U+0174 have the low bytes of 'T' and 't': no ASCII shortcut may take them for those.
        {L"font.\u0154\u0154F", L".ttf", false},
        {L"font.t\u0174f", L".ttf", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ends, endsWithNoCase(c.text, c.ending)) << "«" << c.text << "» «" << c.ending << "»";
}
