// How the uninstaller reads a line's text, and which Windows paths and names a line may hold.
// The writer builds every line from fields and then reads it back by these rules: a line that
// would not read back as written is refused, never written.
#pragma once

#include <string>
#include <vector>

enum {
    LONGEST_PATH = 511,         // P, U, K paths, the INI file and section, a registry key
    LONGEST_VALUE_NAME = 127,   // a J line's VALUE
    LONGEST_INI_KEY = 255,      // an M line's KEY
    LONGEST_SUBKEY_NAME = 127,  // one name in a key that goes as a tree: a longer one ends the walk
    LONGEST_TITLE = 127,        // the title, and the caption (string 48, a blank, the title)
    LONGEST_FIRST_STAGE_ENTRY = 199,  // what follows ROOT in the uninstall entry's J line
};

// The fields of a line's text: runs between commas outside double quotes, quotes kept.
std::vector<std::string> splitFields(const std::string& text);
// Where field n starts, as the uninstaller finds "the rest from field n"; npos when the text
// has fewer fields.
size_t fieldStart(const std::string& text, int n);
// The fields joined with commas read back as exactly these fields, no more and no fewer.
bool readsBack(const std::vector<std::string>& fields);

// A name of a file, folder or path part as Windows takes it; false with the reason.
bool checkWindowsName(const std::string& name, std::string* reason);
// A full Windows path ("C:\..." or "\\server\share\..."), with '/' taken as '\', repeated
// backslashes and a trailing one dropped, every name checked. False with the reason.
bool normaliseWindowsPath(const std::string& path, std::string* normal, std::string* reason);
// The path is a drive's root or a share's.
bool isRootPath(const std::string& normalPath);
