#pragma once

#include "actions/actions.h"
#include "resources/resource.h"

void performAction(const ActionRecord& record, void* context);
void addStatusLine(int stringId, void* context);
void pauseRunner(unsigned milliseconds, void* context);
// The progress bar of the dialog: its window, its size when full, and how far it has come.
struct ProgressBar {
    HWND window;
    int fullWidth;
    int height;
    int shown;         // the width painted last
    int firstRecord;   // the second stage's first record, once the bar has seen it
    unsigned walkEntries;
    DWORD lastRepaint;
};
// From startProgress to stopProgress the bar is moved on after every record of the second
// stage, and within one (`withinRecord`: an entry of a walk) by a share of that record's.
void startProgress(ProgressBar* bar);
void stopProgress();
void advanceProgress(bool withinRecord);
// runActions over the loaded log with the uninstaller's hooks.
void runStage(bool firstStage);
