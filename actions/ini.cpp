// M lines: «M<n>,FILE,SECTION,KEY». KEY is everything after the second comma; an empty KEY
// removes the whole section.
#include <windows.h>

#include "actions/handlers.h"
#include "common/file.h"
#include "common/text.h"

enum { INI_PATH_CAPACITY = 512, INI_SECTION_CAPACITY = 512, INI_KEY_CAPACITY = 256 };

void removeIniEntry(const char* text)
{
    char file[INI_PATH_CAPACITY];
    char section[INI_SECTION_CAPACITY];
    char key[INI_KEY_CAPACITY];
    if (!getField(text, 0, file, sizeof file) || !getField(text, 1, section, sizeof section) ||
        !copyText(key, sizeof key, getFieldsFrom(text, 2)))
        return;
    // The file is found where the path points, a bare name in the current directory. The
    // profile calls take a bare name as one in the Windows directory: they get the full path of
    // the file that was found, so the entry goes from that file and no other is created.
    char fullPath[INI_PATH_CAPACITY];
    DWORD length = GetFullPathNameA(file, sizeof fullPath, fullPath, 0);
    if (length == 0 || length >= sizeof fullPath || !fileExists(fullPath))
        return;
    WritePrivateProfileStringA(section, key[0] ? key : 0, 0, fullPath);
    if (!key[0])
        return;
    // A section whose last key has gone goes too.
    char names[200];
    GetPrivateProfileStringA(section, 0, "", names, sizeof names, fullPath);
    if (!names[0])
        WritePrivateProfileStringA(section, 0, 0, fullPath);
}
