// UTF-8 <-> UTF-16 for the tests: test data is written as UTF-8 (the source files are UTF-8),
// the program's texts are UTF-16.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

// The UTF-16 form of a UTF-8 text. Test data that is not UTF-8 is a mistake in the test.
inline std::wstring wide(const std::string& utf8)
{
    if (utf8.empty())
        return std::wstring();
    int count = static_cast<int>(utf8.size());
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), count, 0, 0);
    if (length <= 0) {
        ADD_FAILURE() << "test text is not UTF-8: «" << utf8 << "»";
        return std::wstring();
    }
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), count, &text[0], length);
    return text;
}

// The UTF-8 form of `length` UTF-16 units, for comparing and showing. A surrogate without its
// partner has no UTF-8 form: it shows as «\x{D800}», so it can still be told apart.
inline std::string narrow(const wchar_t* text, size_t length)
{
    std::string out;
    size_t run = 0;  // start of the units not yet converted
    auto flush = [&](size_t end) {
        if (end > run) {
            int count = static_cast<int>(end - run);
            int bytes = WideCharToMultiByte(CP_UTF8, 0, text + run, count, 0, 0, 0, 0);
            std::string part(static_cast<size_t>(bytes), '\0');
            WideCharToMultiByte(CP_UTF8, 0, text + run, count, &part[0], bytes, 0, 0);
            out += part;
        }
    };
    for (size_t i = 0; i < length; ++i) {
        unsigned unit = text[i];
        bool high = unit >= 0xd800 && unit < 0xdc00;
        bool low = unit >= 0xdc00 && unit < 0xe000;
        if (high && i + 1 < length && text[i + 1] >= 0xdc00 && text[i + 1] < 0xe000) {
            ++i;
            continue;
        }
        if (!high && !low)
            continue;
        flush(i);
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, "\\x{%04X}", unit);
        out += escaped;
        run = i + 1;
    }
    flush(length);
    return out;
}

inline std::string narrow(const wchar_t* text)
{
    return text ? narrow(text, std::wstring(text).size()) : std::string("(null)");
}

inline std::string narrow(const std::wstring& text)
{
    return narrow(text.data(), text.size());
}
