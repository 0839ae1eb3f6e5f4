// The test products report what they did by appending a line to the file that the environment
// variable UNINST_TEST_TRACE names (set by the test, inherited through the uninstaller).
#pragma once

#include <windows.h>

#include <string>

inline void appendToTrace(const std::string& line)
{
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("UNINST_TEST_TRACE", path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return;
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, 0);
    CloseHandle(file);
}
