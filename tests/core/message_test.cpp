#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/message.h"

namespace {

const char SENTINEL = '\x5a';
const unsigned GUARD = 64;

// A message buffer with guard bytes after it, all filled with the sentinel.
struct Output {
    char bytes[MESSAGE_CAPACITY + GUARD];
    Output() { std::memset(bytes, SENTINEL, sizeof bytes); }
};

// formatMessage into a fresh buffer; checks that it is terminated inside the buffer and that
// nothing after it was written.
std::string format(const char* text, const char* const* args, int count)
{
    SCOPED_TRACE(std::string("format «") + text + "», " + std::to_string(count) + " argument(s)");
    Output out;
    formatMessage(out.bytes, text, args, count);
    const void* end = std::memchr(out.bytes, 0, MESSAGE_CAPACITY);
    EXPECT_TRUE(end != 0) << "no terminator in the buffer";
    for (unsigned i = MESSAGE_CAPACITY; i < sizeof out.bytes; ++i)
        EXPECT_EQ(SENTINEL, out.bytes[i]) << "byte " << i << " after the buffer was written";
    return end ? std::string(out.bytes) : std::string();
}

}  // namespace

TEST(FormatMessage, TextArguments)
{
    static const char* const two[] = {"C:\\App\\a.txt", "C:\\Temp"};
    struct Case { const char* format; int count; const char* result; } cases[] = {
        {"%s to %s", 2, "C:\\App\\a.txt to C:\\Temp"},
        {"Remove %s?", 1, "Remove C:\\App\\a.txt?"},
        {"100%%", 0, "100%"},
        {"%s%%%s", 2, "C:\\App\\a.txt%C:\\Temp"},
        {"plain", 0, "plain"},
        {"", 0, ""},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i)
        EXPECT_EQ(cases[i].result, format(cases[i].format, two, cases[i].count)) << "case " << i;
}

TEST(FormatMessage, ConversionsBeyondArgumentsReadNothingOfTheCaller)
{
    // The argument after the ones passed is a canary the format must never reach.
    static const char leak[] = "LEAK";
    static const char* const args[] = {"one", leak, leak, leak, leak};

    std::string text = format("%s %s %s %d", args, 1);
    EXPECT_EQ(std::string::npos, text.find("LEAK")) << "«" << text << "»";
    ASSERT_EQ(0u, text.find("one   ")) << "«" << text << "»";
    std::string number = text.substr(6);
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(std::string::npos, number.find_first_not_of("-0123456789")) << "«" << number << "»";
    EXPECT_NE(std::to_string(static_cast<int>(reinterpret_cast<std::intptr_t>(leak))), number);

    EXPECT_EQ("[|]", format("[%s|%S]", args, 0));
    EXPECT_EQ("one[]", format("%s[%s%s%s%s%s%s%s%s]", args, 1));
}

TEST(FormatMessage, LongFormatIsCut)
{
    // wvsprintfA writes at most 1024 bytes, its terminator included.
    std::string plain(MESSAGE_CAPACITY + 1000, 'x');
    EXPECT_EQ(std::string(1023, 'x'), format(plain.c_str(), 0, 0));

    static const char* const args[] = {"a"};
    std::string conversions;
    while (conversions.size() < MESSAGE_CAPACITY + 1000)
        conversions += "%s";
    EXPECT_EQ("a", format(conversions.c_str(), args, 1));
}
