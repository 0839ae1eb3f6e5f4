// Files: opening, exact reads, existence, and reading a whole file into one block.
#pragma once

#include <windows.h>

// A non-zero *size opens an existing file for reading; zero creates or truncates it for
// reading and writing. On success *size receives the file's size.
HANDLE openFile(const char* path, unsigned* size);
// Reads `count` bytes; a failed or short read shows "Error reading file %s". True when all
// bytes came.
bool readExact(HANDLE file, void* buffer, unsigned count, const char* path);
// Files and directories both count.
bool fileExists(const char* path);

enum ReadResult { READ_OK, READ_SHORT, READ_CANNOT_OPEN };
// The whole file in a zero-filled block of its size plus one byte (release with freeBlock).
// A short read keeps what was read. Shows no message: callers report in their own way.
ReadResult readWholeFile(const char* path, char** text, unsigned* size);
