// M lines: «M<n>,FILE,SECTION,KEY». KEY is everything after the second comma; an empty KEY
// removes the whole section.
#include <windows.h>

#include "actions/handlers.h"
#include "common/file.h"
#include "common/report.h"
#include "common/text.h"

// The line's key, its section, its file as written and as the full path the profile calls get.
// Buffers for paths are not put on the stack (no frame may take a page, see CMakeLists.txt);
// lines are handled one at a time.
struct IniWork {
    wchar_t key[INI_KEY_CAPACITY];
    wchar_t section[INI_SECTION_CAPACITY];
    wchar_t lineFile[INI_PATH_CAPACITY];
    wchar_t fullPath[INI_PATH_CAPACITY];
};
static IniWork iniWork;

// removeIniEntry with the module's buffers as a parameter (OUTSIDE_IPA).
OUTSIDE_IPA IN_REGISTERS static void removeIniEntryWith(IniWork& work, const wchar_t* text)
{
    wchar_t* fullPath = work.fullPath;
    wchar_t* section = work.section;
    wchar_t* key = work.key;
    if (!getField(text, 0, work.lineFile, capacityOf(work.lineFile)) || !getField(text, 1, section, capacityOf(work.section)) ||
        !copyText(key, capacityOf(work.key), getFieldsFrom(text, 2)))
        return;
    // The file is found where the path points, a bare name in the current directory. The
    // profile calls take a bare name as one in the Windows directory: they get the full path of
    // the file that was found, so the entry goes from that file and no other is created.
    DWORD length = GetFullPathNameW(work.lineFile, capacityOf(work.fullPath), fullPath, 0);
    if (length == 0 || length >= capacityOf(work.fullPath) || !fileExists(fullPath))
        return;
    // The entry is not there afterwards, whether it was before or not: the calls do not say.
    reportRemoved();
    // A section whose last key has gone goes too, as does one whose line names no key.
    if (key[0]) {
        WritePrivateProfileStringW(section, key, 0, fullPath);
        // Only whether a key is left is read: a first name cut to fit still starts the list.
        wchar_t names[32];
        GetPrivateProfileStringW(section, 0, 0, names, capacityOf(names), fullPath);  // no default: empty
        if (names[0])
            return;
    }
    WritePrivateProfileStringW(section, 0, 0, fullPath);
}

void removeIniEntry(const wchar_t* text)
{
    removeIniEntryWith(iniWork, text);
}
