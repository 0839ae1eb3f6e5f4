// The two stages end to end: confirmation, the temporary copy, the hand-over, the dialog's
// finished view, the switches, the second instance, the trailer and the "c:\" rule.
#include "product.h"

using namespace driver;

// A log whose lines name nothing that exists: only the stages and the dialog are at work.
static std::vector<std::string> harmlessActions(const std::string& root)
{
    return {
        "[Actions]",
        "J0,1,Software\\UninstTestNothing\\Here,",
        "P0," + root + "\\Product\\never-installed.txt,0",
    };
}

TEST_F(ProductTest, ConfirmedRunEndsInFinishedView)
{
    std::vector<std::string> log = standardStrings();
    for (const std::string& line : harmlessActions(root))
        log.push_back(line);
    writeLog(log);
    Process firstStage = startUninstaller();
    confirmFirstStage(firstStage);

    Process secondStage;
    HWND dialog = waitForFinishedDialog(&secondStage);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(isRunCopy(temp, imagePath(secondStage))) << imagePath(secondStage);

    HWND progress = GetDlgItem(dialog, IDC_PROGRESS);
    std::vector<std::string> expected = {"Removing registry entries...", "Removing files...",
                                         "Please wait.", "Uninstallation complete."};
    EXPECT_EQ(expected, listEntries(progress));
    EXPECT_EQ(3, listSelection(progress)) << "the newest status line is selected";

    expectFinishedView(dialog);
    EXPECT_EQ(caption(), windowText(dialog));

    // Escape and the close box do nothing.
    SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    SendMessageA(dialog, WM_CLOSE, 0, 0);
    Sleep(300);
    EXPECT_TRUE(IsWindow(dialog)) << "the dialog ended without its button";

    closeAndCheckCleanup(dialog, IDC_DONE, secondStage);
}

TEST_F(ProductTest, DeclinedConfirmationChangesNothing)
{
    writeLog(standardStrings());
    std::vector<std::string> productBefore = listTree(product);
    Process firstStage = startUninstaller();
    answerConfirmation(IDNO);
    started.clear();
    EXPECT_EQ(0, waitExit(firstStage, 15000));
    EXPECT_EQ(std::vector<std::string>(), listTree(temp)) << "no copy is made";
    EXPECT_EQ(productBefore, listTree(product));
}

TEST_F(ProductTest, SilentSwitchAsksNothingAndShowsNoWindow)
{
    std::vector<std::string> log = standardStrings();
    for (const std::string& line : harmlessActions(root))
        log.push_back(line);
    writeLog(log);
    Process firstStage = startUninstaller("-s");
    started.clear();
    // The first stage waits for the second one's removal, and the second for the first stage
    // to end before it ends itself: time enough to find it.
    Process secondStage;
    DWORD startTime = GetTickCount();
    while (!secondStage.handle && GetTickCount() - startTime < 15000) {
        EXPECT_FALSE(waitForDialog(caption(), 0, 0)) << "a silent run showed a window";
        secondStage = findSecondStage(temp);
    }
    EXPECT_EQ(0, waitExit(firstStage, 15000));
    ASSERT_TRUE(secondStage.handle) << "no second stage ran from the temporary copy";
    EXPECT_EQ(0, waitExit(secondStage, 15000));
    EXPECT_TRUE(waitForTree(temp, {}, 20000)) << ::testing::PrintToString(listTree(temp));
}

TEST_F(ProductTest, LogPathArgumentStartsTheSecondStageAtOnce)
{
    writeLog(standardStrings());
    Process direct = startUninstaller("\"" + product + "\\uninstal.ini\"");
    HWND dialog = waitForDialog(caption(), IDC_PROGRESS, 15000);
    ASSERT_TRUE(dialog) << "no dialog: the direct start asked something first?";
    EXPECT_EQ(std::vector<std::string>(), listTree(temp)) << "a second stage makes no copy";
    std::vector<std::string> productBefore = listTree(product);
    press(dialog, IDC_DONE);
    started.clear();
    EXPECT_EQ(0, waitExit(direct, 15000));
    // Not a temporary copy: no batch job is written, here or anywhere, and nothing is deleted.
    EXPECT_EQ(std::vector<std::string>(), listTree(temp));
    EXPECT_EQ(productBefore, listTree(product)) << "the executable that ran and its folder are not touched";
}

// A window titled "Uninstall" that records how it was shown.
static std::vector<WPARAM> sizeEvents;
static LRESULT CALLBACK recordSizes(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SIZE)
        sizeEvents.push_back(wParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(ProductTest, SecondInstanceRestoresTheWindowAndEnds)
{
    writeLog(standardStrings());
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = recordSizes;
    windowClass.hInstance = GetModuleHandleA(0);
    windowClass.lpszClassName = "UninstTestRestore";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowA("UninstTestRestore", "Uninstall", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                10, 10, 200, 100, 0, 0, GetModuleHandleA(0), 0);
    ASSERT_TRUE(window);

    Process first = startUninstaller();
    HWND box = waitForDialog(caption(), 0xFFFF, 15000);
    ASSERT_TRUE(box) << "the first instance shows no confirmation";
    sizeEvents.clear();
    Process second = startUninstaller();
    // The second instance shows and restores our window: keep it answering meanwhile.
    DWORD code = STILL_ACTIVE;
    DWORD startTime = GetTickCount();
    while (GetTickCount() - startTime < 15000) {
        if (MsgWaitForMultipleObjects(1, &second.handle, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0)
            break;
        MSG message;
        while (PeekMessageA(&message, 0, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
    }
    GetExitCodeProcess(second.handle, &code);
    EXPECT_EQ(0u, code);
    ASSERT_GE(sizeEvents.size(), 2u);
    EXPECT_EQ(static_cast<WPARAM>(SIZE_MINIMIZED), sizeEvents.front()) << "minimised first";
    EXPECT_EQ(static_cast<WPARAM>(SIZE_RESTORED), sizeEvents.back()) << "then restored";
    EXPECT_TRUE(IsWindow(box)) << "the first instance is left alone";
    EXPECT_EQ(std::vector<std::string>(), listTree(temp)) << "the second instance writes nothing";

    press(box, IDNO);
    started.clear();
    CloseHandle(second.handle);
    EXPECT_EQ(0, waitExit(first, 15000));
    DestroyWindow(window);
}

// Runs the stamp tool; its exit code.
static long long stamp(const std::string& image, const std::string& request)
{
    Process tool = start("\"" + buildDir() + "\\uninst-stamp.exe\" \"" + image + "\" \"" + request + "\"",
                         buildDir(), "C:\\windows\\temp");
    return waitExit(tool, 15000);
}

TEST_F(ProductTest, TrailerNamesTheLog)
{
    writeLog({"A10,wrong log", "A48,Uninstall"});
    ASSERT_TRUE(makeFolders(product + "\\logs"));
    writeLog(standardStrings(), "logs\\custom.log");
    EXPECT_EQ(1, stamp(exe, std::string(255, 'x'))) << "a name longer than the trailer is refused";
    EXPECT_EQ(0, stamp(exe, "logs\\custom.log"));
    Process stamped = startUninstaller();
    answerConfirmation(IDNO);
    started.clear();
    EXPECT_EQ(0, waitExit(stamped, 15000));

    // Cleared again, the trailer names nothing and "uninstal.ini" is read.
    EXPECT_EQ(0, stamp(exe, "--clear"));
    Process plain = startUninstaller();
    EXPECT_TRUE(waitForDialog("Uninstall wrong log", 0xFFFF, 15000)) << "uninstal.ini was not read";
    started.clear();
    HWND box = waitForDialog("Uninstall wrong log", 0xFFFF, 0);
    if (box)
        press(box, IDNO);
    EXPECT_EQ(0, waitExit(plain, 15000));
}

TEST_F(ProductTest, LogThatCannotBeOpenedEndsWithItsMessage)
{
    Process run = startUninstaller("\"" + product + "\\missing.ini\"");
    // Before a log is loaded the caption is empty.
    HWND box = waitForDialog("", 0xFFFF, 15000, run.id);
    ASSERT_TRUE(box);
    EXPECT_EQ("Can't open uninstal log file " + product + "\\missing.ini!", messageBoxText(box));
    press(box, IDOK);
    started.clear();
    EXPECT_EQ(0, waitExit(run, 15000));
}

// An argument that does not fit the program's buffers is never cut and used.
TEST_F(ProductTest, ArgumentTooLongIsALogThatCannotBeOpened)
{
    writeLog(standardStrings());
    std::string longPath = product + "\\" + std::string(600, 'a') + ".ini";
    Process run = startUninstaller("\"" + longPath + "\"");
    HWND box = waitForDialog("", 0xFFFF, 15000, run.id);
    ASSERT_TRUE(box);
    EXPECT_EQ(0u, messageBoxText(box).find("Can't open uninstal log file ")) << messageBoxText(box);
    press(box, IDOK);
    started.clear();
    EXPECT_EQ(0, waitExit(run, 15000));
    EXPECT_EQ(std::vector<std::string>(), listTree(temp));
}

// Started with the temporary directory as its current directory, the program makes its copy
// in a folder of its own in the root of drive C and runs the second stage there. (The only
// test that uses C:\.)
TEST_F(ProductTest, StartedFromTheTemporaryDirectoryUsesDriveRoot)
{
    std::vector<std::string> log = standardStrings();
    for (const std::string& line : harmlessActions(root))
        log.push_back(line);
    writeLog(log);
    std::string line = "\"" + exe + "\"";
    // Equal ignoring case and one trailing backslash.
    std::string upperTemp = temp;
    CharUpperA(&upperTemp[0]);
    Process firstStage = start(line, temp, upperTemp + "\\");
    started.push_back(firstStage);
    confirmFirstStage(firstStage);
    Process secondStage;
    HWND dialog = waitForFinishedDialog(&secondStage);
    ASSERT_TRUE(dialog);
    const std::string copy = imagePath(secondStage);
    ASSERT_TRUE(isRunCopy("C:", copy)) << copy;
    EXPECT_EQ(std::vector<std::string>(), listTree(temp)) << "nothing goes to the temporary directory";
    press(dialog, IDC_DONE);
    started.clear();
    EXPECT_EQ(0, waitExit(secondStage, 15000));
    EXPECT_TRUE(waitFilesGone({copy.substr(0, copy.find_last_of('\\'))}, 20000)) << "the copy's folder stayed";

}

// A string of the log used as a format fills only «%s»: any other conversion is shown as
// written and reads no argument, in the confirmation (string 43) and in the question a mode-1
// P line asks (string 51).
TEST_F(ProductTest, LogStringsFillOnlyPercentS)
{
    const std::string asked = product + "\\asked.txt";
    ASSERT_TRUE(writeFile(asked, "product file"));
    std::vector<std::string> log;
    for (const std::string& line : standardStrings())
        log.push_back(line.rfind("A43,", 0) == 0 ? "A43,%ls %d %S %x: remove %s? 100%%" : line);
    log.push_back("A51,%d %ls %p: delete %s?");
    log.push_back("[Actions]");
    log.push_back("P0," + asked + ",1");
    writeLog(log);
    Process firstStage = startUninstaller();
    confirmFirstStage(firstStage, "%ls %d %S %x: remove " + title + "? 100%");

    HWND question = waitForDialog(caption(), 0xFFFF, 15000);
    ASSERT_TRUE(question);
    EXPECT_EQ("%d %ls %p: delete " + asked + "?", messageBoxText(question));
    press(question, IDYES);
    Process secondStage;
    HWND dialog = waitForFinishedDialog(&secondStage);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(exists(asked));
    closeAndCheckCleanup(dialog, IDC_DONE, secondStage);
}
