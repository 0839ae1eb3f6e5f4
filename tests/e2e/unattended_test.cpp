// Removal as a deployment tool runs it: the caller waits for the first stage, and once that has
// ended the removal is done; /VERYSILENT and /quiet ask nothing and show nothing in either
// stage, whatever the log asks, and /S and /SILENT are -s; the exit code says how the run
// ended.
#include <algorithm>
#include <functional>
#include <map>

#include <windows.h>

#include <sddl.h>

#include "product.h"

using namespace driver;

static std::string builtProductFile(const std::string& name)
{
    return buildDir() + "\\tests\\products\\" + name;
}

// The windows of two processes: every visible one, and every dialog (a message box is one)
// even before it shows, each as last seen: a box may be seen while it is made, before it has
// its caption and text.
struct WindowSearch {
    DWORD ids[2];
    std::map<HWND, std::string>* found;
};

static BOOL CALLBACK collectWindow(HWND window, LPARAM context)
{
    WindowSearch* search = reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (!owner || (owner != search->ids[0] && owner != search->ids[1]))
        return TRUE;
    wchar_t className[64];
    int length = GetClassNameW(window, className, 64);
    std::string name = utf8(className, length > 0 ? static_cast<size_t>(length) : 0);
    if (!IsWindowVisible(window) && name != "#32770")
        return TRUE;
    (*search->found)[window] = name + " «" + windowText(window) + "» " + messageBoxText(window);
    return TRUE;
}

// What a caller that waits for the first stage sees.
struct CallerView {
    long long exitCode = -1;          // -1: it did not end in time
    std::vector<std::string> windows; // of either stage, while the first one ran
    bool secondStageSeen = false;
    Process secondStage;              // still open, for waitForSecondStage
};

class UnattendedTest : public ProductTest {
protected:
    void SetUp() override
    {
        ProductTest::SetUp();
        ini = root + "\\settings.ini";
        signals = root + "\\Signals";
        key = "Software\\UninstTestUnattended\\" + title;
        ASSERT_TRUE(makeFolders(signals));
        SetEnvironmentVariableA("UNINST_TEST_RESULT", 0);
    }
    void TearDown() override
    {
        for (Holder& holder : holders)
            releaseHolder(holder);
        endSecondStage();
        deleteKey(key);
        if (!sharedValue.empty()) {
            HKEY shared;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, sharedDllsKey, 0, KEY_SET_VALUE, &shared) == ERROR_SUCCESS) {
                RegDeleteValueA(shared, sharedValue.c_str());
                RegCloseKey(shared);
            }
        }
        ProductTest::TearDown();
    }

    struct Holder {
        Process process;
        std::string signal;
    };
    // Starts the product's tool holding something (hold PATH, mutex NAME) until released.
    void hold(const std::string& verb, const std::string& name)
    {
        Holder holder;
        holder.signal = signals + "\\" + std::to_string(holdersMade++);
        holder.process = start("\"" + builtProductFile("tool.exe") + "\" " + verb + " \"" + name + "\" \"" +
                                   holder.signal + "\"",
                               root, temp);
        ASSERT_TRUE(holder.process.handle) << "the tool does not start";
        holders.push_back(holder);
        EXPECT_TRUE(waitForFile(holder.signal + ".ready", holder.process)) << verb << " " << name << ": not held";
    }
    void releaseHolder(Holder& holder)
    {
        if (!holder.process.handle)
            return;
        writeFile(holder.signal + ".release", "");
        waitExit(holder.process, 10000);
    }
    // Waits for `path` to appear while `process` runs.
    bool waitForFile(const std::string& path, const Process& process, DWORD milliseconds = 15000)
    {
        DWORD startTime = GetTickCount();
        while (!exists(path)) {
            if (WaitForSingleObject(process.handle, 20) != WAIT_TIMEOUT || GetTickCount() - startTime > milliseconds)
                return exists(path);
        }
        return true;
    }

    // Ends a second stage still running from this test's temporary copy; whether there was one.
    bool endSecondStage()
    {
        Process secondStage = findSecondStage(temp);
        if (!secondStage.handle)
            return false;
        CloseHandle(secondStage.handle);
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, secondStage.id);
        if (process) {
            TerminateProcess(process, 0xDEAD);
            WaitForSingleObject(process, 10000);
            CloseHandle(process);
        }
        return true;
    }

    // A fresh product: the uninstaller, files in its folder and below it, a value of its key
    // and an entry of an INI file beside it (with a section of someone else's).
    void layOutProduct()
    {
        removeTree(product);
        removeTree(temp);
        ASSERT_TRUE(makeFolders(product + "\\data\\deep"));
        ASSERT_TRUE(makeFolders(temp));
        ASSERT_TRUE(copyFile(uninstallerImage(), exe));
        for (const char* name : {"readme.txt", "data\\a.dat", "data\\deep\\b.dat"})
            ASSERT_TRUE(writeFile(product + "\\" + name, "installed"));
        ASSERT_TRUE(setValue(key, "Path", product));
        ASSERT_TRUE(writeFile(ini, "[Product]\r\nPath=x\r\n[Other]\r\nkeep=1\r\n"));
    }
    // The lines that remove all of layOutProduct, the uninstaller's own file and folder last.
    std::vector<std::string> productLines() const
    {
        return {"J0,1," + key + ",", "M0," + ini + ",Product,Path", "P0," + product + "\\readme.txt,0",
                "U0," + product + ",1"};
    }
    // The log: the standard strings, string 51 and `actions`, with %P the product folder, %T
    // the product's tool, %H its library and %D the temporary directory.
    void writeActions(const std::vector<std::string>& actions)
    {
        std::vector<std::string> log = standardStrings();
        log.push_back("A51,Delete %s?");
        log.push_back("[Actions]");
        for (const std::string& line : actions) {
            log.push_back(replaceAll(replaceAll(replaceAll(replaceAll(line, "%P", product), "%T", builtProductFile("tool.exe")),
                                                "%H", builtProductFile("hooks.dll")),
                                     "%D", temp));
        }
        writeLog(log);
    }
    bool productKeyExists()
    {
        std::string data;
        return getValue(key, "Path", &data);
    }
    std::string iniEntry()
    {
        char value[64];
        GetPrivateProfileStringA("Product", "Path", "(none)", value, sizeof value, ini.c_str());
        return value;
    }

    // Starts the uninstaller from the product folder with `arguments` and TMP and TEMP set to
    // `tempDir`, and waits for it as a deployment tool does, collecting meanwhile every window
    // of either stage. `answer`, when given, answers each message box (by its text) as it
    // comes up.
    CallerView runAndWait(const std::string& arguments, const std::string& tempDir,
                          const std::function<int(const std::string&)>& answer = nullptr)
    {
        CallerView run;
        std::string line = "\"" + exe + "\" " + arguments;
        Process first = start(line, product, tempDir);
        EXPECT_TRUE(first.handle) << "cannot start " << line;
        if (!first.handle)
            return run;
        Process second;
        std::map<HWND, std::string> windows;
        DWORD startTime = GetTickCount();
        while (WaitForSingleObject(first.handle, 10) == WAIT_TIMEOUT && GetTickCount() - startTime < 60000) {
            if (!second.handle)
                second = findSecondStage(tempDir);
            WindowSearch search = {{first.id, second.id}, &windows};
            EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&search));
            HWND box = answer ? waitForDialog(caption(), 0xFFFF, 0) : 0;
            if (box) {
                // Its text may come a moment after the box itself.
                for (DWORD shown = GetTickCount(); messageBoxText(box).empty() && GetTickCount() - shown < 2000;)
                    Sleep(10);
                EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&search));  // the box among them
                press(box, answer(messageBoxText(box)));
                EXPECT_TRUE(waitGone(box, 5000));
            }
        }
        for (const auto& window : windows)
            run.windows.push_back(window.second);
        run.secondStageSeen = second.handle != 0;
        run.secondStage = second;
        run.exitCode = waitExit(first, 0);
        return run;
    }
    // The second stage of a run has ended, and its copy, batch job and their folder have gone:
    // before the next run of a test, which would otherwise meet them.
    void waitForSecondStage(CallerView& run, const std::string& tempDir)
    {
        if (!run.secondStage.handle)
            return;
        EXPECT_EQ(run.exitCode, waitExit(run.secondStage, 15000)) << "the second stage did not end with the outcome";
        EXPECT_TRUE(waitForTree(tempDir, {}, 20000))
            << "the temporary copy or its batch job stayed: " << ::testing::PrintToString(listTree(tempDir));
    }

    static constexpr const char* sharedDllsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
    std::string ini;      // root\settings.ini
    std::string signals;  // root\Signals: the holders' ready and release files
    std::string key;      // below HKCU
    std::string sharedValue;
    std::vector<Holder> holders;
    int holdersMade = 0;  // each holder has signal files of its own
};

// The caller's wait: when the first stage ends, everything the log names is gone already, but
// for the uninstaller's own file and folder, which go a moment later. The switches in any case.
TEST_F(UnattendedTest, WhenTheFirstStageEndsTheRemovalIsDone)
{
    for (const char* switches : {"/VERYSILENT", "/verysilent", "/quiet", "/QUIET", "\"/Quiet\"", "/S", "/s",
                                 "/SILENT", "/Silent", "-s"}) {
        std::string arguments = switches;
        SCOPED_TRACE(arguments);
        layOutProduct();
        writeActions(productLines());
        ASSERT_FALSE(HasFatalFailure());
        CallerView run = runAndWait(arguments, temp);
        // Now, the moment it has ended. Under Wine this look into the folder keeps it from being
        // removed for that moment (error 32, not so on Windows): the second stage tries again.
        std::vector<std::string> left = listTree(product);
        EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"uninst.exe"}) << "left: " << left.size();
        EXPECT_FALSE(productKeyExists());
        EXPECT_EQ("(none)", iniEntry());
        EXPECT_EQ(0, run.exitCode);
        EXPECT_TRUE(run.secondStageSeen);
        EXPECT_EQ(std::vector<std::string>(), run.windows);
        EXPECT_TRUE(waitFilesGone({exe, product}, 10000))
            << "the uninstaller's own file or folder stayed: " << listTree(product).size() << " entries";
        waitForSecondStage(run, temp);
        std::string other;
        EXPECT_TRUE(readFile(ini, &other) && other.find("[Other]\r\nkeep=1") != std::string::npos) << other;
        if (HasFatalFailure())
            return;
    }
}

// The uninstaller's own file, held by someone else as its process ends (as a scanner may open
// it then), goes once it is let go: the second stage tries it again for a while.
TEST_F(UnattendedTest, OwnFileHeldAsTheFirstStageEndsGoesOnceLetGo)
{
    layOutProduct();
    writeActions(productLines());
    ASSERT_FALSE(HasFatalFailure());
    hold("hold", exe);  // others may read it, not delete it
    ASSERT_FALSE(HasFatalFailure());
    CallerView run = runAndWait("/VERYSILENT", temp);
    EXPECT_EQ(0, run.exitCode) << "the file that waits for the first stage counts as left";
    Sleep(300);
    EXPECT_TRUE(exists(exe)) << "the hold did not keep the file: the test shows nothing";
    for (Holder& holder : holders)
        releaseHolder(holder);
    holders.clear();
    EXPECT_TRUE(waitFilesGone({exe, product}, 10000))
        << "the uninstaller's own file or folder stayed: " << listTree(product).size() << " entries";
    waitForSecondStage(run, temp);
}

// A key of the current user with the value «kept» that everyone may read and nobody may set or
// delete (the owner may still change the access list). False when the system lets it be set.
static bool makeLockedValue(const std::string& path)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, 0, 0, KEY_SET_VALUE | WRITE_DAC, 0, &key, 0) != ERROR_SUCCESS)
        return false;
    PSECURITY_DESCRIPTOR descriptor = 0;
    bool locked = RegSetValueExA(key, "kept", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2) == ERROR_SUCCESS &&
                  ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;KR;;;WD)", SDDL_REVISION_1,
                                                                       &descriptor, 0) &&
                  RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
    LocalFree(descriptor);
    RegCloseKey(key);
    HKEY again;
    if (locked && RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, &again) == ERROR_SUCCESS) {
        RegCloseKey(again);
        return false;
    }
    return locked;
}

// Opens the key again and deletes it; true when its value was still there.
static bool removeLockedValue(const std::string& path)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, WRITE_DAC, &key) != ERROR_SUCCESS)
        return false;
    PSECURITY_DESCRIPTOR descriptor = 0;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;KA;;;WD)", SDDL_REVISION_1, &descriptor, 0))
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    RegCloseKey(key);
    bool kept = RegGetValueA(HKEY_CURRENT_USER, path.c_str(), "kept", RRF_RT_REG_SZ, 0, 0, 0) == ERROR_SUCCESS;
    return RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str()) == ERROR_SUCCESS && kept;
}

// Each exit code from a real cause, unattended: no box and no window, whatever the log asks.
TEST_F(UnattendedTest, ExitCodeSaysHowTheRunEnded)
{
    enum Setup { NOTHING, HELD_FILE, HELD_MUTEX, NO_LOG, NO_TEMP, SHARED_COUNT_ONE, RESULT_ZERO, LOCKED_VALUE };
    const struct {
        const char* what;
        Setup setup;
        const char* held;                  // the file the tool holds open, below the product
        std::vector<std::string> actions;  // after productLines(): U lines run last line first
        const char* switches;
        long long code;
        std::vector<std::string> stays;    // of the product, once the run is over; "all": nothing goes
    } cases[] = {
        {"everything gone, some of it before", NOTHING, "", {"P0,%P\\never-installed.txt,0", "U0,%P\\absent,1"},
         "/VERYSILENT", 0, {}},
        // A P line of mode 1 keeps its file, a listed one stays, and so do the files of a U line of
        // mode 0 and a released shared library: none of them counts.
        {"only what the log lists or this mode keeps stays", SHARED_COUNT_ONE, "",
         {"P0,%P\\ask.txt,1", "P0,%P\\list.txt,2", "U0,%P\\data,0", "K0,%P\\shared.dll"}, "/VERYSILENT", 0,
         {"ask.txt", "data\\", "data\\a.dat", "data\\deep\\", "data\\deep\\b.dat", "data\\held.dat", "list.txt",
          "shared.dll"}},
        {"a file held open", HELD_FILE, "held.dat", {"P0,%P\\held.dat,0"}, "/quiet", 1, {"held.dat"}},
        {"a folder that such a file keeps", HELD_FILE, "data\\held.dat", {"U0,%P\\data,1"}, "/VERYSILENT", 1,
         {"data\\", "data\\held.dat"}},
        // A key that lets everyone read it and nobody set or delete its values.
        {"a registry value that may not be deleted", LOCKED_VALUE, "", {"J0,1,%L,kept"}, "/VERYSILENT", 1, {}},
        {"a silent run ends with 0 whatever it leaves", HELD_FILE, "held.dat", {"P0,%P\\held.dat,0"}, "-s", 0,
         {"held.dat"}},
        {"an F program cancels", NOTHING, "", {"E1001,%T run exit=65535"}, "/VERYSILENT", 1602, {"all"}},
        {"a C call cancels", RESULT_ZERO, "", {"C0,%H,StdCall1,1,cancel"}, "/VERYSILENT", 1602, {"all"}},
        // Buttons 4 are Yes and No: no answer of the box would cancel, the unattended mode does.
        {"a running application cancels", HELD_MUTEX, "", {"B0,1,%M,Close it,4"}, "/VERYSILENT", 1602, {"all"}},
        {"the log cannot be read", NO_LOG, "", {}, "/VERYSILENT", 1603, {"all"}},
        {"the copy cannot be made", NO_TEMP, "", {}, "/VERYSILENT", 1603, {"all"}},
        // The first stage's own E line spoils the copy it made: the second stage cannot start.
        {"the second stage cannot be started", NOTHING, "", {"E0,%T write-each %D delstub.exe no-program"},
         "/VERYSILENT", 1603, {"all"}},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.what);
        layOutProduct();
        std::string mutex = title + "[" + std::to_string(i) + "]";
        std::vector<std::string> actions = productLines();
        const std::string locked = key + "Locked";
        for (const std::string& line : c.actions)
            actions.push_back(replaceAll(replaceAll(line, "%M", mutex), "%L", locked));
        writeActions(actions);
        for (const char* name : {"ask.txt", "list.txt", "held.dat", "shared.dll", "data\\held.dat"})
            ASSERT_TRUE(writeFile(product + "\\" + name, "installed"));
        std::string tempDir = temp;
        switch (c.setup) {
        case NOTHING: break;
        case HELD_FILE: hold("hold", product + "\\" + c.held); break;
        case HELD_MUTEX: hold("mutex", mutex); break;
        case NO_LOG: ASSERT_TRUE(DeleteFileA((product + "\\uninstal.ini").c_str())); break;
        case NO_TEMP: tempDir = root + "\\NoSuchTemp"; break;
        case SHARED_COUNT_ONE: {
            sharedValue = product + "\\shared.dll";
            HKEY shared;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, sharedDllsKey, 0, 0, 0, KEY_SET_VALUE, 0, &shared, 0));
            DWORD one = 1;
            RegSetValueExA(shared, sharedValue.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
            RegCloseKey(shared);
            break;
        }
        case RESULT_ZERO: SetEnvironmentVariableA("UNINST_TEST_RESULT", "0"); break;
        case LOCKED_VALUE: ASSERT_TRUE(makeLockedValue(locked)); break;
        }
        ASSERT_FALSE(HasFatalFailure());
        std::vector<std::string> before = listTree(product);
        CallerView run = runAndWait(c.switches, tempDir);
        SetEnvironmentVariableA("UNINST_TEST_RESULT", 0);
        EXPECT_EQ(c.code, run.exitCode);
        EXPECT_EQ(std::vector<std::string>(), run.windows) << "a window of either stage";
        if (c.stays == std::vector<std::string>{"all"}) {
            EXPECT_FALSE(endSecondStage()) << "a second stage runs";
            EXPECT_EQ(std::vector<std::string>(), listTree(tempDir)) << "the copy or its folder stayed";
            EXPECT_EQ(before, listTree(product)) << "the product changed";
            EXPECT_TRUE(productKeyExists());
            EXPECT_EQ("x", iniEntry());
        } else {
            waitForSecondStage(run, tempDir);
            EXPECT_FALSE(exists(exe));
            EXPECT_EQ(c.stays, listTree(product));
            EXPECT_FALSE(productKeyExists());
        }
        if (c.setup == SHARED_COUNT_ONE) {
            // The count went with the product's use of the file; the file is never deleted unasked.
            HKEY shared;
            ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, sharedDllsKey, 0, KEY_QUERY_VALUE, &shared));
            EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(shared, sharedValue.c_str(), 0, 0, 0, 0));
            RegCloseKey(shared);
        }
        if (c.setup == LOCKED_VALUE)
            EXPECT_TRUE(removeLockedValue(locked)) << "the locked value went";
        for (Holder& holder : holders)
            releaseHolder(holder);
        holders.clear();
        if (HasFatalFailure())
            return;
    }
}

// A second stage started by hand, unattended, ends with its own outcome too.
TEST_F(UnattendedTest, SecondStageStartedByHandEndsWithItsOutcome)
{
    const struct {
        const char* switches;
        bool held;
        long long code;
    } cases[] = {{"/VERYSILENT", false, 0}, {"/quiet", true, 1}, {"-s", true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.switches) + (c.held ? ", a file held open" : ""));
        layOutProduct();
        // Not its own file nor folder: it runs from them.
        writeActions({"J0,1," + key + ",", "P0,%P\\readme.txt,0", "P0,%P\\data\\a.dat,0"});
        ASSERT_FALSE(HasFatalFailure());
        if (c.held)
            hold("hold", product + "\\data\\a.dat");
        CallerView run = runAndWait(std::string(c.switches) + " \"" + product + "\\uninstal.ini\"", temp);
        EXPECT_EQ(c.code, run.exitCode);
        EXPECT_FALSE(run.secondStageSeen) << "a copy of it ran";
        EXPECT_EQ(std::vector<std::string>(), run.windows);
        EXPECT_FALSE(exists(product + "\\readme.txt"));
        EXPECT_EQ(c.held, exists(product + "\\data\\a.dat"));
        EXPECT_FALSE(productKeyExists());
        for (Holder& holder : holders)
            releaseHolder(holder);
        holders.clear();
        EXPECT_EQ(std::vector<std::string>(), listTree(temp)) << "started by hand, it has no copy to remove";
        if (HasFatalFailure())
            return;
    }
}

// A run killed half-way: the first stage does not wait for a second stage that has died, even
// while a program it started lives on.
TEST_F(UnattendedTest, KilledSecondStageEndsTheWait)
{
    layOutProduct();
    const std::string signal = signals + "\\second";
    // Numbered into the second stage, between the registry and the files: it holds a file
    // open until it is told to let go.
    // A copy of the tool of this test's own, so that its process is told apart from the tools
    // other tests run at the same time.
    const std::string holderImage = signals + "\\holder.exe";
    ASSERT_TRUE(CopyFileA(builtProductFile("tool.exe").c_str(), holderImage.c_str(), FALSE));
    writeActions({"J0,1," + key + ",", "E20500," + holderImage + " hold %P\\readme.txt " + signal,
                  "P0,%P\\readme.txt,0"});
    ASSERT_FALSE(HasFatalFailure());
    Process first = start("\"" + exe + "\" /VERYSILENT", product, temp);
    ASSERT_TRUE(first.handle);
    started.push_back(first);
    EXPECT_TRUE(waitForFile(signal + ".ready", first)) << "the second stage did not run its program";
    Process holder = findProcess(holderImage);
    EXPECT_TRUE(holder.handle) << "the program is not running";
    EXPECT_TRUE(endSecondStage()) << "no second stage to kill";
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(first.handle, 15000))
        << "the first stage still waits for its dead second stage";
    started.pop_back();
    EXPECT_EQ(1603, waitExit(first, 0));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(holder.handle, 0))
        << "the program ended: the test shows nothing";
    writeFile(signal + ".release", "");
    EXPECT_EQ(0, waitExit(holder, 10000));
    EXPECT_TRUE(exists(product + "\\readme.txt")) << "a line after the kill ran";
    EXPECT_FALSE(productKeyExists()) << "the line before it did not";
}

// Interactive, the caller waits as well: the first stage ends with the actions, before the
// dialog's end view, and the uninstaller's own file and folder are never offered as left over.
TEST_F(UnattendedTest, InteractiveRunWaitsAndListsOnlyWhatStays)
{
    layOutProduct();
    const std::string held = product + "\\data\\held.dat";
    ASSERT_TRUE(writeFile(held, "installed"));
    hold("hold", held);
    // Numbered into the second stage: its program runs until it is told to end, so the
    // dialog's actions are under way for as long as the test likes.
    const std::string signal = signals + "\interactive";
    const std::string holderImage = signals + "\holder.exe";
    ASSERT_TRUE(CopyFileA(builtProductFile("tool.exe").c_str(), holderImage.c_str(), FALSE));
    std::vector<std::string> actions = productLines();
    actions.push_back("E20500," + holderImage + " hold %P\\readme.txt " + signal);
    writeActions(actions);
    ASSERT_FALSE(HasFatalFailure());
    Process first = startUninstaller();
    confirmFirstStage(first);
    EXPECT_TRUE(waitForFile(signal + ".ready", first)) << "the second stage did not run its program";
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(first.handle, 0))
        << "the first stage ended while the dialog's actions ran";
    writeFile(signal + ".release", "");
    Process secondStage;
    HWND dialog = waitForFinishedDialog(&secondStage);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(std::vector<std::string>{held}, listEntries(GetDlgItem(dialog, IDC_REMAINING)));
    EXPECT_FALSE(exists(exe)) << "the uninstaller's file waits for the dialog";
    EXPECT_EQ((std::vector<std::string>{"data\\", "data\\held.dat"}), listTree(product));
    closeAndCheckCleanup(dialog, IDC_CLOSE, secondStage);
}

// /S and /SILENT are -s: no confirmation and no dialog, but the questions -s asks are still
// asked (a P line of mode 1's, a running application's), and their answers count.
TEST_F(UnattendedTest, SilentSwitchesStillAskWhatDashSAsks)
{
    const struct {
        const char* line;      // after productLines(); %M is a mutex the tool holds
        const char* question;  // %P the product folder
        int button;
        std::vector<std::string> stays;
    } cases[] = {
        {"P0,%P\\ask.txt,1", "Delete %P\\ask.txt?", IDYES, {}},
        {"P0,%P\\ask.txt,1", "Delete %P\\ask.txt?", IDNO, {"ask.txt"}},
        // Buttons 4 are Yes and No; No goes on although the application runs.
        {"B0,1,%M,Close it,4", "Close it", IDNO, {}},
    };
    for (const char* switches : {"/S", "/SILENT", "-s"}) {
        for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
            const auto& c = cases[i];
            SCOPED_TRACE(std::string(switches) + ", case " + std::to_string(i) + ": " + c.line);
            layOutProduct();
            ASSERT_TRUE(writeFile(product + "\\ask.txt", "installed"));
            std::string mutex = title + "[" + std::to_string(i) + switches + "]";
            std::vector<std::string> actions = productLines();
            actions.push_back(replaceAll(c.line, "%M", mutex));
            writeActions(actions);
            if (std::string(c.line)[0] == 'B')
                hold("mutex", mutex);
            ASSERT_FALSE(HasFatalFailure());
            std::vector<std::string> asked;
            CallerView run = runAndWait(switches, temp, [&](const std::string& text) {
                asked.push_back(text);
                return c.button;
            });
            for (Holder& holder : holders)
                releaseHolder(holder);
            holders.clear();
            EXPECT_EQ(std::vector<std::string>{replaceAll(c.question, "%P", product)}, asked);
            EXPECT_EQ(0, run.exitCode);
            EXPECT_TRUE(run.secondStageSeen);
            waitForSecondStage(run, temp);
            // The question is the only window: no confirmation, no progress dialog.
            ASSERT_EQ(1u, run.windows.size()) << ::testing::PrintToString(run.windows);
            EXPECT_EQ(0u, run.windows[0].find("#32770 «" + caption() + "»")) << run.windows[0];
            EXPECT_TRUE(waitForTree(product, c.stays, 10000)) << ::testing::PrintToString(listTree(product));
            EXPECT_FALSE(productKeyExists());
            EXPECT_EQ("(none)", iniEntry());
            if (HasFatalFailure())
                return;
        }
    }
}
