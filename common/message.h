// The program's one message routine: every box but those of running-application checks.
#pragma once

enum {
    MSG_INFO = 0,
    MSG_ERROR = 1,
    MSG_ASK = 2,
    MSG_EXIT = 0x1000,  // after the box, end the process (exit code 0)
    MESSAGE_CAPACITY = 2048,
};

// The message of a log that cannot be opened, wherever the program finds that out.
inline constexpr char CANNOT_OPEN_LOG[] = "Can't open uninstal log file %s!";
// The message of a file that could not be read to its end.
inline constexpr char READ_FAILED[] = "Error reading file %s";

// Formats `format` with the arguments given (null ones are not arguments) and shows it with
// captionText, owned by dialogWindow. Returns MessageBoxA's result; only IDYES is consent.
int showMessage(unsigned flags, const char* format, const char* first = 0, const char* second = 0);

// wvsprintfA of `format` with `count` text arguments into `out` (MESSAGE_CAPACITY bytes).
// Formats come from the install log: conversions beyond the arguments given read empty
// texts, never whatever lies beyond the arguments.
void formatMessage(char* out, const char* format, const char* const* args, int count);
