// J lines: «J<n>,ROOT,KEY,VALUE». ROOT 0 HKCR, 1 HKCU, 2 HKLM, 3 HKU; an empty VALUE deletes the
// key with everything below it, "default" the key's unnamed value.
#include "actions/handlers.h"
#include "common/file.h"
#include "common/message.h"
#include "common/state.h"
#include "common/system.h"
#include "common/text.h"

enum { SUBKEY_NAME_CAPACITY = 128 };

static HKEY rootKey(int root)
{
    switch (root) {
    case 0: return HKEY_CLASSES_ROOT;
    case 1: return HKEY_CURRENT_USER;
    case 2: return HKEY_LOCAL_MACHINE;
    case 3: return HKEY_USERS;
    default: return 0;
    }
}

// The registry takes «...\Uninstall\» for «...\Uninstall»: trailing backslashes do not make
// another key, so they do not get past the protection either.
static bool isProtectedKey(const wchar_t* path)
{
    unsigned length = textLength(path);
    while (length && path[length - 1] == '\\')
        --length;
    unsigned protectedLength = capacityOf(UNINSTALL_KEY) - 1;
    return length == protectedLength &&
           compareNoCase(path, static_cast<int>(length), UNINSTALL_KEY, static_cast<int>(protectedLength)) ==
               COMPARE_EQUAL;
}

long deleteKeyTree(void* rootHandle, const wchar_t* path)
{
    HKEY root = static_cast<HKEY>(rootHandle);
    if (!path[0] || isProtectedKey(path))
        return ERROR_SUCCESS;
    HKEY key;
    if (RegOpenKeyExW(root, path, 0, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &key) == ERROR_SUCCESS) {
        DWORD index = 0;
        for (;;) {
            wchar_t name[SUBKEY_NAME_CAPACITY];
            DWORD nameLength = capacityOf(name);
            if (RegEnumKeyExW(key, index, name, &nameLength, 0, 0, 0, 0) != ERROR_SUCCESS)
                break;
            wchar_t child[KEY_PATH_CAPACITY];
            bool fits = joinPath(child, capacityOf(child), path, name);
            // A child that stays (no access, the protected key, a path too long to name it)
            // keeps its place, so the walk moves on to the next one.
            if (!fits || deleteKeyTree(root, child) != ERROR_SUCCESS || isProtectedKey(child))
                ++index;
        }
        RegCloseKey(key);
    }
    return RegDeleteKeyW(root, path);
}

void removeRegistryEntry(const wchar_t* text)
{
    HKEY root = rootKey(numberField(text, 0) & 0xff);
    wchar_t path[KEY_PATH_CAPACITY];
    wchar_t value[VALUE_NAME_CAPACITY];
    if (!root || !getField(text, 1, path, capacityOf(path)) || !getField(text, 2, value, capacityOf(value)))
        return;
    if (!value[0]) {
        deleteKeyTree(root, path);
        return;
    }
    HKEY key;
    if (RegOpenKeyExW(root, path, 0, KEY_WRITE, &key) != ERROR_SUCCESS)
        return;
    if (equalsNoCase(value, L"default"))
        value[0] = 0;  // the key's unnamed value
    RegDeleteValueW(key, value);
    RegCloseKey(key);
}

static void removeUninstallEntry(wchar_t* line, void*)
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
    if (!startsWithNoCase(path, UNINSTALL_KEY) || textLength(path) >= UNINSTALL_PASS_CAPACITY)
        return;
    // The whole key goes, whatever value the line names. The text is this pass's own copy of
    // the log: the key is cut out of it in place.
    wchar_t* lastComma = 0;
    for (wchar_t* p = path; *p; ++p) {
        if (*p == ',')
            lastComma = p;
    }
    if (!lastComma)
        return;
    *lastComma = 0;
    deleteKeyTree(record[1] == '1' ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, path);
}

void removeUninstallEntries()
{
    wchar_t* text = 0;
    unsigned size = 0;
    reportLogRead(readLogText(logPath, &text, &size));
    forEachLine(text, size, removeUninstallEntry, 0);
    freeBlock(text);
}
