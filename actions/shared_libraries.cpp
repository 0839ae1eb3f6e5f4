// K lines: «K<n>,PATH», PATH exactly as it names the file's value under
// HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs.
#include <windows.h>

#include "actions/handlers.h"
#include "common/report.h"
#include "common/state.h"
#include "common/text.h"

// The counts' key, and the line's path as written: the name of the count's value, which must
// match what the installer registered. Not on the stack (no frame may take a page, see
// CMakeLists.txt).
struct SharedLibraryWork {
    // The counts' key is the uninstall key's sibling: its path is made from that one's, which
    // the image holds already, with the last name replaced by one a character longer.
    wchar_t countsKey[UNINSTALL_KEY_CAPACITY + 1];
    wchar_t sharedPath[SHARED_PATH_CAPACITY];
};
static SharedLibraryWork sharedLibraryWork;

// releaseSharedLibrary with the module's buffers as a parameter (OUTSIDE_IPA).
OUTSIDE_IPA IN_REGISTERS static void releaseSharedLibraryWith(SharedLibraryWork& work, const wchar_t* text)
{
    wchar_t* sharedPath = work.sharedPath;
    // The file it offers is the path as Windows reads it; a path that reads as no file does nothing.
    const wchar_t* offered;
    if (!getField(text, 0, sharedPath, SHARED_PATH_CAPACITY) || !(offered = readPath(sharedPath)))
        return;
    wchar_t* keyPath = work.countsKey;
    widenAscii(UNINSTALL_KEY_8BIT, keyPath);
    widenAscii("SharedDLLs", keyPath + (lastComponent(keyPath) - keyPath));
    HKEY key;
    // Opened for what is done with the count: read it, then set or delete it.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    // A count is a number of up to 4 bytes. Zeroed first, a shorter value reads as the number
    // its bytes make; a text, or anything larger, is not a count and stays as it is.
    LONG count = 0;
    DWORD type;  // read only when the call succeeded, which sets it
    DWORD size = sizeof count;
    // RegGetValueW (imported already) with no type restriction reads as RegQueryValueExW does;
    // restricted to RRF_RT_DWORD it would refuse a binary value shorter than four bytes.
    if (RegGetValueW(key, 0, sharedPath, RRF_RT_ANY, &type, &count, &size) == ERROR_SUCCESS &&
        (type == REG_DWORD || type == REG_BINARY)) {
        if (count <= 1) {
            // The last reference (or a count already at or below zero, which must not wrap to
            // 4294967295): the value goes, and the file is offered to the user, never deleted
            // unasked; later P and U lines leave it alone.
            RegDeleteValueW(key, sharedPath);
            reportRemoved();
            listRemaining(offered);
            markHandled(offered);
        } else {
            --count;
            reportOutcome(ACTION_COUNTED, static_cast<unsigned long>(count));
            RegSetValueExW(key, sharedPath, 0, type, reinterpret_cast<BYTE*>(&count), sizeof count);
        }
    }
    RegCloseKey(key);
}

void releaseSharedLibrary(const wchar_t* text)
{
    releaseSharedLibraryWith(sharedLibraryWork, text);
}
