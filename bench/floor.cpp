// The floor: the least a remover that knows the file list must do. One DeleteFileA per file;
// only a file that refuses (read-only: access denied) gets its attributes cleared and a second
// try. Then the folders bottom-up, the keys and the INI entry.
#include "bench/work_list.h"

static bool removeFile(const char* path)
{
    if (DeleteFileA(path))
        return true;
    if (GetLastError() != ERROR_ACCESS_DENIED)
        return false;
    return SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL) && DeleteFileA(path);
}

int main(int argc, char** argv)
{
    return runBaseline(argc, argv, removeFile);
}
