// Install logs built from text in memory, for the loader and runner tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/string_set.h"
#include "common/system.h"
#include "log/log.h"

// A log parsed the way readInstallLog does it, from `text` instead of a file; released with
// the object.
class ParsedLog {
public:
    explicit ParsedLog(const std::string& text)
    {
        created = createSet(&seen);
        EXPECT_TRUE(created) << "createSet";
        log.size = static_cast<unsigned>(text.size());
        log.text = static_cast<char*>(allocBlock(log.size + 1));
        EXPECT_TRUE(log.text != 0) << "allocBlock of " << log.size + 1;
        if (!created || !log.text)
            return;
        std::memcpy(log.text, text.data(), text.size());
        log.seenLines = &seen;
        parsed = parseInstallLog(&log);
        EXPECT_TRUE(parsed) << "parseInstallLog";
    }
    ~ParsedLog()
    {
        releaseInstallLog(&log);
        if (created)
            releaseSet(&seen);
    }
    ParsedLog(const ParsedLog&) = delete;
    ParsedLog& operator=(const ParsedLog&) = delete;

    // The sorted records as "KEY TEXT", record text with its letter.
    std::vector<std::string> records() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < log.actionList->count; ++i) {
            const ActionRecord& r = log.actionList->records[i];
            out.push_back(std::to_string(r.key) + " " + r.text);
        }
        return out;
    }
    // The string entries in table order as "ID=TEXT".
    std::vector<std::string> strings() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < log.stringTable->count; ++i) {
            const StringEntry& e = log.stringTable->entries[i];
            out.push_back(std::to_string(e.id) + "=" + e.text);
        }
        return out;
    }

    bool created = false;
    bool parsed = false;
    InstallLog log = {};
    SortedStringSet seen = {};
};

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
