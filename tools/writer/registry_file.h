// Registry exports as regedit writes them: "REGEDIT4" (ANSI) and "Windows Registry Editor
// Version 5.00" (UTF-16 or UTF-8). Only what the log needs is kept: which keys, and the names
// of their values; the data is read past.
#pragma once

#include <string>
#include <vector>

struct RegistryValue {
    std::string name;  // UTF-8, unescaped; empty for the unnamed value (@)
    bool unnamed;
    int line;
};

struct RegistryKey {
    std::string rootName;  // as the log's roots are named: HKEY_LOCAL_MACHINE, ...
    int logRoot;           // the J line's ROOT (0 to 3), or -1 when the log has none for it
    std::string path;      // below the root, without leading or trailing backslashes
    std::vector<RegistryValue> values;
    int line;
};

struct RegistryFile {
    std::vector<RegistryKey> keys;  // in the file's order; a key listed twice is listed once
};

// The root named by HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS (or
// HKCR, HKCU, HKLM, HKU), any case: the J line's ROOT 0 to 3, with *canonical set to the long
// name. Other HKEY_ names give -1 with their long name; anything else -2.
int registryRoot(const std::string& name, std::string* canonical);

// Splits "HKEY_...\path" into root and path; false (with a reason) for a malformed key.
bool splitRegistryKey(const std::string& text, RegistryKey* key, std::string* reason);

// Reads an export. `ansiCodePage` decodes a REGEDIT4 file without a byte-order mark. Problems
// are added as "LINE: reason"; the result is good only when none were added.
bool readRegistryFile(const std::string& bytes, int ansiCodePage, RegistryFile* file,
                      std::vector<std::string>* problems);
