// The progress bar of the second stage's dialog, read from the dialog of the running program:
// it grows from empty to the note's width while the actions run, never back, moves within one
// large U line, and is gone from the finished and leftover views.
#include "product.h"

using namespace driver;

// What the bar showed during one run.
struct BarTrace {
    std::vector<long> widths;         // sampled about every 20 ms while the actions ran
    long full = -1;                   // the note's width: a full bar
    long finalWidth = -1;             // once Close or Finish was enabled
    bool hiddenWhileRunning = false;  // a sample found it hidden before it was full
    bool outsideShownPart = false;    // a sample found it beyond the small window or the note
    bool visibleAtEnd = true;
};

class ProgressTest : public ProductTest {
protected:
    void TearDown() override
    {
        for (HANDLE file : held)
            CloseHandle(file);
        ProductTest::TearDown();
    }

    // `count` small files below `folder`, a hundred to a subfolder when `nested`; their paths.
    std::vector<std::string> layFiles(const std::string& folder, int count, bool nested)
    {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            std::string sub = nested ? folder + "\\part" + std::to_string(i / 100) : folder;
            if (i % 100 == 0)
                EXPECT_TRUE(makeFolders(sub)) << sub;
            paths.push_back(sub + "\\file" + std::to_string(i) + ".dat");
            EXPECT_TRUE(writeFile(paths.back(), "installed")) << paths.back();
        }
        return paths;
    }

    // Writes standardStrings() and `actions` as the log, starts the uninstaller, confirms, and
    // samples the bar until the actions are done. Only calls that send the program no message
    // are made meanwhile: it runs the actions inside one message of its dialog and would
    // answer none until the end.
    HWND traceRemoval(const std::vector<std::string>& actions, BarTrace* trace, Process* secondStage)
    {
        std::vector<std::string> log = standardStrings();
        log.push_back("[Actions]");
        log.insert(log.end(), actions.begin(), actions.end());
        writeLog(log);
        confirmFirstStage(startUninstaller());
        HWND dialog = waitForDialog(caption(), IDC_PROGRESS, 15000);
        EXPECT_TRUE(dialog) << "no progress dialog titled «" << caption() << "»";
        if (!dialog)
            return 0;
        GetWindowThreadProcessId(dialog, &secondStage->id);
        secondStage->handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                                          FALSE, secondStage->id);
        started.push_back(*secondStage);
        // The dialog has its caption before its buttons are disabled, and shows itself only
        // once they are, just before the actions run.
        DWORD startTime = GetTickCount();
        while (!IsWindowVisible(dialog) && GetTickCount() - startTime < 15000)
            Sleep(5);
        HWND note = GetDlgItem(dialog, IDC_NOTE);
        HWND bar = 0;
        bool hiddenBefore = false;
        RECT noteRect;
        GetWindowRect(note, &noteRect);
        trace->full = noteRect.right - noteRect.left;
        startTime = GetTickCount();
        while (!IsWindowEnabled(GetDlgItem(dialog, IDC_CLOSE)) && !IsWindowEnabled(GetDlgItem(dialog, IDC_DONE))) {
            if (GetTickCount() - startTime > 120000) {
                ADD_FAILURE() << "the actions did not end";
                return 0;
            }
            if (!bar)
                bar = GetDlgItem(note, IDC_BAR);
            RECT barRect, client;
            // Visibility first, the buttons last: the program fills the bar, hides it, then
            // enables a button, so a hidden bar read before a full one is a fault, and a
            // sample taken before the button is enabled is one of the run.
            bool visible = bar && IsWindowVisible(bar);
            if (bar && GetWindowRect(bar, &barRect) && GetClientRect(dialog, &client) &&
                !IsWindowEnabled(GetDlgItem(dialog, IDC_CLOSE)) && !IsWindowEnabled(GetDlgItem(dialog, IDC_DONE))) {
                MapWindowPoints(dialog, 0, reinterpret_cast<POINT*>(&client), 2);
                long width = barRect.right - barRect.left;
                trace->widths.push_back(width);
                // Two samples in a row: one sample once read the bar unshown while the program was
                // moving it (once in a dozen runs on a busy machine under Wine, not reproduced);
                // a bar the program has hidden stays hidden.
                bool hidden = !visible && width < trace->full;
                if (hidden && hiddenBefore)
                    trace->hiddenWhileRunning = true;
                hiddenBefore = hidden;
                if (barRect.left != noteRect.left || barRect.top != noteRect.top ||
                    barRect.bottom > (noteRect.top + noteRect.bottom) / 2 || barRect.bottom > client.bottom)
                    trace->outsideShownPart = true;
            }
            Sleep(20);
        }
        expectFirstStageEnded();
        if (!bar)
            bar = GetDlgItem(note, IDC_BAR);
        EXPECT_TRUE(bar) << "the dialog made no bar";
        RECT barRect;
        if (bar && GetWindowRect(bar, &barRect))
            trace->finalWidth = barRect.right - barRect.left;
        trace->visibleAtEnd = bar && IsWindowVisible(bar);
        return dialog;
    }

    // The bar rose and never fell, stayed within the shown part of the dialog, ended full
    // and was hidden then.
    void expectSteadyBar(const BarTrace& trace)
    {
        ASSERT_GT(trace.full, 0);
        for (size_t i = 1; i < trace.widths.size(); ++i)
            EXPECT_LE(trace.widths[i - 1], trace.widths[i]) << "the bar went back at sample " << i;
        for (size_t i = 0; i < trace.widths.size(); ++i) {
            EXPECT_GE(trace.widths[i], 0) << "sample " << i;
            EXPECT_LE(trace.widths[i], trace.full) << "beyond full at sample " << i;
        }
        EXPECT_FALSE(trace.hiddenWhileRunning) << "the bar was hidden while the actions ran";
        EXPECT_FALSE(trace.outsideShownPart)
            << "the bar lies beyond the top half of the note or below the small window";
        EXPECT_EQ(trace.full, trace.finalWidth) << "not full when the actions were done";
        EXPECT_FALSE(trace.visibleAtEnd) << "the end views show no bar";
    }

    // The distinct widths strictly between empty and full that the samples saw.
    static std::vector<long> partWay(const BarTrace& trace)
    {
        std::vector<long> seen;
        for (long width : trace.widths) {
            if (width > 0 && width < trace.full && (seen.empty() || seen.back() != width))
                seen.push_back(width);
        }
        return seen;
    }

    // The finished view as ConfirmedRunEndsInFinishedView sees it, with these status lines.
    void expectFinishedView(HWND dialog, const std::vector<std::string>& statusLines)
    {
        ProductTest::expectFinishedView(dialog);
        EXPECT_EQ(statusLines, listEntries(GetDlgItem(dialog, IDC_PROGRESS)));
    }

    std::vector<HANDLE> held;
};

static const std::vector<std::string> filesStatus = {"Removing files...", "Please wait.", "Uninstallation complete."};

// Thousands of files through P lines and a U line: a removal of a few seconds under Wine,
// where the program repaints the bar at most every 200 ms, so that the samples see it at
// several places. (The U line, one record of three thousand, moves it by less than a pixel.)
TEST_F(ProgressTest, LargeProductFillsTheBarSteadily)
{
    std::vector<std::string> actions;
    for (const std::string& path : layFiles(product + "\\bin", 3000, false))
        actions.push_back("P0," + path + ",0");
    layFiles(product + "\\data", 12000, true);
    actions.push_back("U0," + product + "\\data,1");
    actions.push_back("U0," + product + "\\bin,1");
    ASSERT_FALSE(HasFailure());

    BarTrace trace;
    Process secondStage;
    HWND dialog = traceRemoval(actions, &trace, &secondStage);
    ASSERT_TRUE(dialog);
    expectSteadyBar(trace);
    EXPECT_GE(partWay(trace).size(), 3u) << "the bar stood still for most of the run";
    expectFinishedView(dialog, filesStatus);
    EXPECT_EQ((std::vector<std::string>{"uninst.exe", "uninstal.ini"}), listTree(product));
    closeAndCheckCleanup(dialog, IDC_DONE, secondStage);
}

// One file: the bar is full at the end and never beyond, in both end views.
TEST_F(ProgressTest, OneFileFillsTheBarInBothEndViews)
{
    for (bool inUse : {false, true}) {
        SCOPED_TRACE(inUse ? "the file in use: the leftover view" : "the file removed: the finished view");
        std::string file = product + "\\only" + std::to_string(inUse) + ".txt";
        ASSERT_TRUE(writeFile(file, "installed"));
        if (inUse) {
            // Held open without delete sharing: the run cannot delete it and lists it.
            held.push_back(CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0));
            ASSERT_NE(INVALID_HANDLE_VALUE, held.back());
        }
        BarTrace trace;
        Process secondStage;
        HWND dialog = traceRemoval({"P0," + file + ",0"}, &trace, &secondStage);
        ASSERT_TRUE(dialog);
        expectSteadyBar(trace);
        if (!inUse) {
            expectFinishedView(dialog, filesStatus);
            EXPECT_FALSE(exists(file));
            closeAndCheckCleanup(dialog, IDC_DONE, secondStage);
            continue;
        }
        expectLeftoverView(dialog);
        EXPECT_EQ(std::vector<std::string>{file}, listEntries(GetDlgItem(dialog, IDC_REMAINING)));
        EXPECT_EQ(0, listSelection(GetDlgItem(dialog, IDC_REMAINING)));
        RECT frame, close;
        GetWindowRect(dialog, &frame);
        GetWindowRect(GetDlgItem(dialog, IDC_CLOSE), &close);
        EXPECT_EQ(close.bottom + (close.bottom - close.top) * 3 / 4, frame.bottom);
        closeAndCheckCleanup(dialog, IDC_CLOSE, secondStage);
        EXPECT_TRUE(exists(file));
    }
}

// The only second-stage line is one U line with thousands of files below it: the bar moves
// while that one record runs (some five seconds under Wine).
TEST_F(ProgressTest, OneLargeUnLineMovesTheBarWithinIt)
{
    layFiles(product + "\\data", 15000, true);
    ASSERT_FALSE(HasFailure());
    BarTrace trace;
    Process secondStage;
    HWND dialog = traceRemoval({"U0," + product + "\\data,1"}, &trace, &secondStage);
    ASSERT_TRUE(dialog);
    expectSteadyBar(trace);
    std::vector<long> seen = partWay(trace);
    EXPECT_GE(seen.size(), 3u) << "part-way positions seen within the one record: " << seen.size();
    // U lines bring no status line of their own.
    expectFinishedView(dialog, {"Uninstallation complete."});
    EXPECT_FALSE(exists(product + "\\data"));
    closeAndCheckCleanup(dialog, IDC_DONE, secondStage);
}
