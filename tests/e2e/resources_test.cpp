// The shipped image's resources and trailer, read from the built file itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "product.h"

using namespace driver;

namespace {

struct Item {
    DWORD style;
    short x, y, cx, cy;
    WORD id;
    WORD classAtom;
    std::wstring text;
};

struct Template {
    DWORD style;
    short x, y, cx, cy;
    std::wstring caption;
    WORD pointSize;
    std::wstring font;
    std::vector<Item> items;
};

const WORD* readText(const WORD* p, std::wstring* text)
{
    text->clear();
    while (*p)
        text->push_back(static_cast<wchar_t>(*p++));
    return p + 1;
}

const WORD* alignDword(const WORD* p, const void* base)
{
    size_t offset = reinterpret_cast<const char*>(p) - static_cast<const char*>(base);
    return reinterpret_cast<const WORD*>(static_cast<const char*>(base) + ((offset + 3) & ~size_t(3)));
}

// A classic (non-extended) dialog template.
Template parse(const void* data)
{
    Template t;
    const DLGTEMPLATE* head = static_cast<const DLGTEMPLATE*>(data);
    t.style = head->style;
    t.x = head->x, t.y = head->y, t.cx = head->cx, t.cy = head->cy;
    const WORD* p = reinterpret_cast<const WORD*>(head + 1);
    EXPECT_EQ(0, *p++) << "no menu";
    EXPECT_EQ(0, *p++) << "the standard dialog class";
    p = readText(p, &t.caption);
    if (t.style & DS_SETFONT) {
        t.pointSize = *p++;
        p = readText(p, &t.font);
    }
    for (int i = 0; i < head->cdit; ++i) {
        p = alignDword(p, data);
        const DLGITEMTEMPLATE* itemHead = reinterpret_cast<const DLGITEMTEMPLATE*>(p);
        Item item;
        item.style = itemHead->style;
        item.x = itemHead->x, item.y = itemHead->y, item.cx = itemHead->cx, item.cy = itemHead->cy;
        item.id = itemHead->id;
        p = reinterpret_cast<const WORD*>(itemHead + 1);
        EXPECT_EQ(0xFFFF, *p) << "a predefined class for item " << i;
        item.classAtom = p[1];
        p += 2;
        if (*p == 0xFFFF)
            p += 2;
        else
            p = readText(p, &item.text);
        p += 1 + *p / 2;  // creation data
        t.items.push_back(item);
    }
    return t;
}

// An icon as DrawIconEx draws it at `size` pixels on `background`, row by row from the top;
// empty when it cannot be drawn.
std::vector<COLORREF> drawIcon(HICON icon, int size, COLORREF background)
{
    std::vector<COLORREF> pixels;
    HDC dc = CreateCompatibleDC(0);
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = size;
    format.bmiHeader.biHeight = -size;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    void* bits = 0;
    HBITMAP canvas = CreateDIBSection(dc, &format, DIB_RGB_COLORS, &bits, 0, 0);
    if (canvas) {
        HGDIOBJ old = SelectObject(dc, canvas);
        RECT all = {0, 0, size, size};
        HBRUSH brush = CreateSolidBrush(background);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        if (DrawIconEx(dc, 0, 0, icon, size, size, 0, 0, DI_NORMAL)) {
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x)
                    pixels.push_back(GetPixel(dc, x, y));
            }
        }
        SelectObject(dc, old);
        DeleteObject(canvas);
    }
    DeleteDC(dc);
    return pixels;
}

}  // namespace

TEST(ShippedImage, DialogTemplateIsTheProgressDialog)
{
    std::string image = driver::uninstallerImage();
    HMODULE module = LoadLibraryExA(image.c_str(), 0, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(module) << image;
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(101), MAKEINTRESOURCEA(5) /* RT_DIALOG */);
    ASSERT_TRUE(resource);
    Template t = parse(LockResource(LoadResource(module, resource)));

    EXPECT_EQ(static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER |
                                 DS_SETFONT | DS_ABSALIGN),
              t.style);
    EXPECT_EQ(305, t.cx);
    EXPECT_EQ(198, t.cy);
    EXPECT_EQ(L"Dialog", t.caption);
    EXPECT_EQ(8, t.pointSize);
    EXPECT_EQ(L"MS Sans Serif", t.font);

    const WORD BUTTON = 0x80, STATIC = 0x82, LISTBOX = 0x83;
    struct Expected {
        WORD id, kind;
        short x, y, cx, cy;
        DWORD style;
    } expected[] = {
        {1000, BUTTON, 248, 177, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
        {1001, STATIC, 7, 55, 291, 18, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTER},
        {1002, LISTBOX, 7, 74, 291, 94,
         WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_SORT | LBS_NOTIFY |
             LBS_NOINTEGRALHEIGHT},
        {1003, BUTTON, 7, 177, 57, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
        {1004, BUTTON, 71, 177, 57, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
        {1005, LISTBOX, 7, 7, 291, 46,
         WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT},
        {1006, BUTTON, 127, 62, 50, 14, WS_CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON},
    };
    ASSERT_EQ(sizeof expected / sizeof expected[0], t.items.size());
    for (size_t i = 0; i < t.items.size(); ++i) {
        const Item& item = t.items[i];
        const Expected& e = expected[i];
        SCOPED_TRACE("item " + std::to_string(i) + ", id " + std::to_string(e.id));
        EXPECT_EQ(e.id, item.id) << "template order is the tab order";
        EXPECT_EQ(e.kind, item.classAtom);
        EXPECT_EQ(e.x, item.x);
        EXPECT_EQ(e.y, item.y);
        EXPECT_EQ(e.cx, item.cx);
        EXPECT_EQ(e.cy, item.cy);
        EXPECT_EQ(e.style, item.style);
        EXPECT_EQ(L"", item.text);
    }
    EXPECT_TRUE(FindResourceA(module, MAKEINTRESOURCEA(104), MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */))
        << "the icon";
    FreeLibrary(module);
}

// The icon as the system draws it, at both sizes it holds: a red arrow (edged maroon at 32
// pixels) rising from a black-edged olive box with yellow flaps, on a clear background. Both
// images are PNG-compressed; Wine 8 reads those as Windows does from Vista on.
TEST(ShippedImage, IconDrawsAtBothSizes)
{
    const std::string image = driver::uninstallerImage();
    HMODULE module = LoadLibraryExA(image.c_str(), 0, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(module);
    const COLORREF background = RGB(0, 0, 255), red = RGB(255, 0, 0), maroon = RGB(128, 0, 0),
                   olive = RGB(128, 128, 0), yellow = RGB(255, 255, 0), black = RGB(0, 0, 0);
    struct Pixel { int x, y; COLORREF colour; };
    struct Case { int size; std::vector<Pixel> pixels; } cases[] = {
        {32, {{0, 0, background}, {16, 5, red}, {16, 23, maroon}, {6, 20, olive}, {4, 20, black},
              {5, 13, yellow}, {31, 31, background}}},
        {16, {{0, 0, background}, {7, 2, red}, {6, 5, red}, {3, 9, olive}, {2, 14, black},
              {3, 7, yellow}, {15, 15, background}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " pixels");
        HICON icon = static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(104), IMAGE_ICON, c.size, c.size, 0));
        ASSERT_TRUE(icon);
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap = {};
        GetObjectA(info.hbmMask, sizeof bitmap, &bitmap);
        EXPECT_EQ(c.size, bitmap.bmWidth) << "the image of this size, not another one scaled";
        DeleteObject(info.hbmMask);
        if (info.hbmColor)
            DeleteObject(info.hbmColor);

        std::vector<COLORREF> drawn = drawIcon(icon, c.size, background);
        ASSERT_EQ(size_t(c.size * c.size), drawn.size());
        for (const Pixel& p : c.pixels)
            EXPECT_EQ(p.colour, drawn[p.y * c.size + p.x]) << "pixel " << p.x << "," << p.y;
        DestroyIcon(icon);
    }
    FreeLibrary(module);
}

TEST(ShippedImage, EndsWithAnEmptyTrailer)
{
    std::string bytes;
    ASSERT_TRUE(driver::readFile(driver::uninstallerImage(), &bytes));
    ASSERT_GT(bytes.size(), 256u);
    EXPECT_EQ(std::string(256, '\0'), bytes.substr(bytes.size() - 256));
}

// The dialog of a real run shows the icon's 16-pixel image in its caption: the small icon the
// system takes from the icon resource the program sets as its class's icon. Wine 8 does not let
// one process use another's icon handle (GetClassLongPtr GCLP_HICON on another process's window
// and GetIconInfo of its icon fail; Windows allows both), so the caption is read from the
// screen. Parallel tests' dialogs open centred too: this one is moved to the top left corner
// and kept above them first.
TEST_F(ProductTest, DialogCaptionShowsTheSmallIcon)
{
    const int size = 16;  // the small icon at the test run's 96 DPI
    HMODULE module = LoadLibraryExA(uninstallerImage().c_str(), 0, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(module);
    HICON icon = static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(104), IMAGE_ICON, size, size, 0));
    ASSERT_TRUE(icon);
    // Its opaque pixels are those it draws the same on black and on white.
    std::vector<COLORREF> onBlack = drawIcon(icon, size, RGB(0, 0, 0));
    std::vector<COLORREF> onWhite = drawIcon(icon, size, RGB(255, 255, 255));
    DestroyIcon(icon);
    FreeLibrary(module);
    ASSERT_EQ(size_t(size * size), onBlack.size());
    ASSERT_EQ(onBlack.size(), onWhite.size());
    std::vector<std::pair<int, COLORREF>> opaque;
    for (size_t i = 0; i < onBlack.size(); ++i) {
        if (onBlack[i] == onWhite[i])
            opaque.push_back({static_cast<int>(i), onBlack[i]});
    }
    ASSERT_GT(opaque.size(), onBlack.size() / 4);

    writeLog(standardStrings());
    startUninstaller("\"" + product + "\\uninstal.ini\"");
    Process secondStage;
    HWND dialog = waitForFinishedDialog(&secondStage);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE));

    // The icon somewhere in the caption's first 64 pixels, once the moved window has been drawn.
    bool found = false;
    HDC screen = GetDC(0);
    ASSERT_TRUE(screen);
    for (DWORD startTime = GetTickCount(); !found && GetTickCount() - startTime < 5000; Sleep(50)) {
        RECT frame;
        POINT client = {0, 0};
        GetWindowRect(dialog, &frame);
        ClientToScreen(dialog, &client);
        const int width = 64 + size, height = client.y - frame.top;
        if (height < size)
            continue;
        std::vector<COLORREF> caption(width * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                caption[y * width + x] = GetPixel(screen, frame.left + x, frame.top + y);
        }
        for (int top = 0; !found && top + size <= height; ++top) {
            for (int left = 0; !found && left + size <= width; ++left) {
                found = true;
                for (const auto& pixel : opaque) {
                    if (caption[(top + pixel.first / size) * width + left + pixel.first % size] != pixel.second) {
                        found = false;
                        break;
                    }
                }
            }
        }
    }
    ReleaseDC(0, screen);
    EXPECT_TRUE(found) << "no 16-pixel image of the icon in the dialog's caption";
    closeAndCheckCleanup(dialog, IDC_DONE, secondStage);
}
