// Files: opening, exact reads, existence, and reading a whole file into one block.
#pragma once

#include <windows.h>

#include "common/text.h"

// A non-zero *size opens an existing file for reading; zero creates or truncates it for
// reading and writing. On success *size receives the file's size.
HANDLE openFile(const wchar_t* path, unsigned* size);
// Reads `count` bytes from the offset in `at` (a handle opened for synchronous use: the call
// returns once the bytes are read); a failed or short read shows "Error reading file %s". True
// when all bytes came.
bool readExact(HANDLE file, OVERLAPPED* at, void* buffer, unsigned count, const wchar_t* path);
// Files and directories both count.
bool fileExists(const wchar_t* path);

// Windows takes a path of MAX_PATH characters or more only in its extended form: such a fully
// qualified path is written into `buffer` as «\\?\X:\...» or «\\?\UNC\server\share\...» and
// that is returned; any other path is returned as it is.
enum { EXTENDED_PATH_CAPACITY = PATH_CAPACITY + 8 };
const wchar_t* systemPath(const wchar_t* path, wchar_t* buffer);
// systemPath into the program's one buffer for it, for a path handed straight to a system
// call: the next call overwrites it.
const wchar_t* systemPath(const wchar_t* path);

enum ReadResult { READ_OK, READ_SHORT, READ_CANNOT_OPEN };
// The whole file in a zero-filled block of its size plus one byte (release with freeBlock).
// A short read keeps what was read. Shows no message: callers report in their own way.
ReadResult readWholeFile(const wchar_t* path, char** bytes, unsigned* size);
