// Removal as a deployment tool runs it: /VERYSILENT and /quiet ask nothing and show nothing in
// either stage, whatever the log asks; /S and /SILENT are -s. The exit code is 0 in every mode.
#include <map>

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

// What a caller sees of a whole run, both stages.
struct RunView {
    long long exitCode = -1;           // the first stage's; -1: it did not end in time
    long long secondStageCode = -1;    // -1: none was seen, or it did not end
    bool secondStageSeen = false;
    std::vector<std::string> windows;  // of either stage, while they ran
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
    }
    void TearDown() override
    {
        releaseHolder();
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

    // Starts the product's tool owning the mutex `name` until released.
    void holdMutex(const std::string& name)
    {
        signal = signals + "\\" + std::to_string(holdersMade++);
        holder = start("\"" + builtProductFile("tool.exe") + "\" mutex \"" + name + "\" \"" + signal + "\"", root, temp);
        ASSERT_TRUE(holder.handle) << "the tool does not start";
        DWORD startTime = GetTickCount();
        while (!exists(signal + ".ready") && WaitForSingleObject(holder.handle, 20) == WAIT_TIMEOUT &&
               GetTickCount() - startTime < 15000) {
        }
        ASSERT_TRUE(exists(signal + ".ready")) << "mutex " << name << ": not held";
    }
    void releaseHolder()
    {
        if (!holder.handle)
            return;
        writeFile(signal + ".release", "");
        waitExit(holder, 10000);
        holder = Process();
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
    // the product's tool and %D the temporary directory.
    void writeActions(const std::vector<std::string>& actions)
    {
        std::vector<std::string> log = standardStrings();
        log.push_back("A51,Delete %s?");
        log.push_back("[Actions]");
        for (const std::string& line : actions)
            log.push_back(replaceAll(replaceAll(replaceAll(line, "%P", product), "%T", builtProductFile("tool.exe")),
                                     "%D", temp));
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
    // `tempDir`, and follows both stages to their end, collecting every window of either.
    // `answer`, when given, answers each message box (by its text) as it comes up.
    RunView runBothStages(const std::string& arguments, const std::string& tempDir,
                          const std::function<int(const std::string&)>& answer = nullptr)
    {
        RunView run;
        std::string line = "\"" + exe + "\" " + arguments;
        Process first = start(line, product, tempDir);
        EXPECT_TRUE(first.handle) << "cannot start " << line;
        if (!first.handle)
            return run;
        Process second;
        std::map<HWND, std::string> windows;
        DWORD startTime = GetTickCount();
        // The first stage ends once it has started the second. Without a second stage in
        // sight, the run is over when the copy and its folder have gone from tempDir.
        for (;;) {
            bool firstRuns = WaitForSingleObject(first.handle, 10) == WAIT_TIMEOUT;
            if (!second.handle)
                second = findSecondStage(tempDir);
            bool secondRuns = second.handle && WaitForSingleObject(second.handle, 0) == WAIT_TIMEOUT;
            if ((!firstRuns && !secondRuns && (second.handle || listTree(tempDir).empty())) ||
                GetTickCount() - startTime > 60000)
                break;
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
        run.exitCode = waitExit(first, 0);
        run.secondStageSeen = second.handle != 0;
        if (second.handle)
            run.secondStageCode = waitExit(second, 0);
        // The copy's batch job removes it and its folder once the second stage has ended.
        EXPECT_TRUE(waitForTree(tempDir, {}, 20000))
            << "the temporary copy or its batch job stayed: " << ::testing::PrintToString(listTree(tempDir));
        return run;
    }

    static constexpr const char* sharedDllsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
    std::string ini;      // root\settings.ini
    std::string signals;  // root\Signals: the holder's ready and release files
    std::string key;      // below HKCU
    std::string sharedValue;
    Process holder;
    std::string signal;
    int holdersMade = 0;
};

// Every spelling of the silent and unattended switches removes the whole product without a
// window of either stage, and both stages end with exit code 0.
TEST_F(UnattendedTest, EachSwitchRemovesTheProductWithNoWindow)
{
    for (const char* switches : {"/VERYSILENT", "/verysilent", "/quiet", "/QUIET", "\"/Quiet\"", "/S", "/s",
                                 "/SILENT", "/Silent", "-s", "/VERYSILENT \"%P\\uninstal.ini\""}) {
        std::string arguments = replaceAll(switches, "%P", product);
        SCOPED_TRACE(arguments);
        layOutProduct();
        writeActions(productLines());
        ASSERT_FALSE(HasFatalFailure());
        RunView run = runBothStages(arguments, temp);
        EXPECT_EQ(0, run.exitCode);
        // With the log's path given, the uninstaller runs as the second stage itself.
        if (arguments.find("uninstal.ini") == std::string::npos) {
            EXPECT_TRUE(run.secondStageSeen);
            EXPECT_EQ(0, run.secondStageCode);
            EXPECT_TRUE(waitFilesGone({exe, product}, 10000))
                << "left: " << ::testing::PrintToString(listTree(product));
        } else {
            EXPECT_FALSE(run.secondStageSeen) << "a copy of it ran";
            EXPECT_EQ(std::vector<std::string>{"uninst.exe"}, listTree(product)) << "it runs from there";
        }
        EXPECT_EQ(std::vector<std::string>(), run.windows);
        EXPECT_FALSE(productKeyExists());
        EXPECT_EQ("(none)", iniEntry());
        std::string other;
        EXPECT_TRUE(readFile(ini, &other) && other.find("[Other]\r\nkeep=1") != std::string::npos) << other;
        if (HasFatalFailure())
            return;
    }
}

// The unattended mode's fixed answers, each from a real cause: no box and no window, exit code
// 0, and where a box would have ended the run, nothing of the product goes.
TEST_F(UnattendedTest, FixedAnswersShowNoBox)
{
    enum Setup { NOTHING, HELD_MUTEX, NO_LOG, NO_TEMP, SHARED_COUNT_ONE };
    const struct {
        const char* what;
        Setup setup;
        std::vector<std::string> actions;  // after productLines(): U lines run last line first
        const char* switches;
        std::vector<std::string> stays;    // of the product, once the run is over; "all": nothing goes
    } cases[] = {
        {"a P line of mode 1 keeps its file", NOTHING, {"P0,%P\\ask.txt,1"}, "/VERYSILENT", {"ask.txt"}},
        {"a released shared library stays", SHARED_COUNT_ONE, {"K0,%P\\shared.dll"}, "/quiet", {"shared.dll"}},
        // Buttons 4 are Yes and No: no answer of the box would cancel, the unattended mode does.
        {"a running application cancels", HELD_MUTEX, {"B0,1,%M,Close it,4"}, "/VERYSILENT", {"all"}},
        {"the log cannot be read", NO_LOG, {}, "/quiet", {"all"}},
        {"the copy cannot be made", NO_TEMP, {}, "/VERYSILENT", {"all"}},
        // The first stage's own E line spoils the copy it made: the second stage cannot start.
        {"the second stage cannot be started", NOTHING, {"E0,%T write-each %D delstub.exe no-program"},
         "/VERYSILENT", {"all"}},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.what);
        layOutProduct();
        std::string mutex = title + "[" + std::to_string(i) + "]";
        std::vector<std::string> actions = productLines();
        for (const std::string& line : c.actions)
            actions.push_back(replaceAll(line, "%M", mutex));
        writeActions(actions);
        for (const char* name : {"ask.txt", "shared.dll"})
            ASSERT_TRUE(writeFile(product + "\\" + name, "installed"));
        std::string tempDir = temp;
        switch (c.setup) {
        case NOTHING: break;
        case HELD_MUTEX: holdMutex(mutex); break;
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
        }
        ASSERT_FALSE(HasFatalFailure());
        std::vector<std::string> before = listTree(product);
        RunView run = runBothStages(c.switches, tempDir);
        EXPECT_EQ(0, run.exitCode);
        EXPECT_EQ(std::vector<std::string>(), run.windows) << "a window of either stage";
        if (c.stays == std::vector<std::string>{"all"}) {
            EXPECT_FALSE(run.secondStageSeen) << "a second stage ran";
            EXPECT_EQ(before, listTree(product)) << "the product changed";
            EXPECT_TRUE(productKeyExists());
            EXPECT_EQ("x", iniEntry());
        } else {
            EXPECT_EQ(0, run.secondStageCode);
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
        releaseHolder();
        if (HasFatalFailure())
            return;
    }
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
                holdMutex(mutex);
            ASSERT_FALSE(HasFatalFailure());
            std::vector<std::string> asked;
            RunView run = runBothStages(switches, temp, [&](const std::string& text) {
                asked.push_back(text);
                return c.button;
            });
            releaseHolder();
            EXPECT_EQ(std::vector<std::string>{replaceAll(c.question, "%P", product)}, asked);
            EXPECT_EQ(0, run.exitCode);
            EXPECT_EQ(0, run.secondStageCode);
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
