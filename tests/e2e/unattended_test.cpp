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
    signal = signals + "\\held";
    holder = start("\"" + builtProductFile("tool.exe") + "\" hold \"" + held + "\" \"" + signal + "\"", root, temp);
    ASSERT_TRUE(holder.handle);
    for (DWORD startTime = GetTickCount(); !exists(signal + ".ready") && GetTickCount() - startTime < 15000;)
        Sleep(20);
    ASSERT_TRUE(exists(signal + ".ready"));
    std::vector<std::string> actions = productLines();
    for (const char* line : {"P0,%P\\held.txt,0", "P0,%P\\missing.txt,0", "P0,%P\\ask.txt,1"})
        actions.push_back(line);
    writeActions(actions);
    std::string folder = root + "\\Report Folder";
    ASSERT_TRUE(makeFolders(folder));
    std::string path = folder + "\\run report.txt";

    RunView run = runBothStages("/VERYSILENT /LOG=\"" + path + "\"", temp);
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ(std::vector<std::string>(), run.windows);
    EXPECT_EQ((std::vector<std::string>{"ask.txt", "held.txt"}), listTree(product));

    auto lines = reportLines(path);
    ASSERT_GE(lines.size(), 4u);
    expectHeader(lines[0], "unattended", product + "\\uninstal.ini", "/LOG=\"" + path + "\"");
    int second = findLine(lines, "stage2", "start");
    int end = findLine(lines, "stage2", "end");
    EXPECT_LT(0, second);
    EXPECT_LT(second, end);
    EXPECT_EQ((std::vector<std::string>{"exit", "0", "done"}), lines.back());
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
    signal = signals + "\\waiting";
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
    TerminateProcess(first.handle, 0xDEAD);  // ended already: it does not wait for the second stage
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second.handle, 10000)) << "the second stage runs on";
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
    EXPECT_EQ(-1, findLine(lines, "exit"));
    auto outcomes = actionOutcomes(lines);
    EXPECT_EQ((std::vector<std::string>{"P", "removed", "0"}), outcomes[upper(product + "\\readme.txt,0")]);
    EXPECT_EQ((std::vector<std::string>{"J", "removed", "0"}), outcomes[upper("1," + key + ",")]);
    // The waiting line and the one after it never ended.
    EXPECT_EQ(3u, outcomes.size()) << ::testing::PrintToString(lines);
    EXPECT_EQ("action", lines.back()[0]);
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
        RunView run = runBothStages(report + "/VERYSILENT", temp);
        EXPECT_EQ(0, run.exitCode);
        EXPECT_EQ(0, run.secondStageCode);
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
        const char* meaning;
    } cases[] = {
        {"a running application cancels", true, true, "cancel", "cancelled"},
        {"the log cannot be read", false, false, "no", "failed"},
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
            holdMutex(mutex);
        ASSERT_FALSE(HasFatalFailure());
        std::string path = root + "\\early" + std::to_string(i) + ".txt";
        RunView run = runBothStages("/LOG=" + path + " /quiet", temp);
        releaseHolder();
        EXPECT_EQ(0, run.exitCode);
        EXPECT_FALSE(run.secondStageSeen);
        EXPECT_TRUE(exists(exe));
        EXPECT_TRUE(productKeyExists());

        auto lines = reportLines(path);
        ASSERT_GE(lines.size(), 3u) << ::testing::PrintToString(lines);
        expectHeader(lines[0], "unattended", product + "\\uninstal.ini", "/LOG=" + path);
        EXPECT_EQ((std::vector<std::string>{"exit", "0", c.meaning}), lines.back());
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
