// The program's one message routine, and its one message box.
#pragma once

// The kind of a message, in the low byte of the flags: one of these three, each the style of
// its box (MB_ICONINFORMATION | MB_OK, MB_ICONERROR | MB_OK, MB_ICONQUESTION | MB_YESNO).
enum {
    MSG_INFO = 0x40,
    MSG_ERROR = 0x10,
    MSG_ASK = 0x24,
    MSG_EXIT = 0x1000,  // after the box, end the run: it could not run (EXIT_FAILED)
    MESSAGE_CAPACITY = 2048,
    OWN_FORMAT_CAPACITY = 40,  // room for the longest of the program's own 8-bit formats
};

// The message of a log that cannot be opened, wherever the program finds that out.
inline constexpr char CANNOT_OPEN_LOG[] = "Can't open uninstal log file %s!";
// The message of a file that could not be read to its end.
inline constexpr char READ_FAILED[] = "Error reading file %s";

// Formats `format` with the arguments given (null ones are empty texts) and shows it with
// captionText, owned by dialogWindow. Returns MessageBoxW's result; only IDYES is consent.
// Unattended, no box is shown and the answer is IDNO.
int showMessage(unsigned flags, const wchar_t* format, const wchar_t* first = 0, const wchar_t* second = 0);
// The same with one of the program's own formats, kept as 8-bit text and widened here: each is
// checked against OWN_FORMAT_CAPACITY where it stands.
int showMessage(unsigned flags, const char* format, const wchar_t* first = 0, const wchar_t* second = 0);
// The message box of every message: `text` with captionText and `style`, owned by
// dialogWindow. In the unattended mode no box is shown and the answer is `unattendedAnswer`.
int showBox(const wchar_t* text, unsigned style, int unattendedAnswer);

// `format` with its "%s" filled from the `count` texts of `args` in turn (empty texts for null
// ones and once they are used up) and "%%" as "%", into `out` (`capacity` characters, at least one; a longer
// result is cut: it is shown text only). Formats come from the install log: nothing else in
// them takes an argument, so no format can read anything but the texts given. Any other "%"
// stays as written.
void formatText(wchar_t* out, unsigned capacity, const wchar_t* format, const wchar_t* const* args, int count);
// formatText into a buffer of MESSAGE_CAPACITY characters.
inline void formatMessage(wchar_t* out, const wchar_t* format, const wchar_t* const* args, int count)
{
    formatText(out, MESSAGE_CAPACITY, format, args, count);
}
