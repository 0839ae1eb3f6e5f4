#include "common/message.h"

#include <windows.h>

#include "common/state.h"
#include "common/text.h"

// Every conversion of wvsprintfA is at least two characters long ("%s") and takes at most
// two argument slots ("%I64d" is five), so a format never takes more slots than it has
// characters. The slots past the caller's arguments point at zeros: an empty text, and a zero
// for a wide text too.
static const char noText[4] = {0, 0, 0, 0};

void formatMessage(char* out, const char* format, const char* const* args, int count)
{
    // A format longer than the buffer is cut; it is shown text only.
    char cutFormat[MESSAGE_CAPACITY];
    unsigned formatLength = textLength(format);
    if (formatLength >= MESSAGE_CAPACITY) {
        formatLength = MESSAGE_CAPACITY - 1;
        copyTextRange(cutFormat, MESSAGE_CAPACITY, format, formatLength);
        format = cutFormat;
    }
    const void* slots[MESSAGE_CAPACITY + 2];
    for (unsigned i = 0; i < formatLength + 2; ++i)
        slots[i] = i < static_cast<unsigned>(count) ? static_cast<const void*>(args[i]) : noText;
    wvsprintfA(out, format, reinterpret_cast<va_list>(slots));
}

int showMessage(unsigned flags, const char* format, const char* first, const char* second)
{
    const char* args[2] = {first, second};
    int count = first ? (second ? 2 : 1) : 0;
    char text[MESSAGE_CAPACITY];
    formatMessage(text, format, args, count);
    unsigned style;
    switch (flags & 0xff) {
    case MSG_INFO:
    case 8: style = MB_ICONINFORMATION | MB_OK; break;
    case MSG_ERROR: style = MB_ICONERROR | MB_OK; break;
    case MSG_ASK: style = MB_ICONQUESTION | MB_YESNO; break;
    default: style = 0xffffffff; break;
    }
    int answer = 0;
    if (style != 0xffffffff)
        answer = MessageBoxA(dialogWindow, text, captionText, style);
    if (flags & MSG_EXIT)
        ExitProcess(0);
    return answer;
}
