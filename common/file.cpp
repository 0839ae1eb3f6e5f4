#include "common/file.h"

#include "common/message.h"
#include "common/system.h"

HANDLE openFile(const wchar_t* path, unsigned* size)
{
    bool create = *size == 0;
    // No attributes: an existing file keeps its own, and a new one gets the default that
    // FILE_ATTRIBUTE_NORMAL stands for.
    HANDLE file = CreateFileW(systemPath(path), create ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                              create ? CREATE_ALWAYS : OPEN_EXISTING, 0, 0);
    if (file != INVALID_HANDLE_VALUE)
        *size = GetFileSize(file, 0);
    return file;
}

bool readExact(HANDLE file, OVERLAPPED* at, void* buffer, unsigned count, const wchar_t* path)
{
    DWORD got;  // read only after a read that succeeded
    if (ReadFile(file, buffer, count, &got, at) && got == count)
        return true;
    showMessage(MSG_ERROR, READ_FAILED, path);
    return false;
}

bool fileExists(const wchar_t* path)
{
    // The one attribute call the program imports: P lines need the extended form.
    WIN32_FILE_ATTRIBUTE_DATA found;
    return GetFileAttributesExW(systemPath(path), GetFileExInfoStandard, &found) != 0;
}

const wchar_t* systemPath(const wchar_t* path, wchar_t* buffer)
{
    // Below MAX_PATH less a file name's 12 characters every call takes the path as it is
    // (CreateDirectory's limit is the lowest). A path already in a \\?\ or \\.\ form is left.
    if (textLength(path) < MAX_PATH - 12)
        return path;
    // Its first three characters are not the terminator, then.
    unsigned prefixLength;  // of «\\?\UNC»
    if (path[1] == ':' && path[2] == '\\')
        prefixLength = 4;
    else if (path[0] == '\\' && path[1] == '\\' && path[2] != '?' && path[2] != '.') {
        prefixLength = 7;
        ++path;  // «\\server\share» becomes «\\?\UNC\server\share»
    } else
        return path;
    // The prefix always fits, and the path is copied over whatever of «UNC» it leaves out; the
    // path may not fit.
    widenAscii("\\\\?\\UNC", buffer);
    return copyText(buffer + prefixLength, EXTENDED_PATH_CAPACITY - prefixLength, path) ? buffer : path;
}

static wchar_t systemPathBuffer[EXTENDED_PATH_CAPACITY];

const wchar_t* systemPath(const wchar_t* path)
{
    return systemPath(path, systemPathBuffer);
}

ReadResult readWholeFile(const wchar_t* path, char** bytes, unsigned* size)
{
    unsigned fileSize = 1;
    HANDLE file = openFile(path, &fileSize);
    if (file == INVALID_HANDLE_VALUE)
        return READ_CANNOT_OPEN;
    // GetFileSize's failure value, or a file whose block size would wrap: not a log we can hold.
    char* block = fileSize == INVALID_FILE_SIZE ? 0 : static_cast<char*>(allocBlock(fileSize + 1));
    DWORD got;  // ReadFile sets it to zero before anything else, even when it fails
    bool complete = block && ReadFile(file, block, fileSize, &got, 0) && got == fileSize;
    CloseHandle(file);  // one close on either path
    if (!block)
        return READ_CANNOT_OPEN;
    *bytes = block;
    *size = got;
    return complete ? READ_OK : READ_SHORT;
}
