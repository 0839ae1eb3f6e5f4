// The literal loop: for every file of the list GetFileAttributesA, SetFileAttributesA to
// normal and DeleteFileA, as a plain uninstaller would; then the folders bottom-up, the keys
// and the INI entry.
#include "bench/work_list.h"

static bool removeFile(const char* path)
{
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
        return false;
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(path) != 0;
}

int main(int argc, char** argv)
{
    return runBaseline(argc, argv, removeFile);
}
