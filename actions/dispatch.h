#pragma once

#include "actions/actions.h"
#include "resources/resource.h"

void performAction(const ActionRecord& record, void* context);
void addStatusLine(int stringId, void* context);
void pauseRunner(unsigned milliseconds, void* context);
// Moves the progress bar on (nothing without one): after a record of the second stage, or
// within one (`withinRecord`: an entry of a walk), by a share of what is left of that record.
// `fullWidth` is the bar's width when the actions are done.
void startProgress(HWND bar, int fullWidth, int height);
void advanceProgress(bool withinRecord);
// runActions over the loaded log with the uninstaller's hooks.
void runStage(bool firstStage);
