// The progress dialog at 96, 144 and 192 DPI, both of its end views, read from the real window.
// The system DPI is HKCU\Control Panel\Desktop\LogPixels, which Wine reads as each process
// starts: these cases change it for the whole prefix, so ctest runs them alone (RUN_SERIAL).
// The test program keeps the DPI it started with; window rectangles are screen pixels anyway.
//
// Wine 8 stretches no window of a program that is not DPI aware: an image without the manifest
// lays out the same here. What these cases show is the layout an aware program gets on Windows
// (the template's dialog units follow the font, which follows the DPI, and the window grows
// from the rectangles of its controls); the blurred bitmap Windows makes of an unaware program
// is beyond Wine.
#include <algorithm>
#include <map>

#include "product.h"

using namespace driver;

namespace {

struct Layout {
    RECT frame;
    RECT client;
    std::map<int, RECT> controls;  // controls not hidden, in client coordinates
    std::map<int, RECT> onScreen;  // the same in screen coordinates
    LRESULT statusLineHeight;
};

Layout readLayout(HWND dialog)
{
    Layout layout;
    GetWindowRect(dialog, &layout.frame);
    GetClientRect(dialog, &layout.client);
    for (int id : {IDC_PROGRESS, IDC_NOTE, IDC_REMAINING, IDC_DELETE, IDC_DELETE_ALL, IDC_CLOSE, IDC_DONE}) {
        HWND item = GetDlgItem(dialog, id);
        if (!IsWindowVisible(item))
            continue;
        RECT rect;
        GetWindowRect(item, &rect);
        layout.onScreen[id] = rect;
        MapWindowPoints(0, dialog, reinterpret_cast<POINT*>(&rect), 2);
        layout.controls[id] = rect;
    }
    layout.statusLineHeight = SendMessageA(GetDlgItem(dialog, IDC_PROGRESS), LB_GETITEMHEIGHT, 0, 0);
    return layout;
}

LONG width(const RECT& r)
{
    return r.right - r.left;
}

LONG height(const RECT& r)
{
    return r.bottom - r.top;
}

std::string describe(const RECT& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

}  // namespace

class HighDpi : public ProductTest {
protected:
    void SetUp() override
    {
        ProductTest::SetUp();
        DWORD size = sizeof savedDpi;
        hadDpi = RegGetValueA(HKEY_CURRENT_USER, desktop, "LogPixels", RRF_RT_REG_DWORD, 0, &savedDpi, &size) ==
                 ERROR_SUCCESS;
    }
    void TearDown() override
    {
        if (hadDpi)
            setDpi(savedDpi);
        else
            RegDeleteKeyValueA(HKEY_CURRENT_USER, desktop, "LogPixels");
        ProductTest::TearDown();
    }
    static void setDpi(DWORD dpi)
    {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, desktop, 0, 0, 0, KEY_SET_VALUE, 0, &key, 0));
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "LogPixels", 0, REG_DWORD, reinterpret_cast<BYTE*>(&dpi), sizeof dpi));
        RegCloseKey(key);
    }
    // Runs the second stage on `log` at `dpi`, reads the finished dialog and closes it.
    Layout runAt(DWORD dpi, const std::vector<std::string>& log, int closeButton)
    {
        setDpi(dpi);
        writeLog(log);
        startUninstaller("\"" + product + "\\uninstal.ini\"");
        Process secondStage;
        HWND dialog = waitForFinishedDialog(&secondStage);
        if (!dialog)
            return Layout();
        Layout layout = readLayout(dialog);
        closeAndCheckCleanup(dialog, closeButton, secondStage);
        return layout;
    }

    static constexpr const char* desktop = "Control Panel\\Desktop";
    DWORD savedDpi = 96;
    bool hadDpi = false;
};

TEST_F(HighDpi, DialogLaysOutAtEachDpi)
{
    const std::string left = product + "\\left behind.txt";
    ASSERT_TRUE(writeFile(left, "product file"));
    std::vector<std::string> finishedLog = standardStrings();
    std::vector<std::string> remainingLog = standardStrings();
    remainingLog.insert(remainingLog.end(), {"[Actions]", "P0," + left + ",2"});
    struct View {
        const char* name;
        const std::vector<std::string>* log;
        int closeButton;
        std::vector<int> visible;  // top to bottom; a button row left to right
    } views[] = {
        {"finished view", &finishedLog, IDC_DONE, {IDC_PROGRESS, IDC_DONE}},
        {"remaining-files view", &remainingLog, IDC_CLOSE,
         {IDC_PROGRESS, IDC_NOTE, IDC_REMAINING, IDC_DELETE, IDC_DELETE_ALL, IDC_CLOSE}},
    };
    for (const View& view : views) {
        Layout base;
        for (DWORD dpi : {96u, 144u, 192u}) {
            SCOPED_TRACE(std::string(view.name) + " at " + std::to_string(dpi) + " DPI");
            Layout layout = runAt(dpi, *view.log, view.closeButton);
            // The controls of the other view may stay visible below the window's end; none
            // of them may show even in part.
            for (const auto& control : layout.controls) {
                RECT overlap;
                if (std::find(view.visible.begin(), view.visible.end(), control.first) == view.visible.end())
                    EXPECT_FALSE(IntersectRect(&overlap, &control.second, &layout.client))
                        << "control " << control.first << " shows in part at " << describe(control.second);
            }
            for (int id : view.visible) {
                ASSERT_TRUE(layout.controls.count(id)) << "control " << id << " not visible";
                const RECT& r = layout.controls[id];
                EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= layout.client.right && r.bottom <= layout.client.bottom)
                    << "control " << id << " at " << describe(r) << " leaves the client area " << describe(layout.client);
                for (int other : view.visible) {
                    RECT overlap;
                    if (other > id && IntersectRect(&overlap, &r, &layout.controls[other]))
                        ADD_FAILURE() << "controls " << id << " and " << other << " overlap: " << describe(r) << ", "
                                      << describe(layout.controls[other]);
                }
            }
            // Status list, note and remaining list one below the other; the buttons in one row,
            // the Close button on the right.
            const RECT& status = layout.controls[IDC_PROGRESS];
            const RECT& lastButton = layout.controls[view.closeButton];
            EXPECT_LT(status.bottom, lastButton.top);
            if (view.closeButton == IDC_CLOSE) {
                EXPECT_LT(status.bottom, layout.controls[IDC_NOTE].top);
                EXPECT_LT(layout.controls[IDC_NOTE].bottom, layout.controls[IDC_REMAINING].top);
                EXPECT_LT(layout.controls[IDC_REMAINING].bottom, lastButton.top);
                for (int id : {IDC_DELETE, IDC_DELETE_ALL})
                    EXPECT_EQ(lastButton.top, layout.controls[id].top) << "button " << id << " out of the row";
                EXPECT_LT(layout.controls[IDC_DELETE].right, layout.controls[IDC_DELETE_ALL].left);
                EXPECT_LT(layout.controls[IDC_DELETE_ALL].right, lastButton.left);
            }
            // The window ends three quarters of a button's height below its lowest button.
            const RECT& button = layout.onScreen[view.closeButton];
            EXPECT_EQ(button.bottom + height(button) * 3 / 4, layout.frame.bottom);
            // Lines of text fit the status list whatever the font: at least three.
            ASSERT_GT(layout.statusLineHeight, 0);
            EXPECT_GE(height(status) / layout.statusLineHeight, 3);

            if (dpi == 96) {
                base = layout;
                continue;
            }
            // Everything grows with the DPI: within a tenth (and a pixel of rounding) of the
            // ratio, since the dialog's units come from the font's measured character size.
            const double ratio = dpi / 96.0;
            auto expectScaled = [&](LONG value, LONG at96, const std::string& what) {
                EXPECT_NEAR(at96 * ratio, value, at96 * ratio * 0.1 + 1) << what << ": " << value << " against " << at96
                                                                          << " at 96 DPI";
            };
            expectScaled(width(layout.client), width(base.client), "client width");
            expectScaled(height(layout.client), height(base.client), "client height");
            expectScaled(static_cast<LONG>(layout.statusLineHeight), static_cast<LONG>(base.statusLineHeight),
                         "status line height");
            for (int id : view.visible) {
                expectScaled(width(layout.controls[id]), width(base.controls[id]), "width of " + std::to_string(id));
                expectScaled(height(layout.controls[id]), height(base.controls[id]), "height of " + std::to_string(id));
            }
        }
    }
}
