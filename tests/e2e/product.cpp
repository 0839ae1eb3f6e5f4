/*
 * Implements the fixture that runs the uninstaller end to end on a made-up product. Each test gets
 * its own folder tree, registry key and copy of the image, next to bystander items that must
 * survive the run. A test normally writes a log, starts the uninstaller, answers the confirmation,
 * waits for the finished dialog and closes it; silent runs go through one polling loop instead.
 * The helpers share the list of started processes, the confirmed first stage and a listing of the
 * temporary folder taken at the start. Several of them drop the last started process, so the order
 * of calls matters.
 */
#include "product.h"

#include <algorithm>

using namespace driver;

// The bystander folder as listTree reports it: relative paths, folders with a trailing backslash.
// It must match what SetUp creates, since TearDown compares the two.
static const std::vector<std::string> bystanderFiles = {"keep.txt", "sub\\", "sub\\keep.dat"};

void ProductTest::SetUp()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite and test name, as in "ProductTest.DialogUsesCommonControlsSix". It keeps the folders
    // and registry keys of different tests apart, and is also the product name in the log.
    title = std::string(info->test_suite_name()) + "." + info->name();
    root = "C:\\e2e\\" + title;
    removeTree(root);
    product = root + "\\Product";
    temp = root + "\\Temp";
    bystander = root + "\\Bystander";
    ASSERT_TRUE(makeFolders(product));
    ASSERT_TRUE(makeFolders(temp));
    ASSERT_TRUE(makeFolders(bystander + "\\sub"));
    ASSERT_TRUE(writeFile(bystander + "\\keep.txt", "bystander"));
    ASSERT_TRUE(writeFile(bystander + "\\sub\\keep.dat", "bystander data"));
    bystanderKey = "Software\\UninstTestBystander\\" + title;
    ASSERT_TRUE(setValue(bystanderKey, "keep", "yes"));
    exe = product + "\\uninst.exe";
    ASSERT_TRUE(copyFile(uninstallerImage(), exe)) << uninstallerImage();
}

void ProductTest::TearDown()
{
    // Only processes still owned by the fixture are here: helpers that hand a handle to waitExit,
    // which closes it, take the entry out first. The processes go before the tree, because a
    // running image cannot be deleted.
    for (Process& process : started) {
        if (process.handle) {
            TerminateProcess(process.handle, 0xDEAD);
            CloseHandle(process.handle);
        }
    }
    // Its second stage has ended by now: a first stage never outlives it.
    if (firstStage.handle)
        waitExit(firstStage, 15000);
    // These checks do not abort, so the key and the tree are removed even when one fails.
    EXPECT_EQ(bystanderFiles, listTree(bystander)) << "the bystander folder changed";
    std::string data;
    EXPECT_TRUE(readFile(bystander + "\\keep.txt", &data) && data == "bystander");
    EXPECT_TRUE(readFile(bystander + "\\sub\\keep.dat", &data) && data == "bystander data");
    EXPECT_TRUE(getValue(bystanderKey, "keep", &data) && data == "yes") << "the bystander key changed";
    deleteKey(bystanderKey);
    removeTree(root);
}

void ProductTest::writeLog(const std::vector<std::string>& lines, const std::string& name)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    ASSERT_TRUE(writeFile(product + "\\" + name, text));
}

// The list ends inside [Strings], so a caller can append more A lines before its actions. The view
// checks below compare control texts with these literals: change both together.
std::vector<std::string> ProductTest::standardStrings() const
{
    return {
        "[Strings]",
        "A10," + title,
        "A48," + captionStart,
        "A43,Remove %s from this computer?",
        "A13,Finish",
        "A44,Delete",
        "A45,Delete all",
        "A46,Close",
        "A50,Uninstallation complete.",
        "A53,These files could not be removed:",
        "A54,Removing registry entries...",
        "A42,Removing files...",
        "A58,Please wait.",
    };
}

Process ProductTest::startUninstaller(const std::string& arguments)
{
    std::string line = "\"" + exe + "\"";
    if (!arguments.empty())
        line += " " + arguments;
    // Must precede the start: whatever the run adds to the folder is recognized by its absence
    // here.
    tempBefore = listTree(temp);
    Process process = start(line, product, temp);
    EXPECT_TRUE(process.handle) << "cannot start " << line;
    // Added even when the start failed, so that a later pop_back removes this entry and not
    // another; TearDown skips null handles.
    started.push_back(process);
    return process;
}

void ProductTest::answerConfirmation(int button, const std::string& question)
{
    HWND box = waitForDialog(caption(), 0xFFFF, 15000);
    ASSERT_TRUE(box) << "no confirmation box titled «" << caption() << "»";
    EXPECT_EQ(question.empty() ? confirmation() : question, messageBoxText(box));
    press(box, button);
}

// The process must be the last one started. Once moved to firstStage it is waited for in TearDown,
// not terminated.
void ProductTest::confirmFirstStage(Process confirmed, const std::string& question)
{
    answerConfirmation(IDYES, question);
    started.pop_back();  // started last: it is kept in firstStage instead
    firstStage = confirmed;
}

void ProductTest::expectFirstStageEnded()
{
    ASSERT_TRUE(firstStage.handle) << "no first stage was confirmed";
    EXPECT_EQ(0, waitExit(firstStage, 15000)) << "the first stage did not end with the removal";
}

// Returns 0 after a reported failure, so callers must check the result before using the dialog.
HWND ProductTest::waitForFinishedDialog(Process* secondStage, const std::string& closingLine,
                                        const std::string& dialogCaption)
{
    const std::string title = dialogCaption.empty() ? caption() : dialogCaption;
    HWND dialog = waitForDialog(title, IDC_PROGRESS, 15000);
    EXPECT_TRUE(dialog) << "no progress dialog titled «" << title << "»";

    if (!dialog)
        return 0;
    DWORD id = 0;
    // The caller only started the first stage, so the second is identified through the window it
    // owns.
    GetWindowThreadProcessId(dialog, &id);
    secondStage->id = id;
    secondStage->handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, id);
    // Registered before the wait, so TearDown ends the process if the closing line never comes.
    started.push_back(*secondStage);
    // The run is over when the status list ends with the closing line.
    DWORD startTime = GetTickCount();
    for (;;) {
        std::vector<std::string> lines = listEntries(GetDlgItem(dialog, IDC_PROGRESS));
        if (!lines.empty() && lines.back() == closingLine)
            break;
        // No look at the first stage here: it is told just before the closing line is added,
        // so between the two it has ended with the line still missing, and a look would race
        // with that. UnattendedTest checks what is gone the moment it ends.
        if (GetTickCount() - startTime > 15000) {
            ADD_FAILURE() << "the second stage did not finish";
            return 0;
        }
        Sleep(20);
    }
    // Empty when the test did not go through confirmFirstStage, as with a run that asks nothing.
    if (firstStage.handle)
        expectFirstStageEnded();
    return dialog;
}

void ProductTest::expectLeftoverView(HWND dialog)
{
    // A null text is not compared, and the enabled state counts only for visible controls.
    struct Expected { int id; bool visible, enabled; const char* text; } view[] = {
        {IDC_NOTE, true, true, "These files could not be removed:"},
        {IDC_REMAINING, true, true, nullptr},
        {IDC_CLOSE, true, true, "Close"},
        {IDC_DELETE, true, true, "Delete"},
        {IDC_DELETE_ALL, true, true, "Delete all"},
        {IDC_DONE, false, false, nullptr},
        {IDC_PROGRESS, true, true, nullptr},
    };
    for (const Expected& e : view) {
        ControlState state = control(dialog, e.id);
        EXPECT_EQ(e.visible, state.visible) << "control " << e.id;
        if (e.visible)
            EXPECT_EQ(e.enabled, state.enabled) << "control " << e.id;
        if (e.text)
            EXPECT_EQ(e.text, state.text) << "control " << e.id;
    }
}

void ProductTest::expectFinishedView(HWND dialog)
{
    ControlState done = control(dialog, IDC_DONE);
    EXPECT_TRUE(done.visible && done.enabled);
    EXPECT_EQ("Finish", done.text);
    EXPECT_FALSE(control(dialog, IDC_NOTE).visible);
    EXPECT_FALSE(control(dialog, IDC_REMAINING).visible);
    EXPECT_FALSE(control(dialog, IDC_DELETE).enabled);
    EXPECT_FALSE(control(dialog, IDC_DELETE_ALL).enabled);
    EXPECT_FALSE(control(dialog, IDC_CLOSE).enabled);
    RECT frame, button;
    GetWindowRect(dialog, &frame);
    GetWindowRect(GetDlgItem(dialog, IDC_DONE), &button);
    // The margin is three quarters of the button height, in whole pixels: a button 25 high with
    // its bottom at 400 gives 400 + 75 / 4 = 418.
    EXPECT_EQ(button.bottom + (button.bottom - button.top) * 3 / 4, frame.bottom) << "ends just below Finish";
}

// The second stage must be the last entry in started, as waitForFinishedDialog leaves it.
void ProductTest::closeAndCheckCleanup(HWND dialog, int button, Process& secondStage)
{
    press(dialog, button);
    EXPECT_TRUE(waitGone(dialog, 10000)) << "the dialog stayed";
    started.pop_back();  // waitExit closes the handle
    EXPECT_EQ(0, waitExit(secondStage, 15000));
    EXPECT_TRUE(waitForTree(temp, tempBefore, 20000))
        << "the temporary copy, its batch job or their folder stayed: " << ::testing::PrintToString(listTree(temp));
}

// Accepts dir\<16 letters a to p>\delstub.exe. With dir "C:\T" the length must be 5 + 16 + 12 =
// 33; checking it first keeps the offsets below in range.
bool ProductTest::isRunCopy(const std::string& dir, const std::string& image) const
{
    const std::string start = upper(dir + "\\");
    const std::string end = "\\DELSTUB.EXE";
    std::string path = upper(image);
    if (path.size() != start.size() + 16 + end.size() || path.compare(0, start.size(), start) != 0 ||
        path.compare(path.size() - end.size(), end.size(), end) != 0)
        return false;
    // Taken from the original spelling, not the upper-case copy, because the letters must be lower
    // case.
    std::string name = image.substr(start.size(), 16);
    for (char c : name) {
        if (c < 'a' || c > 'p')
            return false;
    }
    // In the test's own temporary folder, a name already listed before the start belongs to an
    // earlier run.
    return dir != temp || std::find(tempBefore.begin(), tempBefore.end(), name + "\\") == tempBefore.end();
}

Process ProductTest::findSecondStage(const std::string& dir) const
{
    return findProcess([&](const std::string& image) { return isRunCopy(dir, image); });
}

// True means a second stage was found, even if it ended before it could be opened again. The wait
// lets termination complete before the caller looks at what is left.
bool ProductTest::endSecondStage()
{
    Process secondStage = findSecondStage(temp);
    if (!secondStage.handle)
        return false;
    CloseHandle(secondStage.handle);  // opened only to wait on
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, secondStage.id);
    if (process) {
        TerminateProcess(process, 0xDEAD);
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
    }
    return true;
}

void ProductTest::runSilently(const std::vector<std::string>& actions,
                              const std::function<int(const std::string&)>& answer)
{
    std::vector<std::string> log = standardStrings();
    log.push_back("A51,Delete %s?");
    log.push_back("[Actions]");
    log.insert(log.end(), actions.begin(), actions.end());
    writeLog(log);
    runLogSilently(answer);
}

// Runs the uninstal.ini already in the product folder; runSilently writes one first.
void ProductTest::runLogSilently(const std::function<int(const std::string&)>& answer)
{
    Process run = startUninstaller("-s \"" + product + "\\uninstal.ini\"");
    started.pop_back();  // waitExit closes the handle
    DWORD startTime = GetTickCount();
    while (run.handle && WaitForSingleObject(run.handle, 0) == WAIT_TIMEOUT &&
           GetTickCount() - startTime < 60000) {
        // The 50 ms wait also paces the loop between looks at the process.
        HWND box = waitForDialog(caption(), 0xFFFF, 50);
        if (!box)
            continue;
        std::string text = messageBoxText(box);
        // Without an answer function any question is a failure, but it still gets No so that the
        // run is not left waiting.
        int button = IDNO;
        if (answer)
            button = answer(text);
        else
            ADD_FAILURE() << "a silent run asked «" << text << "»";
        press(box, button);
        // Otherwise the next round could find the same box and answer it twice.
        EXPECT_TRUE(waitGone(box, 5000)) << "the question «" << text << "» stayed";
    }
    EXPECT_EQ(0, waitExit(run, 1000)) << "the silent run did not end with exit code 0";
}
