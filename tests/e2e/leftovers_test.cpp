// The remaining-files view: what the run left is listed, and the user deletes it from there.
#include <algorithm>

#include "product.h"

using namespace driver;

static std::vector<std::string> sortedNoCase(std::vector<std::string> items)
{
    std::sort(items.begin(), items.end(),
              [](const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) < 0; });
    return items;
}

static int indexOf(HWND list, const std::string& text)
{
    std::vector<std::string> entries = listEntries(list);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (lstrcmpiA(entries[i].c_str(), text.c_str()) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

TEST_F(ProductTest, RemainingFilesAreListedAndDeletedByTheUser)
{
    const std::string listed = product + "\\listed.txt";
    const std::string nested = root + "\\Extra\\Sub\\user.cfg";
    const std::string vanished = product + "\\vanished.txt";
    const std::string locked = product + "\\locked.dat";
    const std::string asked = product + "\\asked.txt";
    ASSERT_TRUE(makeFolders(root + "\\Extra\\Sub"));
    for (const std::string& path : {listed, nested, vanished, locked, asked})
        ASSERT_TRUE(writeFile(path, "product file"));
    // Held open without delete sharing: the run cannot delete it, nor can the user.
    HANDLE lock = CreateFileA(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);

    std::vector<std::string> log = standardStrings();
    log.push_back("A51,Delete %s?");
    log.push_back("A52,%s is in use. Try again?");
    log.push_back("P0," + listed + ",2");
    log.push_back("P0," + nested + ",2");
    log.push_back("P0," + vanished + ",2");
    log.push_back("P0," + locked + ",0");
    log.push_back("P0," + asked + ",1");
    writeLog(log);
    Process firstStage = startUninstaller();
    confirmFirstStage(firstStage);

    // The question of a mode-1 line belongs to the dialog.
    HWND question = waitForDialog(caption(), 0xFFFF, 15000);
    ASSERT_TRUE(question);
    EXPECT_EQ("Delete " + asked + "?", messageBoxText(question));
    HWND owner = GetWindow(question, GW_OWNER);
    EXPECT_TRUE(owner && GetDlgItem(owner, IDC_PROGRESS)) << "the question has no dialog as owner";
    press(question, IDNO);

    Process secondStage;
    HWND dialog = waitForFinishedDialog(&secondStage);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(owner, dialog);
    HWND list = GetDlgItem(dialog, IDC_REMAINING);
    EXPECT_EQ(sortedNoCase({listed, nested, vanished, locked}), sortedNoCase(listEntries(list)))
        << "listed: mode 2 and the failed deletion; not the file the user kept";
    EXPECT_EQ(sortedNoCase(listEntries(list)), listEntries(list)) << "the list keeps itself sorted";
    EXPECT_EQ(0, listSelection(list));
    EXPECT_TRUE(exists(listed) && exists(nested) && exists(asked));

    expectLeftoverView(dialog);
    RECT frame, close;
    GetWindowRect(dialog, &frame);
    GetWindowRect(GetDlgItem(dialog, IDC_CLOSE), &close);
    EXPECT_EQ(close.bottom + (close.bottom - close.top) * 3 / 4, frame.bottom) << "grown to show the buttons";

    // One file: it goes, and so does every folder it leaves empty, up to the first that is not.
    SendMessageA(list, LB_SETCURSEL, indexOf(list, nested), 0);
    press(dialog, IDC_DELETE);
    EXPECT_FALSE(exists(nested));
    EXPECT_FALSE(exists(root + "\\Extra")) << "emptied folders are removed bottom-up";
    EXPECT_TRUE(exists(root)) << "the first folder that is not empty stays";
    EXPECT_EQ(-1, indexOf(list, nested));
    EXPECT_EQ(0, listSelection(list));

    // Gone already: simply dropped.
    ASSERT_TRUE(DeleteFileA(vanished.c_str()));
    SendMessageA(list, LB_SETCURSEL, indexOf(list, vanished), 0);
    press(dialog, IDC_DELETE);
    EXPECT_EQ(-1, indexOf(list, vanished));

    // In use: asked again on Yes, dropped on No while the file stays. BM_CLICK waits for the
    // handler, which waits for the answer: press from the message loop instead.
    SendMessageA(list, LB_SETCURSEL, indexOf(list, locked), 0);
    PostMessageA(dialog, WM_COMMAND, IDC_DELETE, 0);
    for (int answer : {IDYES, IDNO}) {
        HWND retry = waitForDialog(caption(), 0xFFFF, 15000);
        ASSERT_TRUE(retry) << "no retry question";
        EXPECT_EQ(locked + " is in use. Try again?", messageBoxText(retry));
        press(retry, answer);
        EXPECT_TRUE(waitGone(retry, 5000));
    }
    DWORD startTime = GetTickCount();
    while (indexOf(list, locked) != -1 && GetTickCount() - startTime < 5000)
        Sleep(20);
    EXPECT_EQ(-1, indexOf(list, locked));
    EXPECT_TRUE(exists(locked));

    // The rest at once; then only Close is left to press.
    press(dialog, IDC_DELETE_ALL);
    EXPECT_EQ(std::vector<std::string>(), listEntries(list));
    EXPECT_FALSE(exists(listed));
    EXPECT_FALSE(control(dialog, IDC_DELETE).enabled);
    EXPECT_FALSE(control(dialog, IDC_DELETE_ALL).enabled);
    EXPECT_TRUE(control(dialog, IDC_CLOSE).enabled);
    EXPECT_TRUE(exists(asked)) << "the file the user kept";

    closeAndCheckCleanup(dialog, IDC_CLOSE, secondStage);
    CloseHandle(lock);
}

// Deleting a listed file removes the folders it leaves empty up to a folder that belongs to
// everyone, which stays even when empty: here the public Downloads folder, which only this
// test uses (made when the prefix has none). Lines that would list what such a folder holds
// (a pattern P line, a U line of mode 0, here on the public profile) list nothing.
TEST_F(ProductTest, DeletingFromTheListStopsBelowFoldersThatBelongToEveryone)
{
    char value[MAX_PATH] = "", publicFolder[MAX_PATH] = "";
    DWORD size = sizeof value - 1;
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
                                          "Public", RRF_RT_ANY | RRF_NOEXPAND, 0, value, &size));
    DWORD length = ExpandEnvironmentStringsA(value, publicFolder, MAX_PATH);
    ASSERT_TRUE(length && length <= MAX_PATH);
    const std::string downloads = std::string(publicFolder) + "\\Downloads";
    const bool made = !exists(downloads);
    ASSERT_TRUE(makeFolders(downloads + "\\App " + title + "\\Sub"));
    ASSERT_EQ(std::vector<std::string>({"App " + title + "\\", "App " + title + "\\Sub\\"}), listTree(downloads))
        << downloads << " holds something else";
    const std::string nested = downloads + "\\App " + title + "\\Sub\\user.cfg";
    const std::string alone = downloads + "\\" + title + ".txt";
    ASSERT_TRUE(writeFile(nested, "product file"));
    ASSERT_TRUE(writeFile(alone, "product file"));
    const std::string bystander = std::string(publicFolder) + "\\bystander " + title + ".txt";
    ASSERT_TRUE(writeFile(bystander, "not the product's"));

    std::vector<std::string> log = standardStrings();
    log.push_back("P0," + nested + ",2");
    log.push_back("P0," + alone + ",2");
    log.push_back("P0," + std::string(publicFolder) + "\\*.*,2");
    log.push_back("U0," + std::string(publicFolder) + ",0");
    writeLog(log);
    Process firstStage = startUninstaller();
    confirmFirstStage(firstStage);
    Process secondStage;
    HWND dialog = waitForFinishedDialog(&secondStage);
    ASSERT_TRUE(dialog);
    // Fatal: Delete All must not be pressed on a list that holds more.
    ASSERT_EQ(sortedNoCase({nested, alone}), sortedNoCase(listEntries(GetDlgItem(dialog, IDC_REMAINING))));
    press(dialog, IDC_DELETE_ALL);
    EXPECT_EQ(std::vector<std::string>(), listTree(downloads)) << "the product's files and folders go";
    EXPECT_TRUE(exists(downloads)) << "the emptied folder that belongs to everyone went";
    closeAndCheckCleanup(dialog, IDC_CLOSE, secondStage);
    EXPECT_TRUE(exists(bystander));
    DeleteFileA(bystander.c_str());
    if (made)
        RemoveDirectoryA(downloads.c_str());
}
