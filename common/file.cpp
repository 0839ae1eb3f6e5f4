#include "common/file.h"

#include "common/message.h"
#include "common/system.h"

HANDLE openFile(const char* path, unsigned* size)
{
    bool create = *size == 0;
    HANDLE file = CreateFileA(path, create ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                              create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    if (file != INVALID_HANDLE_VALUE)
        *size = GetFileSize(file, 0);
    return file;
}

static bool readAll(HANDLE file, void* buffer, unsigned count)
{
    DWORD got = 0;
    return ReadFile(file, buffer, count, &got, 0) && got == count;
}

bool readExact(HANDLE file, void* buffer, unsigned count, const char* path)
{
    if (readAll(file, buffer, count))
        return true;
    showMessage(MSG_ERROR, READ_FAILED, path);
    return false;
}

bool fileExists(const char* path)
{
    // The one attribute call the program imports: P lines need the extended form.
    WIN32_FILE_ATTRIBUTE_DATA found;
    return GetFileAttributesExA(path, GetFileExInfoStandard, &found) != 0;
}

ReadResult readWholeFile(const char* path, char** text, unsigned* size)
{
    unsigned fileSize = 1;
    HANDLE file = openFile(path, &fileSize);
    if (file == INVALID_HANDLE_VALUE)
        return READ_CANNOT_OPEN;
    // GetFileSize's failure value, or a file whose block size would wrap: not a log we can hold.
    char* block = fileSize == INVALID_FILE_SIZE ? 0 : static_cast<char*>(allocBlock(fileSize + 1));
    if (!block) {
        CloseHandle(file);
        return READ_CANNOT_OPEN;
    }
    DWORD got = 0;
    bool complete = ReadFile(file, block, fileSize, &got, 0) && got == fileSize;
    CloseHandle(file);
    *text = block;
    *size = got;
    return complete ? READ_OK : READ_SHORT;
}
