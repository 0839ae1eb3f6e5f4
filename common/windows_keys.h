// Keys of Windows the program names in more than one place.
#pragma once

// The uninstall entries' key. J lines never delete it, only what lies below it; the first stage
// removes the entries below it that a J line names; the protected folders read CurrentVersion,
// its parent. One text in two forms: the uninstaller holds the 8-bit one, half the bytes, and
// widens it (widenAscii); the log checker compares with the UTF-16 one.
#define UNINSTALL_KEY_TEXT "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
static const wchar_t UNINSTALL_KEY[] = L"" UNINSTALL_KEY_TEXT;
static const char UNINSTALL_KEY_8BIT[] = UNINSTALL_KEY_TEXT;
enum { UNINSTALL_KEY_CAPACITY = sizeof UNINSTALL_KEY_8BIT };
