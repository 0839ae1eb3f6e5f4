// The demo's stand-in for a user, for machines without a display of their own (it runs under
// Xvfb): starts the uninstaller from the product folder, answers its questions, presses the
// dialog's buttons and saves a picture of every view. Its texts are UTF-8, as the driver's.
//   demo_driver PRODUCT-FOLDER SHOTS-FOLDER CAPTION
#include <windows.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "../../tests/e2e/driver.h"

using namespace driver;

enum { IDC_CLOSE = 1000, IDC_NOTE = 1001, IDC_REMAINING = 1002, IDC_DELETE = 1003, IDC_DELETE_ALL = 1004,
       IDC_PROGRESS = 1005, IDC_DONE = 1006, IDC_BAR = 1007 };

static std::string shots;
static int shotNumber;

// A 24-bit BMP of the window as it is on the screen, `settle` milliseconds from now.
static void saveShot(HWND window, const char* name, DWORD settle = 300)
{
    Sleep(settle);  // let it paint
    RECT rect;
    GetWindowRect(window, &rect);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(0);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    int rowBytes = (width * 3 + 3) & ~3;
    std::vector<char> pixels(static_cast<size_t>(rowBytes) * height);
    GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(0, screen);
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4d42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    std::string bytes(reinterpret_cast<char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<char*>(&info), sizeof info);
    bytes.append(pixels.data(), pixels.size());
    std::string path = shots + "\\" + std::to_string(++shotNumber) + "-" + name + ".bmp";
    writeFile(path, bytes);
    printf("  view saved: %d-%s\n", shotNumber, name);
}

// How far the bar has come, in percent of the note's width.
static long barPercent(HWND note, HWND bar)
{
    RECT full, filled;
    if (!GetWindowRect(note, &full) || !GetWindowRect(bar, &filled) || full.right <= full.left)
        return -1;
    return (filled.right - filled.left) * 100 / (full.right - full.left);
}

static HWND expectBox(const std::string& caption, const char* what)
{
    HWND box = waitForDialog(caption, 0xFFFF, 20000);
    if (!box)
        printf("  no %s appeared\n", what);
    else
        printf("  %s: \"%s\"\n", what, messageBoxText(box).c_str());
    return box;
}

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: demo_driver PRODUCT-FOLDER SHOTS-FOLDER CAPTION\n");
        return 2;
    }
    std::string product = utf8(argv[1]);
    shots = utf8(argv[2]);
    std::string caption = utf8(argv[3]);
    wchar_t wideTemp[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, wideTemp);
    std::string temp = utf8(wideTemp, length <= MAX_PATH ? length : 0);
    // The run's folder for its copy and batch job goes there, and must go again.
    const std::string tempFolder = temp.empty() ? temp : temp.substr(0, temp.size() - 1);
    const std::vector<std::string> tempBefore = listTree(tempFolder);

    Process first = start("\"" + product + "\\uninst.exe\"", product, temp);
    if (!first.handle) {
        printf("  cannot start the uninstaller\n");
        return 1;
    }
    HWND box = expectBox(caption, "confirmation");
    if (!box)
        return 1;
    saveShot(box, "confirmation");
    press(box, IDYES);
    printf("  answered Yes; first stage exit code %lld\n", waitExit(first, 30000));

    // Until the second stage has done its work: a line of the log may ask before it deletes a
    // file, in a box of its own beside the progress dialog.
    // While the actions run, also a picture of the progress bar part-way (a child of the note,
    // as wide as the note when full). The program paints the bar itself while it works: no
    // waiting, and no message to it, which it would not answer before the end.
    HWND dialog = 0;
    HWND bar = 0;
    bool barShown = false;
    DWORD begin = GetTickCount();
    while (GetTickCount() - begin < 30000) {
        if ((box = waitForDialog(caption, 0xFFFF, 0))) {
            printf("  question: \"%s\"\n", messageBoxText(box).c_str());
            saveShot(box, "question");
            press(box, IDYES);
            waitGone(box, 5000);
        }
        // The dialog is looked at once it shows: it is made with its buttons enabled and disables
        // them while it starts, hidden, so an early look would see a finished dialog.
        if (!dialog) {
            dialog = waitForDialog(caption, IDC_PROGRESS, 0);
            if (dialog && !IsWindowVisible(dialog))
                dialog = 0;
        }
        if (dialog && !bar)
            bar = GetDlgItem(GetDlgItem(dialog, IDC_NOTE), IDC_BAR);
        long percent = bar ? barPercent(GetDlgItem(dialog, IDC_NOTE), bar) : 0;
        if (!barShown && percent >= 20 && percent <= 80) {
            saveShot(dialog, "progress", 0);
            printf("  the bar at %ld%% of its width\n", percent);
            barShown = true;
        }
        if (dialog && (control(dialog, IDC_CLOSE).enabled || control(dialog, IDC_DONE).enabled))
            break;
        Sleep(10);
    }
    if (!dialog) {
        printf("  no progress dialog appeared\n");
        return 1;
    }
    if (!barShown)
        printf("  the bar was not seen part-way\n");
    DWORD id = 0;
    GetWindowThreadProcessId(dialog, &id);
    Process second;
    second.handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, id);
    for (const std::string& line : listEntries(GetDlgItem(dialog, IDC_PROGRESS)))
        printf("  status: %s\n", line.c_str());
    std::vector<std::string> remaining = listEntries(GetDlgItem(dialog, IDC_REMAINING));
    if (control(dialog, IDC_DONE).visible) {
        saveShot(dialog, "finished");
        press(dialog, IDC_DONE);
    } else {
        for (const std::string& path : remaining)
            printf("  left for the user: %s\n", path.c_str());
        saveShot(dialog, "remaining-files");
        press(dialog, IDC_DELETE);
        printf("  pressed Delete (the selected file)\n");
        saveShot(dialog, "after-delete");
        press(dialog, IDC_DELETE_ALL);
        printf("  pressed Delete all\n");
        saveShot(dialog, "all-deleted");
        press(dialog, IDC_CLOSE);
    }
    printf("  second stage exit code %lld\n", waitExit(second, 30000));
    printf("  temporary copy, batch job and their folder %s\n",
           waitForTree(tempFolder, tempBefore, 30000) ? "removed" : "still there");

    return 0;
}
