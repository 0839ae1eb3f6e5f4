#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/message.h"
#include "tests/core/wide.h"

namespace {

const wchar_t SENTINEL = 0x5a5a;
const unsigned GUARD = 64;

// A message buffer with guard units after it, all filled with the sentinel.
struct Output {
    wchar_t units[MESSAGE_CAPACITY + GUARD];
    Output() { std::fill(units, units + MESSAGE_CAPACITY + GUARD, SENTINEL); }
};

// formatMessage into a fresh buffer; checks that it is terminated inside the buffer and that
// nothing after it was written.
std::wstring format(const std::wstring& text, const wchar_t* const* args, int count)
{
    SCOPED_TRACE("format «" + narrow(text.substr(0, 80)) + "», " + std::to_string(count) + " argument(s)");
    Output out;
    formatMessage(out.units, text.c_str(), args, count);
    const wchar_t* end = std::find(out.units, out.units + MESSAGE_CAPACITY, L'\0');
    EXPECT_TRUE(end != out.units + MESSAGE_CAPACITY) << "no terminator in the buffer";
    for (unsigned i = MESSAGE_CAPACITY; i < MESSAGE_CAPACITY + GUARD; ++i)
        EXPECT_EQ(SENTINEL, out.units[i]) << "unit " << i << " after the buffer was written";
    return end != out.units + MESSAGE_CAPACITY ? std::wstring(out.units) : std::wstring();
}

// The format repeated until it is `length` characters or more.
std::wstring repeated(const std::wstring& part, size_t length)
{
    std::wstring text;
    while (text.size() < length)
        text += part;
    return text;
}

}  // namespace

TEST(MessageFormat, TextArguments)
{
    static const wchar_t* const two[] = {L"C:\\App\\a.txt", L"C:\\Temp"};
    struct Case { const wchar_t* format; int count; const wchar_t* result; } cases[] = {
        {L"%s to %s", 2, L"C:\\App\\a.txt to C:\\Temp"},
        {L"Remove %s?", 1, L"Remove C:\\App\\a.txt?"},
        {L"100%%", 0, L"100%"},
        {L"%s%%%s", 2, L"C:\\App\\a.txt%C:\\Temp"},
        {L"%ss", 1, L"C:\\App\\a.txts"},
        {L"plain", 0, L"plain"},
        {L"", 0, L""},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i)
        EXPECT_EQ(cases[i].result, format(cases[i].format, two, cases[i].count)) << "case " << i;

    // Texts in every script go through whole, characters outside the Basic Multilingual
    // Plane included.
    static const wchar_t* const others[] = {L"C:\\Программы\\Łódź\\\xD840\xDC00.txt", L"日本語"};
    EXPECT_EQ(std::wstring(L"Удалить C:\\Программы\\Łódź\\\xD840\xDC00.txt (日本語)?"),
              format(L"Удалить %s (%s)?", others, 2));
}

TEST(MessageFormat, OnlyPercentSTakesAnArgument)
{
    // Every other conversion is copied as written and takes no argument: the "%s" after it
    // still gets the first text.
    static const wchar_t* const args[] = {L"first", L"second"};
    struct Case { const wchar_t* format; int count; const wchar_t* result; } cases[] = {
        {L"%d|%s", 2, L"%d|first"},
        {L"%ls|%s", 2, L"%ls|first"},
        {L"%S|%s", 2, L"%S|first"},
        {L"%-5s|%s", 2, L"%-5s|first"},
        {L"%x%s%X", 2, L"%xfirst%X"},
        {L"%n%p%c%hs%ws%s", 2, L"%n%p%c%hs%wsfirst"},
        {L"%5%|%s", 2, L"%5%|first"},
        {L"%", 2, L"%"},                      // a lone "%" at the end
        {L"50%", 0, L"50%"},
        {L"%s %", 2, L"first %"},
        {L"%%s|%s", 2, L"%s|first"},          // "%%" is "%"; the "s" after it is plain text
        {L"%%%s", 2, L"%first"},
        {L"%%%%", 0, L"%%"},
        {L"%%%", 0, L"%%"},
        {L"%\xE9%s", 2, L"%\xE9" L"first"},   // a character after "%" that is no conversion
        {L"%\xD840\xDC00%s", 2, L"%\xD840\xDC00" L"first"},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i)
        EXPECT_EQ(cases[i].result, format(cases[i].format, args, cases[i].count))
            << "case " << i << " «" << narrow(cases[i].format) << "»";
}

TEST(MessageFormat, ConversionsBeyondArgumentsReadNothingOfTheCaller)
{
    // The texts after the ones passed are canaries the format must never reach.
    static const wchar_t* const args[] = {L"one", L"LEAK", L"LEAK", L"LEAK", L"LEAK"};
    struct Case { const wchar_t* format; int count; const wchar_t* result; } cases[] = {
        {L"%s %s %s", 1, L"one  "},
        {L"%s %s %s %d", 1, L"one   %d"},
        {L"[%s|%S]", 0, L"[|%S]"},
        {L"%s[%s%s%s%s%s%s%s%s]", 1, L"one[]"},
        {L"%s%s", 0, L""},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i)
        EXPECT_EQ(cases[i].result, format(cases[i].format, args, cases[i].count))
            << "case " << i << " «" << narrow(cases[i].format) << "»";

    // No arguments at all: the list is not looked at.
    EXPECT_EQ(std::wstring(L"[]"), format(L"[%s]", 0, 0));

    // A null text is an empty one (showMessage passes both of its texts, either may be null);
    // the next "%s" still takes the next text.
    static const wchar_t* const withNulls[] = {0, L"two", 0, L"LEAK"};
    EXPECT_EQ(std::wstring(L"[|two||]"), format(L"[%s|%s|%s|%s]", withNulls, 3));
}

TEST(MessageFormat, LongResultIsCut)
{
    // MESSAGE_CAPACITY characters, the terminator included.
    const size_t most = MESSAGE_CAPACITY - 1;
    struct Case { const char* what; std::wstring format; std::wstring result; } cases[] = {
        {"plain text, much too long", std::wstring(MESSAGE_CAPACITY + 1000, L'x'), std::wstring(most, L'x')},
        {"plain text that fits exactly", std::wstring(most, L'x'), std::wstring(most, L'x')},
        {"plain text one too long", std::wstring(MESSAGE_CAPACITY, L'x'), std::wstring(most, L'x')},
        {"\"%%\" is one character", repeated(L"%%", 2 * MESSAGE_CAPACITY), std::wstring(most, L'%')},
        {"other conversions count as written", repeated(L"%d", MESSAGE_CAPACITY),
         repeated(L"%d", MESSAGE_CAPACITY).substr(0, most)},
        {"conversions beyond the argument add nothing", repeated(L"%s", MESSAGE_CAPACITY + 1000), L"a"},
        {"text after many empty conversions", repeated(L"%s", 2 * MESSAGE_CAPACITY) + L"end", L"aend"},
    };
    static const wchar_t* const args[] = {L"a"};
    for (const Case& c : cases)
        EXPECT_EQ(c.result, format(c.format, args, 1)) << c.what;

    // An argument is cut as well, at the same place.
    std::wstring longText(MESSAGE_CAPACITY + 10, L'y');
    const wchar_t* const longArgs[] = {longText.c_str()};
    EXPECT_EQ(std::wstring(most, L'y'), format(L"%s", longArgs, 1));
    EXPECT_EQ(L"ab" + std::wstring(most - 2, L'y'), format(L"ab%s", longArgs, 1));
    std::wstring fits(most - 2, L'z');
    const wchar_t* const fitsArgs[] = {fits.c_str()};
    EXPECT_EQ(L"ab" + fits, format(L"ab%s", fitsArgs, 1)) << "fits exactly";
    EXPECT_EQ(L"ab" + fits, format(L"ab%sc", fitsArgs, 1)) << "one too long";
}
