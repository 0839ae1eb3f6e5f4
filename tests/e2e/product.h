// A product laid out for one end-to-end test: its folder with a copy of the uninstaller and an
// install log, a temporary directory of its own, and a bystander folder and registry key
// beside it that no test may touch.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "driver.h"

enum {
    IDC_CLOSE = 1000, IDC_NOTE = 1001, IDC_REMAINING = 1002, IDC_DELETE = 1003,
    IDC_DELETE_ALL = 1004, IDC_PROGRESS = 1005, IDC_DONE = 1006,
    IDC_BAR = 1007,  // the progress bar, a child of IDC_NOTE
};

class ProductTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The install log, one line per entry, written with CR LF line ends.
    void writeLog(const std::vector<std::string>& lines, const std::string& name = "uninstal.ini");
    // The strings every log of these tests starts with; the title makes the caption unique.
    std::vector<std::string> standardStrings() const;
    std::string caption() const { return captionStart + " " + title; }
    std::string confirmation() const { return "Remove " + title + " from this computer?"; }

    // Starts the product's uninstaller as a user would: from its folder.
    driver::Process startUninstaller(const std::string& arguments = "");
    // Answers the confirmation box, checking that it asks `question` (empty: the question of
    // standardStrings()).
    void answerConfirmation(int button, const std::string& question = std::string());
    // Answers the confirmation of `firstStage` with Yes. The first stage then waits for the
    // second stage's removal: it is kept in firstStage until expectFirstStageEnded.
    void confirmFirstStage(driver::Process firstStage, const std::string& question = std::string());
    // The confirmed first stage has ended, or ends within seconds, with exit code 0: called
    // once the second stage's actions are done.
    void expectFirstStageEnded();
    // The second stage's dialog once its actions have finished (its status list ends with
    // `closingLine`, string 50), and its process; the dialog's caption is caption() unless
    // `dialogCaption` is given. The confirmed first stage has ended by then.
    HWND waitForFinishedDialog(driver::Process* secondStage,
                               const std::string& closingLine = "Uninstallation complete.",
                               const std::string& dialogCaption = std::string());

    // Closes the dialog with `button` and checks both the exit code and that the temporary
    // copy, its batch job and their folder are gone: the temporary directory is as it was.
    void closeAndCheckCleanup(HWND dialog, int button, driver::Process& secondStage);
    // Whether `image` is a temporary copy a first stage made in `dir`: delstub.exe in a folder
    // of its own right in `dir`, named with 16 letters from a to p, that was not there before.
    bool isRunCopy(const std::string& dir, const std::string& image) const;
    // The second stage running from a temporary copy in `dir`, or an empty Process.
    driver::Process findSecondStage(const std::string& dir) const;
    // Ends a second stage still running from this test's temporary copy and waits until it is
    // gone (until then its file cannot be replaced); whether there was one.
    bool endSecondStage();
    // The controls of the leftover view with standardStrings(): the note, the list and its three
    // buttons shown and usable, Finish hidden, the status lines still there.
    void expectLeftoverView(HWND dialog);
    // The controls of the finished view: Finish shown and usable, the note, the list and its
    // buttons not, the window ending just below Finish.
    void expectFinishedView(HWND dialog);
    // Writes a log of standardStrings(), string 51 and `actions`, runs the second stage on it
    // at once and silently (-s and the log path), and waits for its end with exit code 0. The
    // only question such a run asks (string 51, for a P line of mode 1) goes to `answer` with
    // the box's text; without one, a question fails the test and is answered No.
    void runSilently(const std::vector<std::string>& actions,
                     const std::function<int(const std::string&)>& answer = nullptr);
    // The same run on the log already written as product\uninstal.ini.
    void runLogSilently(const std::function<int(const std::string&)>& answer = nullptr);

    std::string root;       // C:\e2e\<suite>.<test>
    std::string product;    // root\Product
    std::string temp;       // root\Temp: TMP and TEMP of the processes started
    std::vector<std::string> tempBefore;  // listTree(temp) when the uninstaller was last started
    std::string bystander;  // root\Bystander
    std::string bystanderKey;
    std::string title;
    std::string captionStart = "Uninstall";  // string 48, the first half of every caption
    std::string exe;        // product\uninst.exe
    std::vector<driver::Process> started;
    driver::Process firstStage;  // confirmed, waiting for its second stage
};
