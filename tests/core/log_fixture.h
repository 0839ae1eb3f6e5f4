// Install logs built from text in memory, for the loader and runner tests.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "common/string_set.h"
#include "common/system.h"
#include "log/log.h"
#include "tests/core/wide.h"

// A log loaded the way readInstallLog does it, from the log's bytes in `bytes` instead of a
// file: its encoding detected, decoded, parsed. Released with the object.
class ParsedLog {
public:
    explicit ParsedLog(const std::string& bytes)
    {
        created = createSet(&seen);
        EXPECT_TRUE(created) << "createSet";
        if (!created)
            return;
        log.seenLines = &seen;
        parsed = loadLogBytes(&log, bytes.data(), static_cast<unsigned>(bytes.size()));
        EXPECT_TRUE(parsed) << "loadLogBytes of " << bytes.size() << " bytes";
    }
    ~ParsedLog()
    {
        releaseInstallLog(&log);
        if (created)
            releaseSet(&seen);
    }
    ParsedLog(const ParsedLog&) = delete;
    ParsedLog& operator=(const ParsedLog&) = delete;

    // The sorted records as "KEY TEXT", record text with its letter, in UTF-8.
    std::vector<std::string> records() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < log.actionList->count; ++i) {
            const ActionRecord& r = log.actionList->records[i];
            out.push_back(std::to_string(r.key) + " " + narrow(r.text));
        }
        return out;
    }
    // The string entries in table order as "ID=TEXT", in UTF-8.
    std::vector<std::string> strings() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < log.stringTable->count; ++i) {
            const StringEntry& e = log.stringTable->entries[i];
            out.push_back(std::to_string(e.id) + "=" + narrow(e.text));
        }
        return out;
    }

    bool created = false;
    bool parsed = false;
    InstallLog log = {};
    SortedStringSet seen = {};
};

// The bytes of a log written as UTF-8, with its byte-order mark.
inline std::string utf8Log(const std::string& text)
{
    return "\xEF\xBB\xBF" + text;
}

// The bytes of a log written as UTF-16LE, with its byte-order mark: `units` as they are, so a
// test can put in a surrogate without its partner.
inline std::string utf16LogUnits(const std::wstring& units)
{
    std::string bytes = "\xFF\xFE";
    for (wchar_t unit : units) {
        bytes += static_cast<char>(unit & 0xff);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// The same for text written as UTF-8.
inline std::string utf16Log(const std::string& text)
{
    return utf16LogUnits(wide(text));
}

// The bytes of a log written in the ANSI code page, no byte-order mark (the ANSI code page is
// 1252 in the tests' Wine prefix). Every character must have a byte there.
inline std::string ansiLog(const std::string& text)
{
    std::wstring units = wide(text);
    if (units.empty())
        return std::string();
    int count = static_cast<int>(units.size());
    BOOL usedDefault = FALSE;
    int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, units.data(), count, 0, 0, 0, &usedDefault);
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, units.data(), count, &bytes[0], size, 0, &usedDefault);
    EXPECT_TRUE(size > 0 && !usedDefault) << "«" << text << "» has no form in code page " << GetACP();
    return bytes;
}

// The documented sample log, carriage return and line feed after every line.
inline std::string workedExampleLog()
{
    static const char* const lines[] = {
        "[Uninstall]",
        "A10,Sample Product",
        "E1001,\"C:\\App\\ask.exe\"",
        "B0,2,Sample,Please close Sample,3",
        "D0,C:\\App\\ext.dll,DllUnregisterServer",
        "E0,C:\\App\\tidy.exe",
        "J0,2,Software\\Sample,",
        "J0,2,Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sample,",
        "K0,C:\\Windows\\System32\\samp.dll",
        "P0,C:\\App\\readme.txt,0",
        "P0,C:\\App\\app.exe,0",
        "U0,C:\\App,1",
        "P0,c:\\app\\README.TXT,0",
    };
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + "\r\n";
    return text;
}
