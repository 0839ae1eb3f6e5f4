// The first stage end to end: programs (E lines, and the F records that may cancel), checks for
// running applications (B), library calls (C, D) and the unregistration of COM servers and type
// libraries, run by the real program against a product made of the test programs and libraries
// of tests/products. A run either goes on to its second stage, which deletes the witness file
// (the log's last line), or is cancelled: then no second stage starts and the product stays.
#include <algorithm>

#include "product.h"

using namespace driver;

static const char serverClassKey[] = "Software\\Classes\\CLSID\\{805E58BE-382E-4BA5-8AE3-45F34A5B47E2}";
static const char typeLibraryKey[] = "TypeLib\\{0D7241BE-D002-4D18-A6F3-9E473F0D65E4}";
static const char interfaceKey[] = "Interface\\{0A0AED35-137E-49A5-9B29-6A924F5BF04F}";

static std::string shortForm(const std::string& path)
{
    char shortPath[MAX_PATH];
    DWORD length = GetShortPathNameA(path.c_str(), shortPath, sizeof shortPath);
    return length > 0 && length < sizeof shortPath ? std::string(shortPath) : std::string();
}

static bool registryKeyExists(HKEY root, const std::string& path)
{
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A file of the product as built (tests/products).
static std::string builtProductFile(const std::string& name)
{
    return buildDir() + "\\tests\\products\\" + name;
}

// Every message box of this title that is on the screen, with its text when `text` is given.
struct BoxSearch {
    const std::string* title;
    const std::string* text;
    std::vector<HWND> found;
};

static BOOL CALLBACK matchBox(HWND window, LPARAM context)
{
    BoxSearch* search = reinterpret_cast<BoxSearch*>(context);
    char className[16];
    if (!GetClassNameA(window, className, sizeof className) || lstrcmpA(className, "#32770") != 0 ||
        !IsWindowVisible(window) || !GetDlgItem(window, 0xFFFF) || windowText(window) != *search->title)
        return TRUE;
    if (!search->text || messageBoxText(window) == *search->text)
        search->found.push_back(window);
    return TRUE;
}

static std::vector<HWND> boxesOnScreen(const std::string& title, const std::string* text)
{
    BoxSearch search = {&title, text, {}};
    EnumWindows(matchBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The message-box buttons in id order, as shown.
static const int boxButtons[] = {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO};

static std::vector<int> visibleButtons(HWND box)
{
    std::vector<int> shown;
    for (int id : boxButtons) {
        if (control(box, id).visible)
            shown.push_back(id);
    }
    return shown;
}

class FirstStageTest : public ProductTest {
protected:
    void SetUp() override
    {
        ProductTest::SetUp();
        trace = root + "\\trace.txt";
        witness = product + "\\witness.txt";
        signals = root + "\\Signals";
        ASSERT_TRUE(makeFolders(signals));
        // Inherited by the uninstaller and by every program and library it runs.
        SetEnvironmentVariableA("UNINST_TEST_TRACE", trace.c_str());
        SetEnvironmentVariableA("UNINST_TEST_RESULT", 0);
        SetEnvironmentVariableA("UNINST_TEST_SERVER_KEY", 0);
    }
    void TearDown() override
    {
        for (Holder& holder : holders) {
            if (holder.process.handle) {
                writeFile(holder.signal + ".release", "");
                waitExit(holder.process, 5000);  // killed when it does not let go
            }
        }
        // What a failed test left running: first stages, then a second stage one of them started.
        for (Process& process : started) {
            TerminateProcess(process.handle, 0xDEAD);
            WaitForSingleObject(process.handle, 10000);
            CloseHandle(process.handle);
        }
        started.clear();
        endSecondStage();
        ProductTest::TearDown();
    }

    // Copies `name` of the built product to `relative` below the product folder (the same name
    // when empty); the copy's path.
    std::string install(const std::string& name, const std::string& relative = "")
    {
        std::string target = product + "\\" + (relative.empty() ? name : relative);
        EXPECT_TRUE(makeFolders(target.substr(0, target.find_last_of('\\'))));
        EXPECT_TRUE(CopyFileA(builtProductFile(name).c_str(), target.c_str(), FALSE)) << builtProductFile(name);
        return target;
    }

    // Starts the product's tool holding something (`verb` hold, mutex or window, and its name)
    // and waits until it holds; its index for release().
    size_t hold(const std::string& verb, const std::string& name)
    {
        Holder holder;
        holder.signal = signals + "\\" + std::to_string(holders.size());
        holder.process = start("\"" + builtProductFile("tool.exe") + "\" " + verb + " \"" + name + "\" \"" +
                                   holder.signal + "\"",
                               root, temp);
        holders.push_back(holder);
        EXPECT_TRUE(holder.process.handle) << "the tool does not start";
        DWORD startTime = GetTickCount();
        while (!exists(holder.signal + ".ready") && holder.process.handle &&
               WaitForSingleObject(holder.process.handle, 20) == WAIT_TIMEOUT && GetTickCount() - startTime < 15000) {
        }
        EXPECT_TRUE(exists(holder.signal + ".ready")) << verb << " " << name << ": the tool does not hold it";
        return holders.size() - 1;
    }
    // Lets go of what the holder holds, and waits until it has ended.
    void release(size_t index)
    {
        ASSERT_LT(index, holders.size());
        ASSERT_TRUE(writeFile(holders[index].signal + ".release", ""));
        EXPECT_EQ(0, waitExit(holders[index].process, 10000)) << "the holder did not let go";
    }
    bool holding(size_t index) const
    {
        return holders[index].process.handle && WaitForSingleObject(holders[index].process.handle, 0) == WAIT_TIMEOUT;
    }

    // Writes a log of the standard strings, `actions` and, last, a P line that deletes the
    // witness file; starts the uninstaller and confirms. The first stage is running then.
    Process begin(const std::vector<std::string>& actions)
    {
        std::vector<std::string> log = standardStrings();
        log.push_back("[Actions]");
        log.insert(log.end(), actions.begin(), actions.end());
        log.push_back("P0," + witness + ",0");
        writeLog(log);
        EXPECT_TRUE(writeFile(witness, "witness"));
        DeleteFileA(trace.c_str());
        productBefore = listTree(product);
        Process firstStage = startUninstaller();
        answerConfirmation(IDYES);
        const std::string question = confirmation();
        DWORD startTime = GetTickCount();
        while (!boxesOnScreen(caption(), &question).empty() && GetTickCount() - startTime < 5000)
            Sleep(20);
        return firstStage;
    }

    // The box with this text, waited for; null when none came.
    HWND waitForBox(const std::string& text)
    {
        DWORD startTime = GetTickCount();
        for (;;) {
            std::vector<HWND> boxes = boxesOnScreen(caption(), &text);
            if (!boxes.empty())
                return boxes.front();
            if (GetTickCount() - startTime > 15000)
                return 0;
            Sleep(20);
        }
    }
    void answer(HWND box, int button)
    {
        press(box, button);
        EXPECT_TRUE(waitGone(box, 5000)) << "the box stayed after button " << button;
    }

    // Waits for the end of the first stage, with exit code 0. A box that comes meanwhile fails
    // the test and is answered so that the run goes on.
    void endFirstStage(Process& firstStage)
    {
        started.erase(std::remove_if(started.begin(), started.end(),
                                     [&](const Process& p) { return p.handle == firstStage.handle; }),
                      started.end());
        DWORD startTime = GetTickCount();
        while (firstStage.handle && WaitForSingleObject(firstStage.handle, 50) == WAIT_TIMEOUT &&
               GetTickCount() - startTime < 30000) {
            for (HWND box : boxesOnScreen(caption(), 0)) {
                ADD_FAILURE() << "unexpected box «" << messageBoxText(box) << "»";
                std::vector<int> shown = visibleButtons(box);
                for (int goOn : {IDIGNORE, IDNO, IDCANCEL, IDOK}) {
                    if (std::find(shown.begin(), shown.end(), goOn) != shown.end()) {
                        answer(box, goOn);
                        break;
                    }
                }
            }
        }
        EXPECT_EQ(0, waitExit(firstStage, 0)) << "the first stage did not end with exit code 0";
    }
    // Checks that the uninstallation went on (its second stage ran to the end and deleted the
    // witness) or was cancelled (no second stage; the product, witness included, as it was; the
    // temporary copy and its folder gone with the first stage).
    void expectSecondStage(bool continued)
    {
        if (continued) {
            Process secondStage;
            HWND dialog = waitForFinishedDialog(&secondStage);
            ASSERT_TRUE(dialog);
            EXPECT_FALSE(exists(witness)) << "the second stage did not run its lines";
            closeAndCheckCleanup(dialog, IDC_DONE, secondStage);
            return;
        }
        // The first stage starts the second one before it ends: had it done so, the process
        // would be there now.
        EXPECT_FALSE(endSecondStage()) << "a second stage runs";
        EXPECT_FALSE(waitForDialog(caption(), IDC_PROGRESS, 0)) << "a progress dialog is shown";
        EXPECT_EQ(productBefore, listTree(product)) << "the product changed";
        EXPECT_EQ(std::vector<std::string>(), listTree(temp)) << "the temporary copy or its folder stayed";

    }
    void expectOutcome(Process& firstStage, bool continued)
    {
        endFirstStage(firstStage);
        expectSecondStage(continued);
    }

    // The trace that the product's programs and libraries append to, one line per run or call.
    std::vector<std::string> traceLines() const
    {
        return readLines(trace);
    }

    struct Holder {
        Process process;
        std::string signal;
    };
    std::vector<Holder> holders;
    std::string trace;    // root\trace.txt, outside the product
    std::string witness;  // product\witness.txt
    std::string signals;  // root\Signals: the holders' ready and release files
    std::vector<std::string> productBefore;
};

// ---------------------------------------------------------------------------------------------
// B lines

// What a case of a B line has in place while the uninstaller checks it.
enum Resource {
    NOTHING,       // nothing at all
    MISSING_FILE,  // no file
    FREE_FILE,     // a file that nobody holds
    HELD_FILE,     // a file the tool holds open (sharing reading and writing with others)
    HELD_MUTEX,    // a mutex the tool owns
    WINDOW,        // a top-level window of the tool, titled "Editor - <unique> - Document"
};

// How to answer one appearance of a box: optionally let go of the case's resource first.
struct Answer {
    bool releaseFirst;
    int button;
};

// One B line. Its name may hold %R, the resource's own name (the file's path, the mutex's
// name, the window's title; for NOTHING a name nobody uses), %U, the case's unique text in
// capitals (the window's title has it in its own case), and %H, the head of the window's title
// ("Editor - <unique>").
struct CheckCase {
    const char* what;
    Resource resource;
    const char* mode;
    const char* name;
    const char* message;  // as written in the line
    const char* buttons;  // as written in the line
    int layout;           // the buttons the box shows, as the buttons values 0 to 5 name them
    std::vector<Answer> answers;  // one per time the box must come; none: no box
    const char* shown = 0;        // the box's text, when it is not the message as written
};

// The buttons of the values 0 to 5, in id order.
static const std::vector<int> layouts[] = {
    {IDABORT, IDRETRY, IDIGNORE}, {IDOK}, {IDOK, IDCANCEL}, {IDCANCEL, IDRETRY}, {IDYES, IDNO}, {IDCANCEL, IDYES, IDNO},
};

class RunningCheck : public FirstStageTest {
protected:
    // Puts each case's resource in place, writes one B line per case and then `more`, runs the
    // first stage and answers the boxes. B lines run last line first: the last case is asked
    // first. Then checks the outcome.
    void runChecks(const std::vector<CheckCase>& cases, const std::vector<std::string>& more, bool continued)
    {
        std::vector<std::string> actions;
        std::vector<size_t> holderOf(cases.size(), 0);
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].what);
            std::string unique = title + "[" + std::to_string(resourcesMade++) + "]";
            std::string file = product + "\\app" + std::to_string(resourcesMade) + ".dat";
            std::string windowTitle = "Editor - " + unique + " - Document";
            std::string held = unique;
            switch (cases[i].resource) {
            case NOTHING: break;
            case MISSING_FILE: held = file; break;
            case FREE_FILE: held = file; ASSERT_TRUE(writeFile(file, "data")); break;
            case HELD_FILE: held = file; holderOf[i] = hold("hold", file); break;
            case HELD_MUTEX: holderOf[i] = hold("mutex", unique); break;
            case WINDOW: held = windowTitle; holderOf[i] = hold("window", windowTitle); break;
            }
            std::string name = replaceAll(replaceAll(replaceAll(cases[i].name, "%R", held), "%U", upper(unique)),
                                          "%H", "Editor - " + unique);
            actions.push_back(std::string("B0,") + cases[i].mode + "," + name + "," + cases[i].message + "," +
                              cases[i].buttons);
        }
        actions.insert(actions.end(), more.begin(), more.end());
        ASSERT_FALSE(HasFatalFailure());
        Process firstStage = begin(actions);
        for (size_t i = cases.size(); i-- > 0;) {
            const CheckCase& check = cases[i];
            for (size_t k = 0; k < check.answers.size(); ++k) {
                SCOPED_TRACE("case " + std::to_string(i) + " (" + check.what + "), box " + std::to_string(k + 1));
                std::string text = check.shown ? check.shown : check.message;
                HWND box = waitForBox(text);
                ASSERT_TRUE(box) << "no box «" << text << "»";
                EXPECT_EQ(layouts[check.layout], visibleButtons(box));
                if (check.answers[k].releaseFirst)
                    release(holderOf[i]);
                answer(box, check.answers[k].button);
            }
        }
        expectOutcome(firstStage, continued);
    }

    int resourcesMade = 0;
};

TEST_F(RunningCheck, NothingInUseAsksNothing)
{
    runChecks({
        {"a file that does not exist", MISSING_FILE, "0", "%R", "case 0", "0", 0, {}},
        {"a file that nobody holds", FREE_FILE, "0", "%R", "case 1", "0", 0, {}},
        {"a mutex that nobody owns", NOTHING, "1", "%R", "case 2", "0", 0, {}},
        {"a window whose title only begins with the name", WINDOW, "2", "%H", "case 3", "0", 0, {}},
        {"a window whose title does not contain the name", WINDOW, "3", "%U-closed", "case 4", "0", 0, {}},
        {"a mode outside 0 to 3, even with an empty name", NOTHING, "4", "", "case 5", "0", 0, {}},
    }, {}, true);
}

TEST_F(RunningCheck, GoingOnContinuesWhileStillInUse)
{
    runChecks({
        {"a held file; a quoted message with a comma and a line break; Ignore", HELD_FILE, "0", "%R",
         "\"Close the viewer, then press Retry|#or Ignore\"", "0", 0, {{false, IDIGNORE}},
         "Close the viewer, then press Retry\nor Ignore"},
        {"an owned mutex; No", HELD_MUTEX, "1", "%R", "Stop the server", "4", 4, {{false, IDNO}}},
        {"a window of exactly that title; No", WINDOW, "2", "%R", "Close the editor", "5", 5, {{false, IDNO}}},
        {"a window whose title has the name in other case; buttons 9 give all three choices; Ignore", WINDOW,
         "3", "%U", "Close the document", "9", 0, {{false, IDIGNORE}}},
        // Asked first, while the windows of the two cases before it are on the screen.
        {"an empty name in mode 3 is always in use; mode and buttons count by their low 16 bits; No",
         NOTHING, "65539", "", "Close every window", "65540", 4, {{false, IDNO}}},
    }, {}, true);
    for (size_t i = 0; i < holders.size(); ++i)
        EXPECT_TRUE(holding(i)) << "holder " << i << " ended before the uninstallation went on";
}

TEST_F(RunningCheck, CheckingAgainAsksUntilReleased)
{
    runChecks({
        {"a held file; Retry while held asks again, Retry after closing goes on", HELD_FILE, "0", "%R",
         "Close the viewer", "0", 0, {{false, IDRETRY}, {true, IDRETRY}}},
        {"an owned mutex; OK beside Cancel checks again", HELD_MUTEX, "1", "%R", "Stop the server", "2", 2,
         {{false, IDOK}, {true, IDOK}}},
        {"a window of exactly that title; Yes after closing", WINDOW, "2", "%R", "Close the editor", "4", 4,
         {{true, IDYES}}},
        {"a window whose title contains the name; Retry after closing", WINDOW, "3", "%U", "Close the document",
         "3", 3, {{true, IDRETRY}}},
        {"an owned mutex; Yes while owned asks again", HELD_MUTEX, "1", "%R", "Stop the service", "5", 5,
         {{false, IDYES}, {true, IDYES}}},
    }, {}, true);
}

TEST_F(RunningCheck, CancellingAnswersEndTheUninstallation)
{
    const std::string tool = install("tool.exe");
    const struct {
        const char* buttons;
        int layout;
        int button;
    } cases[] = {
        {"1", 1, IDOK},  // a box with only OK: acknowledging it cancels
        {"2", 2, IDCANCEL},
        {"0", 0, IDABORT},
        {"3", 3, IDCANCEL},
        {"5", 5, IDCANCEL},
        {"9", 0, IDABORT},  // a value without a layout of its own: Abort, Retry, Ignore
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + ": buttons " + cases[i].buttons);
        std::string message = "Stop the server (case " + std::to_string(i) + ")";
        runChecks({{"an owned mutex", HELD_MUTEX, "1", "%R", message.c_str(), cases[i].buttons, cases[i].layout,
                    {{false, cases[i].button}}}},
                  {"E0," + tool + " run after the check"}, false);
        EXPECT_EQ(std::vector<std::string>(), traceLines()) << "a later line ran";
        if (HasFatalFailure())
            return;
    }
}

// ---------------------------------------------------------------------------------------------
// F records and E lines

class FirstStage : public FirstStageTest {};

// An E line numbered 1001 runs before everything else of the first stage, whatever its place in
// the log; its exit code 65535, and no other, cancels. Then the keys decide: the C line numbered
// 1001, the B line, and C, D and E lines, each letter in log order.
TEST_F(FirstStage, CancelRecordRunsFirstAndDecides)
{
    const std::string tool = install("tool.exe");
    const std::string hooks = install("hooks.dll");
    const std::string mutex = title + "[server]";
    hold("mutex", mutex);
    const struct {
        const char* exitCode;
        bool cancels;
    } cases[] = {
        {"65535", true},
        {"-1", false},  // 0xFFFFFFFF: all 32 bits are compared
        {"0", false},
    };
    for (const auto& check : cases) {
        SCOPED_TRACE(std::string("exit code ") + check.exitCode);
        const std::string asked = tool + " run exit=" + check.exitCode + " ask";
        Process firstStage = begin({
            "E0," + tool + " run e-first",
            "E0," + tool + " run e-second",
            "D0," + hooks + ",StdCall1,1,d-first",
            "D0," + hooks + ",CdeclCall1,1,d-second",
            "C0," + hooks + ",CdeclCall1,1,c-first",
            "C0," + hooks + ",StdCall1,1,c-second",
            "B0,1," + mutex + ",Stop the server,4",
            // Numbered 1001 too, the F record's key: still after it, whatever the sort makes
            // of the equal keys.
            "C1001," + hooks + ",StdCall1,1,c-numbered",
            "E1001," + asked,
        });
        if (!check.cancels) {
            HWND box = waitForBox("Stop the server");
            ASSERT_TRUE(box) << "the B line did not ask";
            EXPECT_EQ((std::vector<std::string>{asked, "StdCall1\tc-numbered"}), traceLines())
                << "ran before the B line";
            answer(box, IDNO);
        }
        expectOutcome(firstStage, !check.cancels);
        std::vector<std::string> expected = {asked};
        if (!check.cancels) {
            expected.insert(expected.end(), {"StdCall1\tc-numbered", "CdeclCall1\tc-first", "StdCall1\tc-second", "StdCall1\td-first",
                                             "CdeclCall1\td-second", tool + " run e-first", tool + " run e-second"});
        }
        EXPECT_EQ(expected, traceLines());
        if (HasFatalFailure())
            return;
    }
}

class ProgramLaunch : public FirstStageTest {};

TEST_F(ProgramLaunch, CommandLinesRunAsWrittenAndAreWaitedFor)
{
    const std::string tool = install("tool.exe");
    const std::string spaced = install("tool.exe", "Program Files Dir\\tool.exe");
    const std::string comma = install("tool.exe", "Comma, Dir\\tool.exe");
    install("tool.exe", "Unclosed Dir\\run me.exe");
    const std::string spacedShort = shortForm(spaced);
    const std::string commaShort = shortForm(comma);
    // Wine makes a short name for every component with a blank (a hashed one), so the short
    // form never has blanks here and the case of one that still has them (quoted again) cannot
    // be made.
    ASSERT_FALSE(spacedShort.empty());
    ASSERT_EQ(std::string::npos, spacedShort.find(' ')) << spacedShort;
    ASSERT_EQ(std::string::npos, commaShort.find(' ')) << commaShort;
    const struct {
        const char* what;
        std::string line;
        std::string ran;  // the command line the program saw; empty: it must not run
    } cases[] = {
        {"a quoted path runs in its short form, the rest appended; the next program waits for it",
         "E0,\"" + spaced + "\" run sleep=500 /quiet", spacedShort + " run sleep=500 /quiet"},
        {"65535 from an ordinary E line changes nothing", "E0," + tool + " run exit=65535 plain",
         tool + " run exit=65535 plain"},
        {"a comma inside the quotes belongs to the path, the next one ends the command",
         "E0,\"" + comma + "\" run in quotes, not beyond", commaShort + " run in quotes"},
        // Under Wine, CreateProcess refuses an unclosed quote (error 2): what this catches is a
        // program path taken up to the end of the line.
        {"a quoted command without its closing quote", "E0,\"" + product + "\\Unclosed Dir\\run me.exe", ""},
        // The system would start «"...\tool"» as tool.exe, but the file "tool" has no short form.
        {"a quoted path without a short form", "E0,\"" + product + "\\tool\" run without extension", ""},
        {"a program that cannot be started", "E0," + product + "\\absent.exe run absent", ""},
        {"the first stage waits for the last program too", "E0," + tool + " run sleep=500 last",
         tool + " run sleep=500 last"},
    };
    std::vector<std::string> lines, expected;
    for (const auto& check : cases) {
        lines.push_back(check.line);
        if (!check.ran.empty())
            expected.push_back(check.ran);
    }
    Process firstStage = begin(lines);
    endFirstStage(firstStage);
    EXPECT_EQ(expected, traceLines()) << "when the first stage ended";
    expectSecondStage(true);
}

// ---------------------------------------------------------------------------------------------
// C and D lines

class LibraryCall : public FirstStageTest {};

// Several calls of both conventions in a row: the run going on to its second stage shows that
// none of them left the stack wrong.
TEST_F(LibraryCall, ArgumentsArriveAsWritten)
{
    const std::string hooks = install("hooks.dll");
    const std::string longest(255, 'x');
    // C lines run before D lines, both in log order: the cases stand in that order.
    const struct {
        std::string line;
        std::string received;
    } cases[] = {
        {"C0," + hooks + ",StdCall0,0", "StdCall0"},
        {"C0," + hooks + ",CdeclCall0,0", "CdeclCall0"},
        {"C0," + hooks + ",StdCall1,1,\"quoted, comma and all\"", "StdCall1\t\"quoted, comma and all\""},
        {"C0," + hooks + ",StdCall5,5,a,\"\",,two words," + longest, "StdCall5\ta\t\"\"\t\ttwo words\t" + longest},
        {"C0," + hooks + ",CdeclCall5,5,1,2,3,4,5,6", "CdeclCall5\t1\t2\t3\t4\t5"},
        {"D0," + hooks + ",CdeclCall1,1,plain", "CdeclCall1\tplain"},
        // An argument field that the line lacks is the line's whole text after its letter.
        {"D0," + hooks + ",StdCall1,1", "StdCall1\t" + hooks + ",StdCall1,1"},
        {"D0," + hooks + ",CdeclCall5,5,one,two",
         "CdeclCall5\tone\ttwo\t" + hooks + ",CdeclCall5,5,one,two\t" + hooks + ",CdeclCall5,5,one,two\t" + hooks +
             ",CdeclCall5,5,one,two"},
    };
    std::vector<std::string> lines, expected;
    for (const auto& check : cases) {
        lines.push_back(check.line);
        expected.push_back(check.received);
    }
    Process firstStage = begin(lines);
    expectOutcome(firstStage, true);
    EXPECT_EQ(expected, traceLines());
}

TEST_F(LibraryCall, ZeroFromACLineCancels)
{
    const std::string tool = install("tool.exe");
    const std::string hooks = install("hooks.dll");
    const struct {
        const char* letter;
        const char* result;
        bool cancels;
    } cases[] = {
        {"C", "0", true},
        {"C", "65536", false},  // the whole 32-bit result counts
        {"D", "0", false},      // a D line does not look at it
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].letter + " line returning " + cases[i].result);
        SetEnvironmentVariableA("UNINST_TEST_RESULT", cases[i].result);
        const std::string call = "case " + std::to_string(i);
        Process firstStage = begin({std::string(cases[i].letter) + "0," + hooks + ",StdCall1,1," + call,
                                    "E0," + tool + " run after the call"});
        expectOutcome(firstStage, !cases[i].cancels);
        std::vector<std::string> expected = {"StdCall1\t" + call};
        if (!cases[i].cancels)
            expected.push_back(tool + " run after the call");
        EXPECT_EQ(expected, traceLines());
        if (HasFatalFailure())
            return;
    }
}

// Every call here would return 0 and so cancel: none of these lines calls anything.
TEST_F(LibraryCall, LinesThatCannotBeCalledArePassedOver)
{
    const std::string hooks = install("hooks.dll");
    SetEnvironmentVariableA("UNINST_TEST_RESULT", "0");
    Process firstStage = begin({
        "C0," + hooks + ",StdCall1,6,a,b,c,d,e,f",               // a count above 5
        "C0," + hooks + ",StdCall1,-1,a",                        // a negative count
        "C0," + product + "\\absent.dll,StdCall0,0",             // no such library
        "C0," + hooks + ",Absent,0",                             // no such export
        "C0," + hooks + ",stdcall0,0",                           // export names are case-sensitive
        "C0," + hooks + ",StdCall1,1," + std::string(256, 'y'),  // an argument over 255 characters
        // A bare name is looked for in the system directory only, not in the program's own
        // folder (the product's), where this library lies, nor in the current directory.
        "C0,hooks.dll,StdCall0,0",
        "D0," + hooks + ",StdCall0,0",  // the one call: a D line goes on whatever it returns
    });
    expectOutcome(firstStage, true);
    EXPECT_EQ(std::vector<std::string>{"StdCall0"}, traceLines());
}

// ---------------------------------------------------------------------------------------------
// COM servers and type libraries

class LibraryUnregistration : public FirstStageTest {
protected:
    void SetUp() override
    {
        FirstStageTest::SetUp();
        dataKey = "Software\\UninstTest\\" + title;
        cleanUp();
    }
    void TearDown() override
    {
        cleanUp();
        FirstStageTest::TearDown();
    }
    void cleanUp()
    {
        for (const auto& key : {std::make_pair(HKEY_CURRENT_USER, std::string(serverClassKey)),
                                std::make_pair(HKEY_CURRENT_USER, dataKey),
                                std::make_pair(HKEY_CLASSES_ROOT, std::string(typeLibraryKey)),
                                std::make_pair(HKEY_CLASSES_ROOT, std::string(interfaceKey))}) {
            RegDeleteTreeA(key.first, key.second.c_str());
            RegDeleteKeyA(key.first, key.second.c_str());
        }
    }

    std::string dataKey;  // Software\UninstTest\<suite>.<test> below HKCU
};

TEST_F(LibraryUnregistration, ComServerRunsItsOwnExport)
{
    const std::string server = install("server.dll", "Server\\server.dll");
    install("serverhelper.dll", "Server\\serverhelper.dll");
    // The server imports the library beside it, which no search path holds: only a load that
    // searches the server's own folder for it succeeds.
    HMODULE plainLoad = LoadLibraryA(server.c_str());
    if (plainLoad)
        FreeLibrary(plainLoad);
    ASSERT_FALSE(plainLoad) << "the server loads without its folder being searched";
    const std::string registration = dataKey + "\\Server";
    ASSERT_TRUE(setValue(std::string(serverClassKey) + "\\InprocServer32", "", server));
    ASSERT_TRUE(setValue(registration, "Installed", "yes"));
    SetEnvironmentVariableA("UNINST_TEST_SERVER_KEY", registration.c_str());
    // C lines run first. The server's export returns S_OK, that is 0: the unregistration's
    // result is not looked at, not even on a C line.
    Process firstStage = begin({
        "D0," + server + ",dllunregisterserver",  // looked up as written: the server has no such export
        "D0," + server + ",DLLUNREGISTERSERVER",
        "C0," + product + "\\Server\\absent.dll,DllUnregisterServer",
        "C0," + server + ",DllUnregisterServer",
    });
    expectOutcome(firstStage, true);
    EXPECT_EQ(std::vector<std::string>{"DllUnregisterServer\tapartment"}, traceLines())
        << "called once, on a thread with OLE initialised";
    EXPECT_FALSE(registryKeyExists(HKEY_CURRENT_USER, serverClassKey));
    EXPECT_FALSE(registryKeyExists(HKEY_CURRENT_USER, registration));
}

TEST_F(LibraryUnregistration, TypeLibraryWhateverTheCase)
{
    const struct {
        const char* file;
        const char* line;  // %T: the type library's path
    } cases[] = {
        {"types.tlb", "D0,%T,DllUnregisterServer"},
        {"types.TLB", "C0,%T,dllunregisterserver"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(std::string("case ") + std::to_string(i) + ": " + cases[i].line);
        const std::string library = install("types.tlb", "Case" + std::to_string(i) + "\\" + cases[i].file);
        Process registering = start("\"" + builtProductFile("tool.exe") + "\" regtlb \"" + library + "\"", root, temp);
        ASSERT_EQ(0, waitExit(registering, 15000)) << "the type library was not registered";
        ASSERT_TRUE(registryKeyExists(HKEY_CLASSES_ROOT, std::string(typeLibraryKey) + "\\1.2"));
        ASSERT_TRUE(registryKeyExists(HKEY_CLASSES_ROOT, interfaceKey));
        Process firstStage = begin({replaceAll(cases[i].line, "%T", library)});
        expectOutcome(firstStage, true);
        EXPECT_FALSE(registryKeyExists(HKEY_CLASSES_ROOT, typeLibraryKey));
        EXPECT_FALSE(registryKeyExists(HKEY_CLASSES_ROOT, interfaceKey));
        if (HasFatalFailure())
            return;
    }
}
