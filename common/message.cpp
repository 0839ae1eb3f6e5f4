#include "common/message.h"

#include <windows.h>

#include "common/outcome.h"
#include "common/report.h"
#include "common/state.h"
#include "common/text.h"

void formatText(wchar_t* out, unsigned capacity, const wchar_t* format, const wchar_t* const* args, int count)
{
    wchar_t* last = out + capacity - 1;  // the terminator's place
    int next = 0;
    for (const wchar_t* p = format; *p && out < last; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            const wchar_t* insert = next < count ? args[next] : 0;
            ++next;
            ++p;
            // A missing or null argument inserts nothing.
            for (; insert && *insert && out < last; ++insert)
                *out++ = *insert;
            continue;
        }
        if (p[0] == '%' && p[1] == '%')
            ++p;  // the second one is written
        *out++ = *p;
    }
    *out = 0;
}

// The text of the box being shown. A box holds a copy of its own once it is up, so even a box
// shown while another one waits would leave that one's text as it is.
static wchar_t messageText[MESSAGE_CAPACITY];

int showBox(const wchar_t* text, unsigned style, int unattendedAnswer)
{
    int answer = silentMode == MODE_UNATTENDED ? unattendedAnswer : MessageBoxW(dialogWindow, text, captionText, style);
    reportAsked(text, answer);
    return answer;
}

// The kinds of message are their boxes' styles; MSG_EXIT lies above the low byte.
static_assert(MSG_INFO == (MB_ICONINFORMATION | MB_OK) && MSG_ERROR == (MB_ICONERROR | MB_OK) &&
              MSG_ASK == (MB_ICONQUESTION | MB_YESNO) && MSG_EXIT > 0xff);

int showMessage(unsigned flags, const wchar_t* format, const wchar_t* first, const wchar_t* second)
{
    const wchar_t* args[2] = {first, second};
    formatMessage(messageText, format, args, 2);
    // Unattended, every question is answered No (a P line's file is kept) and an error is
    // dismissed.
    int answer = showBox(messageText, flags & 0xff, IDNO);
    if (flags & MSG_EXIT)
        endRun(EXIT_FAILED);
    return answer;
}

static_assert(sizeof CANNOT_OPEN_LOG <= OWN_FORMAT_CAPACITY && sizeof READ_FAILED <= OWN_FORMAT_CAPACITY);

int showMessage(unsigned flags, const char* format, const wchar_t* first, const wchar_t* second)
{
    wchar_t wideFormat[OWN_FORMAT_CAPACITY];
    widenAscii(format, wideFormat);
    return showMessage(flags, wideFormat, first, second);
}
