// A library that the COM server needs and that is installed beside it, outside every search
// path: the server only loads when its own folder is searched for what it imports.
#include <windows.h>

#define BUILDING_SERVER_HELPER
#include "server_helper.h"

static void deleteTree(const char* path)
{
    RegDeleteTreeA(HKEY_CURRENT_USER, path);
    RegDeleteKeyA(HKEY_CURRENT_USER, path);
}

void forgetServer()
{
    deleteTree("Software\\Classes\\CLSID\\" TEST_SERVER_CLSID);
    char key[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("UNINST_TEST_SERVER_KEY", key, sizeof key);
    if (length > 0 && length < sizeof key)
        deleteTree(key);
}
