// J lines: «J<n>,ROOT,KEY,VALUE». ROOT 0 HKCR, 1 HKCU, 2 HKLM, 3 HKU; an empty VALUE deletes the
// key with everything below it, "default" the key's unnamed value.
#include "actions/handlers.h"
#include "common/file.h"
#include "common/message.h"
#include "common/path_rules.h"
#include "common/report.h"
#include "common/state.h"
#include "common/system.h"
#include "common/text.h"

enum { SUBKEY_NAME_CAPACITY = 128 };

static HKEY rootKey(int root)
{
    switch (root) {
    case ROOT_CLASSES: return HKEY_CLASSES_ROOT;
    case ROOT_CURRENT_USER: return HKEY_CURRENT_USER;
    case ROOT_LOCAL_MACHINE: return HKEY_LOCAL_MACHINE;
    case ROOT_USERS: return HKEY_USERS;
    default: return 0;
    }
}

// Deletes the key with everything below it. Callers have judged the key by isProtectedKey:
// whatever holds a protected key is protected itself, so no key below this one is.
static long deleteKeyTree(HKEY root, const wchar_t* path)
{
    HKEY key;
    if (RegOpenKeyExW(root, path, 0, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &key) == ERROR_SUCCESS) {
        DWORD index = 0;
        for (;;) {
            wchar_t name[SUBKEY_NAME_CAPACITY];
            DWORD nameLength = capacityOf(name);
            if (RegEnumKeyExW(key, index, name, &nameLength, 0, 0, 0, 0) != ERROR_SUCCESS)
                break;
            wchar_t child[KEY_PATH_CAPACITY];
            // A child that stays (no access, a path too long to name it) keeps its place, so
            // the walk moves on to the next one.
            if (!joinPath(child, capacityOf(child), path, name) || deleteKeyTree(root, child) != ERROR_SUCCESS)
                ++index;
        }
        RegCloseKey(key);
    }
    return RegDeleteKeyW(root, path);
}

// A key path of up to KEY_PATH_CAPACITY characters, read in place as the registry reads it
// (never longer than written), deleted with everything below it unless it belongs to everyone.
static void deleteOwnKeyTree(int root, wchar_t* path)
{
    normaliseKeyPath(path, path, KEY_PATH_CAPACITY);
    if (!isProtectedKey(root, path))
        reportError(deleteKeyTree(rootKey(root), path), path);
}

// The line's value and key, in the module rather than the frame: one register reaches both.
struct RegistryWork {
    wchar_t value[VALUE_NAME_CAPACITY];
    wchar_t path[KEY_PATH_CAPACITY];
};
static RegistryWork registryWork;

// removeRegistryEntry with the module's buffer as a parameter (OUTSIDE_IPA); with its arguments
// on the stack (no IN_REGISTERS) its code is the smaller.
OUTSIDE_IPA static void removeRegistryEntryWith(RegistryWork& work, const wchar_t* text)
{
    int rootNumber = numberField(text, 0) & 0xff;
    HKEY root = rootKey(rootNumber);
    wchar_t* path = work.path;
    wchar_t* value = work.value;
    if (!root || !getField(text, 1, path, capacityOf(work.path)) || !getField(text, 2, value, capacityOf(work.value)))
        return;
    // The key as the registry reads it, for a value as for the whole key.
    normaliseKeyPath(path, path, KEY_PATH_CAPACITY);
    if (!value[0]) {
        deleteOwnKeyTree(rootNumber, path);
        return;
    }
    // Values go wherever they are, also in a key that belongs to everyone.
    HKEY key;
    long error = RegOpenKeyExW(root, path, 0, KEY_SET_VALUE, &key);  // all a deletion needs
    if (error == ERROR_SUCCESS) {
        if (equalsNoCase(value, L"default"))
            value[0] = 0;  // the key's unnamed value
        error = RegDeleteValueW(key, value);
        RegCloseKey(key);
    }
    reportError(error, value);
}

void removeRegistryEntry(const wchar_t* text)
{
    removeRegistryEntryWith(registryWork, text);
}

// `uninstallKey`: the key's path, read once for the whole pass.
static void removeUninstallEntry(wchar_t* line, void* uninstallKey)
{
    if (!isHeaderLine(line))
        return;
    int number;
    wchar_t* record = rewriteHeader(line, &number);
    // «J<n>,ROOT,KEY,VALUE» as record text «JROOT,KEY,VALUE»: the key starts at its fourth
    // character when the root is one digit.
    if (record[0] != 'J' || !record[1] || !record[2])
        return;
    wchar_t* path = record + 3;
    if (!startsWithNoCase(path, static_cast<const wchar_t*>(uninstallKey)))
        return;
    // The whole key goes, whatever value the line names. The text is this pass's own copy of
    // the log: the key is cut out of it in place.
    wchar_t* lastComma = 0;
    wchar_t* end = path;
    for (; *end; ++end) {
        if (*end == ',')
            lastComma = end;
    }
    if (end >= path + UNINSTALL_PASS_CAPACITY || !lastComma)
        return;
    *lastComma = 0;
    deleteOwnKeyTree(record[1] == '1' ? ROOT_CURRENT_USER : ROOT_LOCAL_MACHINE, path);
}

void removeUninstallEntries()
{
    wchar_t* text = 0;
    unsigned size = 0;
    reportLogRead(readLogText(logPath, &text, &size));
    wchar_t uninstallKey[UNINSTALL_KEY_CAPACITY];
    widenAscii(UNINSTALL_KEY_8BIT, uninstallKey);
    forEachLine(text, size, removeUninstallEntry, uninstallKey);
    freeBlock(text);
}
