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
        const char* meaning;               // the report's exit line's
        std::vector<std::string> stays;    // of the product, once the run is over; "all": nothing goes
    } cases[] = {
        {"everything gone, some of it before", NOTHING, "", {"P0,%P\\never-installed.txt,0", "U0,%P\\absent,1"},
         "/VERYSILENT", 0, "done", {}},
        // A P line of mode 1 keeps its file, a listed one stays, and so do the files of a U line of
        // mode 0 and a released shared library: none of them counts.
        {"only what the log lists or this mode keeps stays", SHARED_COUNT_ONE, "",
         {"P0,%P\\ask.txt,1", "P0,%P\\list.txt,2", "U0,%P\\data,0", "K0,%P\\shared.dll"}, "/VERYSILENT", 0, "done",
         {"ask.txt", "data\\", "data\\a.dat", "data\\deep\\", "data\\deep\\b.dat", "data\\held.dat", "list.txt",
          "shared.dll"}},
        {"a file held open", HELD_FILE, "held.dat", {"P0,%P\\held.dat,0"}, "/quiet", 1, "left", {"held.dat"}},
        {"a folder that such a file keeps", HELD_FILE, "data\\held.dat", {"U0,%P\\data,1"}, "/VERYSILENT", 1, "left",
         {"data\\", "data\\held.dat"}},
        // A key that lets everyone read it and nobody set or delete its values.
        {"a registry value that may not be deleted", LOCKED_VALUE, "", {"J0,1,%L,kept"}, "/VERYSILENT", 1, "left", {}},
        {"a silent run ends with 0 whatever it leaves", HELD_FILE, "held.dat", {"P0,%P\\held.dat,0"}, "-s", 0, "left",
         {"held.dat"}},
        {"an F program cancels", NOTHING, "", {"E1001,%T run exit=65535"}, "/VERYSILENT", 1602, "cancelled", {"all"}},
        {"a C call cancels", RESULT_ZERO, "", {"C0,%H,StdCall1,1,cancel"}, "/VERYSILENT", 1602, "cancelled", {"all"}},
        // Buttons 4 are Yes and No: no answer of the box would cancel, the unattended mode does.
        {"a running application cancels", HELD_MUTEX, "", {"B0,1,%M,Close it,4"}, "/VERYSILENT", 1602, "cancelled", {"all"}},
        {"the log cannot be read", NO_LOG, "", {}, "/VERYSILENT", 1603, "failed", {"all"}},
        {"the copy cannot be made", NO_TEMP, "", {}, "/VERYSILENT", 1603, "failed", {"all"}},
        // The first stage's own E line spoils the copy it made: the second stage cannot start.
        {"the second stage cannot be started", NOTHING, "", {"E0,%T write-each %D delstub.exe no-program"},
         "/VERYSILENT", 1603, "failed", {"all"}},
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
        // The report's exit line comes from the process that decides the code: the second stage,
        // or a first stage that ends without one.
        std::string report = root + "\\exit" + std::to_string(i) + ".txt";
        CallerView run = runAndWait(std::string(c.switches) + " /LOG=\"" + report + "\"", tempDir);
        SetEnvironmentVariableA("UNINST_TEST_RESULT", 0);
        EXPECT_EQ(c.code, run.exitCode);
        std::string text;
        EXPECT_TRUE(readFile(report, &text));
        size_t exitLine = text.find("\r\nexit\t");
        EXPECT_EQ(text.rfind("\r\nexit\t"), exitLine) << "more than one exit line: " << text;
        EXPECT_EQ("\r\nexit\t" + std::to_string(c.code) + "\t" + c.meaning + "\r\n",
                  text.substr(std::min(text.size(), exitLine))) << text;
        if (c.setup == LOCKED_VALUE)
            EXPECT_NE(std::string::npos, text.find("\r\nleft\tkept\t")) << "no line for the value left: " << text;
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

// The report's lines, each split at its tabs. Every line of it ends in CR LF: a report is
// written a whole line at a time.
static std::vector<std::vector<std::string>> reportLines(const std::string& path)
{
    std::vector<std::vector<std::string>> lines;
    std::string text;
    EXPECT_TRUE(readFile(path, &text)) << "no report at " << path;
    EXPECT_TRUE(text.empty() || text.substr(text.size() - 2) == "\r\n") << "a cut line at the end";
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::vector<std::string> fields;
        std::string line = text.substr(start, end - start);
        for (size_t from = 0, tab;; from = tab + 1) {
            tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos)
                break;
        }
        lines.push_back(fields);
    }
    return lines;
}

// The index of the first line starting with `tag` and, when given, `first` as its next field;
// -1 without one.
static int findLine(const std::vector<std::vector<std::string>>& lines, const std::string& tag,
                    const std::string& first = std::string())
{
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i][0] == tag && (first.empty() || (lines[i].size() > 1 && upper(lines[i][1]) == upper(first))))
            return static_cast<int>(i);
    }
    return -1;
}

// The action lines by their text (the line after its first comma): letter, outcome, number.
static std::map<std::string, std::vector<std::string>> actionOutcomes(const std::vector<std::vector<std::string>>& lines)
{
    std::map<std::string, std::vector<std::string>> actions;
    for (const auto& fields : lines) {
        if (fields[0] != "action")
            continue;
        EXPECT_EQ(6u, fields.size()) << ::testing::PrintToString(fields);
        EXPECT_FALSE(fields[1].empty() || fields[1].find_first_not_of("0123456789") != std::string::npos)
            << "key " << fields[1];
        if (fields.size() == 6)
            actions[upper(fields[3])] = {fields[2], fields[4], fields[5]};
    }
    return actions;
}

// The started line: the date and time, the mode, the install log, the command line.
static void expectHeader(const std::vector<std::string>& header, const std::string& mode, const std::string& log,
                         const std::string& commandPart)
{
    ASSERT_EQ(5u, header.size()) << ::testing::PrintToString(header);
    EXPECT_EQ("started", header[0]);
    const std::string& stamp = header[1];
    EXPECT_EQ(19u, stamp.size()) << stamp;
    for (size_t i = 0; i < stamp.size() && i < 19; ++i)
        EXPECT_TRUE(std::string("-- ::").find(stamp[i]) != std::string::npos ? i == 4 || i == 7 || i == 10 || i == 13 || i == 16
                                                                            : isdigit(static_cast<unsigned char>(stamp[i])))
            << stamp << " at " << i;
    EXPECT_EQ(mode, header[2]);
    EXPECT_EQ(upper(log), upper(header[3]));
    EXPECT_NE(std::string::npos, header[4].find(commandPart)) << header[4];
}

// An unattended run with /LOG: a line per action with what it did (removed, left with the
// Windows error, nothing found, asked and the answer's number), the file left and the question
// with its answer on lines of their own, both stages' marks and the exit code last.
TEST_F(UnattendedTest, ReportNamesEachActionAndItsOutcome)
{
    layOutProduct();
    for (const char* name : {"held.txt", "ask.txt"})
        ASSERT_TRUE(writeFile(product + "\\" + name, "installed"));
    std::string held = product + "\\held.txt";
    // Held open without FILE_SHARE_DELETE: its deletion fails with error 32, as on Windows.
    hold("hold", held);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> actions = productLines();
    for (const char* line : {"P0,%P\\held.txt,0", "P0,%P\\missing.txt,0", "P0,%P\\ask.txt,1"})
        actions.push_back(line);
    writeActions(actions);
    std::string folder = root + "\\Report Folder";
    ASSERT_TRUE(makeFolders(folder));
    std::string path = folder + "\\run report.txt";

    CallerView run = runAndWait("/VERYSILENT /LOG=\"" + path + "\"", temp);
    EXPECT_EQ(1, run.exitCode);
    EXPECT_EQ(std::vector<std::string>(), run.windows);
    // The report is whole when the first stage has ended: the second stage wrote its end first.
    auto lines = reportLines(path);
    waitForSecondStage(run, temp);
    EXPECT_EQ((std::vector<std::string>{"ask.txt", "held.txt"}), listTree(product));
    EXPECT_EQ(lines, reportLines(path)) << "written after the first stage ended";

    ASSERT_GE(lines.size(), 4u);
    expectHeader(lines[0], "unattended", product + "\\uninstal.ini", "/LOG=\"" + path + "\"");
    int second = findLine(lines, "stage2", "start");
    int end = findLine(lines, "stage2", "end");
    EXPECT_LT(0, second);
    EXPECT_LT(second, end);
    EXPECT_EQ((std::vector<std::string>{"exit", "1", "left"}), lines.back());
    EXPECT_EQ(static_cast<int>(lines.size()) - 2, end);

    auto outcomes = actionOutcomes(lines);
    const struct {
        std::string text;
        std::vector<std::string> outcome;
    } expected[] = {
        {"1," + key + ",", {"J", "removed", "0"}},
        {ini + ",Product,Path", {"M", "removed", "0"}},
        {product + "\\readme.txt,0", {"P", "removed", "0"}},
        {product + "\\held.txt,0", {"P", "left", "32"}},
        {product + "\\missing.txt,0", {"P", "not found", "0"}},
        {product + "\\ask.txt,1", {"P", "asked", "7"}},
        {product + ",1", {"U", "removed", "0"}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.text);
        auto found = outcomes.find(upper(e.text));
        ASSERT_NE(outcomes.end(), found) << ::testing::PrintToString(lines);
        EXPECT_EQ(e.outcome, found->second);
    }
    EXPECT_EQ(sizeof expected / sizeof expected[0], outcomes.size()) << ::testing::PrintToString(lines);
    // The file left, on a line of its own; the question before its action's line.
    int left = findLine(lines, "left", held);
    ASSERT_LE(0, left) << ::testing::PrintToString(lines);
    EXPECT_EQ("32", lines[static_cast<size_t>(left)].back());
    int asked = findLine(lines, "asked", "Delete " + product + "\\ask.txt?");
    ASSERT_LE(0, asked) << ::testing::PrintToString(lines);
    EXPECT_EQ("no", lines[static_cast<size_t>(asked)].back());
    EXPECT_EQ(lines[static_cast<size_t>(asked) + 1][0], "action");
    EXPECT_EQ(upper(product + "\\ask.txt,1"), upper(lines[static_cast<size_t>(asked) + 1][3]));
}

// A run killed while an E line's program waits: the report holds what was done up to there,
// each line whole, and nothing after it.
TEST_F(UnattendedTest, ReportOfAKilledRunEndsWhereItStopped)
{
    layOutProduct();
    const std::string signal = signals + "\\waiting";
    // Numbered into the second stage, after the P line and before the U line.
    std::vector<std::string> actions = productLines();
    actions.push_back("E30500,\"%T\" hold \"%P\\data\\a.dat\" \"" + signal + "\"");
    writeActions(actions);
    std::string path = root + "\\killed.txt";
    Process first = start("\"" + exe + "\" /quiet /LOG=" + path, product, temp);
    started.push_back(first);
    ASSERT_TRUE(first.handle);
    for (DWORD startTime = GetTickCount(); !exists(signal + ".ready") && GetTickCount() - startTime < 30000;)
        Sleep(20);
    ASSERT_TRUE(exists(signal + ".ready")) << "the E line's program did not start";
    // The search opens a process only to wait for it and read its image.
    Process found = findSecondStage(temp);
    ASSERT_TRUE(found.handle);
    Process second = {OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, found.id), found.id};
    CloseHandle(found.handle);
    ASSERT_TRUE(second.handle);
    started.push_back(second);
    EXPECT_TRUE(TerminateProcess(second.handle, 0xDEAD));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second.handle, 10000)) << "the second stage runs on";
    // The first stage that waited for it writes the exit line itself.
    EXPECT_EQ(1603, waitExit(first, 15000));
    // The program itself runs on: released, it closes the file it holds, and is then let end
    // before the test's folder goes.
    writeFile(signal + ".release", "");
    std::string held = product + "\\data\\a.dat";
    bool closed = false;
    for (DWORD startTime = GetTickCount(); !closed && GetTickCount() - startTime < 10000; Sleep(20)) {
        HANDLE file = CreateFileA(held.c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);
        closed = file != INVALID_HANDLE_VALUE;
        if (closed)
            CloseHandle(file);
    }
    EXPECT_TRUE(closed) << "the E line's program holds its file still";

    auto lines = reportLines(path);
    ASSERT_FALSE(lines.empty());
    expectHeader(lines[0], "unattended", product + "\\uninstal.ini", "/LOG=" + path);
    EXPECT_LT(0, findLine(lines, "stage2", "start"));
    EXPECT_EQ(-1, findLine(lines, "stage2", "end"));
    EXPECT_EQ((std::vector<std::string>{"exit", "1603", "failed"}), lines.back());
    EXPECT_EQ(static_cast<int>(lines.size()) - 1, findLine(lines, "exit"));
    auto outcomes = actionOutcomes(lines);
    EXPECT_EQ((std::vector<std::string>{"P", "removed", "0"}), outcomes[upper(product + "\\readme.txt,0")]);
    EXPECT_EQ((std::vector<std::string>{"J", "removed", "0"}), outcomes[upper("1," + key + ",")]);
    // The waiting line and the one after it never ended.
    EXPECT_EQ(3u, outcomes.size()) << ::testing::PrintToString(lines);
    EXPECT_EQ("action", lines[lines.size() - 2][0]);
    EXPECT_TRUE(exists(held));
    EXPECT_FALSE(exists(product + "\\readme.txt"));
}

// Without /LOG nothing is written anywhere; a report that cannot be made (its folder does not
// exist) stops nothing: the run removes the product as it would without one.
TEST_F(UnattendedTest, NoReportWithoutLogAndAnUnmakeableOneStopsNothing)
{
    for (const std::string& report : {std::string(), "/LOG=\"" + root + "\\No Folder\\r.txt\" "}) {
        SCOPED_TRACE(report);
        layOutProduct();
        writeActions(productLines());
        ASSERT_FALSE(HasFatalFailure());
        auto outside = [&] {
            std::vector<std::string> entries;
            for (const std::string& entry : listTree(root)) {
                if (entry.rfind("Product", 0) != 0 && entry.rfind("Temp", 0) != 0)
                    entries.push_back(entry);
            }
            return entries;
        };
        std::vector<std::string> before = outside();
        CallerView run = runAndWait(report + "/VERYSILENT", temp);
        EXPECT_EQ(0, run.exitCode);
        waitForSecondStage(run, temp);
        EXPECT_TRUE(waitFilesGone({exe, product}, 10000)) << ::testing::PrintToString(listTree(product));
        EXPECT_FALSE(productKeyExists());
        EXPECT_EQ(before, outside());
        if (HasFatalFailure())
            return;
    }
}

// A run that ends before its second stage: the report says why on its last line, after the
// box that ended it and its fixed answer; nothing of the product goes.
TEST_F(UnattendedTest, ReportOfARunThatEndsEarlySaysWhy)
{
    const struct {
        const char* what;
        bool holdApplication;  // a B line finds it running
        bool log;
        const char* answer;
        const char* code;
        const char* meaning;
    } cases[] = {
        {"a running application cancels", true, true, "cancel", "1602", "cancelled"},
        {"the log cannot be read", false, false, "no", "1603", "failed"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.what);
        layOutProduct();
        std::string mutex = title + "[" + std::to_string(i) + "]";
        std::vector<std::string> actions = productLines();
        actions.push_back("B0,1," + mutex + ",Close it,4");
        writeActions(actions);
        if (!c.log)
            ASSERT_TRUE(DeleteFileA((product + "\\uninstal.ini").c_str()));
        if (c.holdApplication)
            hold("mutex", mutex);
        ASSERT_FALSE(HasFatalFailure());
        std::string path = root + "\\early" + std::to_string(i) + ".txt";
        CallerView run = runAndWait("/LOG=" + path + " /quiet", temp);
        for (Holder& holder : holders)
            releaseHolder(holder);
        holders.clear();
        EXPECT_EQ(std::stoll(c.code), run.exitCode);
        EXPECT_FALSE(run.secondStageSeen);
        EXPECT_TRUE(exists(exe));
        EXPECT_TRUE(productKeyExists());

        auto lines = reportLines(path);
        ASSERT_GE(lines.size(), 3u) << ::testing::PrintToString(lines);
        expectHeader(lines[0], "unattended", product + "\\uninstal.ini", "/LOG=" + path);
        EXPECT_EQ((std::vector<std::string>{"exit", c.code, c.meaning}), lines.back());
        EXPECT_EQ(-1, findLine(lines, "stage2"));
        int asked = findLine(lines, "asked");
        ASSERT_LE(0, asked) << ::testing::PrintToString(lines);
        EXPECT_EQ(c.answer, lines[static_cast<size_t>(asked)].back());
        auto outcomes = actionOutcomes(lines);
        if (c.holdApplication) {
            EXPECT_EQ((std::vector<std::string>{"B", "cancelled", "0"}), outcomes[upper("1," + mutex + ",Close it,4")]);
            EXPECT_EQ(1u, outcomes.size()) << ::testing::PrintToString(lines);
        } else {
            EXPECT_NE(std::string::npos, lines[static_cast<size_t>(asked)][1].find("uninstal.ini"));
            EXPECT_TRUE(outcomes.empty()) << ::testing::PrintToString(lines);
        }
        if (HasFatalFailure())
            return;
    }
}
