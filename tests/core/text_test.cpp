#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "common/text.h"

namespace {

const char SENTINEL = '\x5a';
const unsigned BUFFER_SIZE = 64;

struct Buffer {
    char bytes[BUFFER_SIZE];
    Buffer() { std::memset(bytes, SENTINEL, sizeof bytes); }
};

// Nothing at or after `from` may have been written.
void expectUntouchedFrom(const Buffer& buffer, unsigned from)
{
    SCOPED_TRACE("bytes from " + std::to_string(from));
    for (unsigned i = from; i < BUFFER_SIZE; ++i)
        ASSERT_EQ(SENTINEL, buffer.bytes[i]) << "byte " << i << " was written";
}

unsigned length(const char* text)
{
    return static_cast<unsigned>(std::strlen(text));
}

}  // namespace

TEST(ParseNumber, TakesLeadingDigitsAndSign)
{
    struct Case { const char* text; int value; } cases[] = {
        {"-12x", -12}, {"x", 0}, {"", 0}, {"007", 7}, {" 5", 0}, {"+5", 0},
        {"4294967297", 1}, {"-", 0}, {"12,34", 12},
        {"2147483647", INT_MAX}, {"2147483648", INT_MIN}, {"-2147483648", INT_MIN},
        {"4294967295", -1}, {"99999999999", 1215752191}, {"--5", 0}, {"-0", 0},
        {"5\xb9", 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, parseNumber(c.text)) << "text «" << c.text << "»";
}

TEST(ParseNumber, LongDigitRuns)
{
    EXPECT_EQ(5, parseNumber((std::string(100, '0') + "5,x").c_str()));
    EXPECT_EQ(-30005, parseNumber(("-" + std::string(70, '0') + "30005").c_str()));
}

TEST(CopyText, FitsExactlyOrLeavesEmpty)
{
    struct Case { const char* src; unsigned capacity; bool ok; } cases[] = {
        {"abc", 4, true}, {"abc", 3, false}, {"abc", 1, false},
        {"", 1, true}, {"C:\\App\\a.txt", 13, true}, {"C:\\App\\a.txt", 12, false},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " «" + c.src + "» capacity "
                     + std::to_string(c.capacity));
        Buffer buffer;
        EXPECT_EQ(c.ok, copyText(buffer.bytes, c.capacity, c.src));
        EXPECT_STREQ(c.ok ? c.src : "", buffer.bytes);
        expectUntouchedFrom(buffer, c.ok ? length(c.src) + 1 : 1);
    }
}

TEST(CopyText, ZeroCapacityWritesNothing)
{
    Buffer buffer;
    EXPECT_FALSE(copyText(buffer.bytes, 0, "a"));
    EXPECT_FALSE(copyTextRange(buffer.bytes, 0, "", 0));
    expectUntouchedFrom(buffer, 0);
}

TEST(CopyText, RangeTakesLengthCharacters)
{
    struct Case { const char* src; unsigned length; unsigned capacity; const char* result; }
    cases[] = {
        {"abcdef", 3, 4, "abc"}, {"abcdef", 3, 3, 0}, {"abcdef", 0, 1, ""},
        {"a,b", 1, 2, "a"}, {"a,b", 1, 1, 0},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        Buffer buffer;
        EXPECT_EQ(c.result != 0, copyTextRange(buffer.bytes, c.capacity, c.src, c.length));
        EXPECT_STREQ(c.result ? c.result : "", buffer.bytes);
        expectUntouchedFrom(buffer, c.result ? c.length + 1 : 1);
    }
}

TEST(AppendText, FitsExactlyOrLeavesDestUnchanged)
{
    struct Case { const char* initial; const char* added; unsigned capacity; bool ok; } cases[] = {
        {"ab", "cd", 5, true}, {"ab", "cd", 4, false}, {"", "", 1, true}, {"abc", "", 4, true},
        {"abc", "d", 4, false}, {"", "abc", 4, true}, {"", "abc", 3, false},
        {"C:\\App", "\\a.txt", 13, true}, {"C:\\App", "\\a.txt", 12, false},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " «" + c.initial + "» + «" + c.added + "»");
        Buffer buffer;
        std::memcpy(buffer.bytes, c.initial, length(c.initial) + 1);
        Buffer before = buffer;
        EXPECT_EQ(c.ok, appendText(buffer.bytes, c.capacity, c.added));
        if (c.ok) {
            EXPECT_EQ(std::string(c.initial) + c.added, buffer.bytes);
            expectUntouchedFrom(buffer, length(c.initial) + length(c.added) + 1);
        } else {
            EXPECT_EQ(0, std::memcmp(before.bytes, buffer.bytes, BUFFER_SIZE));
        }
    }
}

TEST(JoinTexts, WholePartsOnlyAndFalseWhenTheyDoNotAllFit)
{
    const char* const parts[] = {"\"", "C:\\Temp\\delstub.exe", "\" ", "", "-s "};
    struct Case { int count; unsigned capacity; bool ok; const char* result; } cases[] = {
        {5, 64, true, "\"C:\\Temp\\delstub.exe\" -s "},
        {5, 26, true, "\"C:\\Temp\\delstub.exe\" -s "},  // exactly, with its terminator
        {5, 25, false, "\"C:\\Temp\\delstub.exe\" "},    // the last part does not fit: left out whole
        {2, 10, false, "\""},
        {0, 1, true, ""},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        Buffer buffer;
        EXPECT_EQ(c.ok, joinTexts(buffer.bytes, c.capacity, parts, c.count));
        EXPECT_STREQ(c.result, buffer.bytes);
        expectUntouchedFrom(buffer, c.capacity);
    }
    Buffer buffer;
    EXPECT_FALSE(joinTexts(buffer.bytes, 0, parts, 1));
    expectUntouchedFrom(buffer, 0);
}

TEST(Fields, QuotesAndCommas)
{
    struct Case { const char* text; int n; const char* field; const char* from; } cases[] = {
        {"a,\"b,c\",d", 0, "a", "a,\"b,c\",d"},
        {"a,\"b,c\",d", 1, "\"b,c\"", "\"b,c\",d"},
        {"a,\"b,c\",d", 2, "d", "d"},
        {"x\"y,z\",w", 1, "w", "w"},
        {"a,b", 0, "a", "a,b"},
        {"a,b", 3, "a,b", "a,b"},
        {"a,b", 2, "a,b", "a,b"},
        {"a,b,c,d", 2, "c", "c,d"},
        {"a,b,", 2, "", ""},
        {",", 0, "", ","},
        {",", 1, "", ""},
        {"", 0, "", ""},
        {"", 1, "", ""},
        {"\"a,b", 1, "\"a,b", "\"a,b"},  // an unclosed quote hides every later comma
        {"2,Software\\Sample,", 1, "Software\\Sample", "Software\\Sample,"},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " «" + c.text + "» n=" + std::to_string(c.n));
        unsigned fieldOffset = length(c.text) - length(c.from);

        TextSpan span = findField(c.text, c.n);
        EXPECT_EQ(c.text + fieldOffset, span.start);
        EXPECT_EQ(length(c.field), span.length);

        Buffer buffer;
        EXPECT_TRUE(getField(c.text, c.n, buffer.bytes, BUFFER_SIZE));
        EXPECT_STREQ(c.field, buffer.bytes);

        EXPECT_EQ(c.text + fieldOffset, getFieldsFrom(c.text, c.n));
    }
}

TEST(Fields, GetFieldFitsExactly)
{
    Buffer fits;
    EXPECT_TRUE(getField("ab,cde,f", 1, fits.bytes, 4));
    EXPECT_STREQ("cde", fits.bytes);
    expectUntouchedFrom(fits, 4);

    Buffer oneShort;
    EXPECT_FALSE(getField("ab,cde,f", 1, oneShort.bytes, 3));
    EXPECT_STREQ("", oneShort.bytes);
    expectUntouchedFrom(oneShort, 1);
}

TEST(TextUnquote, RemovesOuterQuotesOnly)
{
    struct Case { const char* text; const char* result; } cases[] = {
        {"\"C:\\My Files\"", "C:\\My Files"}, {"\"", "\""}, {"\"\"", ""}, {"", ""},
        {"\"abc", "\"abc"}, {"abc\"", "abc\""}, {"\"a\"b\"", "a\"b"}, {"a\"b\"", "a\"b\""},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        // One byte in front of the text, which must stay as it is.
        Buffer buffer;
        char* text = buffer.bytes + 1;
        std::memcpy(text, cases[i].text, length(cases[i].text) + 1);
        unquote(text);
        EXPECT_STREQ(cases[i].result, text) << "case " << i << " «" << cases[i].text << "»";
        EXPECT_EQ(SENTINEL, buffer.bytes[0]) << "case " << i << " wrote before the text";
    }
}

TEST(TextLineBreaks, BarHashBecomesLineFeed)
{
    struct Case { const char* text; const char* result; } cases[] = {
        {"a|#b|#", "a\nb\n"}, {"a|b", "a|b"}, {"|", "|"}, {"||#", "|\n"}, {"|#|#", "\n\n"},
        {"|##", "\n#"}, {"#|", "#|"}, {"", ""},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        Buffer buffer;
        std::memcpy(buffer.bytes, cases[i].text, length(cases[i].text) + 1);
        expandLineBreaks(buffer.bytes);
        EXPECT_STREQ(cases[i].result, buffer.bytes) << "case " << i << " «" << cases[i].text << "»";
    }
}

TEST(PathJoin, OneBackslashBetween)
{
    struct Case { const char* dir; const char* name; const char* result; } cases[] = {
        {"C:\\", "x", "C:\\x"}, {"C:", "\\x", "C:\\x"}, {"C:\\", "\\x", "C:\\x"},
        {"C:\\App", "a.txt", "C:\\App\\a.txt"}, {"", "name", "\\name"}, {"", "\\name", "\\name"},
        {"C:\\App", "\\\\x", "C:\\App\\\\x"}, {"C:\\App", "", "C:\\App\\"},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const Case& c = cases[i];
        Buffer buffer;
        EXPECT_TRUE(joinPath(buffer.bytes, BUFFER_SIZE, c.dir, c.name)) << "case " << i;
        EXPECT_STREQ(c.result, buffer.bytes) << "case " << i << " «" << c.dir << "» + «" << c.name << "»";
    }
}

TEST(PathJoin, FitsExactlyOrFails)
{
    // «C:\App\a.txt» is 12 characters.
    Buffer fits;
    EXPECT_TRUE(joinPath(fits.bytes, 13, "C:\\App", "a.txt"));
    EXPECT_STREQ("C:\\App\\a.txt", fits.bytes);
    expectUntouchedFrom(fits, 13);

    Buffer oneShort;
    EXPECT_FALSE(joinPath(oneShort.bytes, 12, "C:\\App", "a.txt"));
    EXPECT_STREQ("", oneShort.bytes);
    expectUntouchedFrom(oneShort, 1);
}

TEST(PathJoin, DestMayBeDir)
{
    Buffer buffer;
    std::strcpy(buffer.bytes, "C:\\App");
    EXPECT_TRUE(joinPath(buffer.bytes, BUFFER_SIZE, buffer.bytes, "\\a.txt"));
    EXPECT_STREQ("C:\\App\\a.txt", buffer.bytes);
}

TEST(PathStrip, CutsAtLastBackslashAfterFirstCharacter)
{
    struct Case { const char* path; const char* result; } cases[] = {
        {"C:\\App\\a.txt", "C:\\App"}, {"C:\\", "C:"}, {"abc", ""}, {"\\abc", ""}, {"", ""},
        {"C:\\App\\", "C:\\App"}, {"\\\\x", "\\"}, {"\\\\server\\share", "\\\\server"},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        Buffer buffer;
        std::memcpy(buffer.bytes, cases[i].path, length(cases[i].path) + 1);
        stripLastComponent(buffer.bytes);
        EXPECT_STREQ(cases[i].result, buffer.bytes) << "case " << i << " «" << cases[i].path << "»";
    }
}

TEST(PathLastComponent, AfterLastBackslash)
{
    struct Case { const char* path; unsigned offset; } cases[] = {
        {"C:\\App\\a.txt", 7}, {"a.txt", 0}, {"C:\\App\\", 7}, {"", 0}, {"\\x", 1},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i)
        EXPECT_EQ(cases[i].path + cases[i].offset, lastComponent(cases[i].path))
            << "case " << i << " «" << cases[i].path << "»";
}

TEST(PathSplitExtension, AtLastDot)
{
    struct Case { const char* name; const char* base; const char* extension; int dot; } cases[] = {
        {"archive.tar.gz", "archive.tar", "gz", 11}, {".hidden", "", "hidden", 0},
        {"README", "README", "", -1}, {"name.", "name", "", 4}, {"", "", "", -1},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " «" + c.name + "»");
        NameParts parts = splitExtension(c.name);
        EXPECT_EQ(c.name, parts.base.start);
        EXPECT_EQ(c.base, std::string(parts.base.start, parts.base.length));
        EXPECT_EQ(c.name + length(c.name) - length(c.extension), parts.extension);
        EXPECT_EQ(c.dot, parts.dotPosition);
    }
}

TEST(TextCompare, EqualsAndStartsWithIgnoreCase)
{
    struct Case { const char* text; const char* other; bool equals; bool startsWith; } cases[] = {
        {"abc", "ABC", true, true},
        {"C:\\App\\A.DLL", "c:\\app\\a.dll", true, true},
        {"abc", "abd", false, false},
        {"abcdef", "ABC", false, true},
        {"ab", "abc", false, false},   // a text shorter than the prefix
        {"", "a", false, false},
        {"abc", "", false, true},      // an empty prefix always matches
        {"", "", true, true},
        {"C:\\Application\\x", "c:\\app\\", false, false},
        {"C:\\APP\\x", "c:\\app\\", false, true},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.equals, equalsNoCase(c.text, c.other))
            << "case " << i << " «" << c.text << "» «" << c.other << "»";
        EXPECT_EQ(c.startsWith, startsWithNoCase(c.text, c.other))
            << "case " << i << " «" << c.text << "» «" << c.other << "»";
    }
}

TEST(TextCompare, EndsWithIgnoresCase)
{
    struct Case {
        const char* text;
        const char* ending;
        bool ends;
    } cases[] = {
        {"C:\\Windows\\Fonts\\app.TTF", ".ttf", true},
        {"C:\\App\\types.TLB", "tlb", true},
        {"a.ttf.bak", ".ttf", false},
        {"ttf", ".ttf", false},
        {"x", "", true},
        {"C:\\\xe9t\xe9\\font.ttf", ".ttf", true},  // other letters elsewhere in the path
        {"caf\xc9", "\xe9", true},                  // É and é: the locale decides
        {"cafe", "\xe9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ends, endsWithNoCase(c.text, c.ending)) << "«" << c.text << "» «" << c.ending << "»";
}
