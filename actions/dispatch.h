#pragma once

#include "actions/actions.h"

enum { IDC_REMAINING = 1002, IDC_PROGRESS = 1005 };

void performAction(const ActionRecord& record, void* context);
void addStatusLine(int stringId, void* context);
void pauseRunner(unsigned milliseconds, void* context);
// runActions over the loaded log with the uninstaller's hooks.
void runStage(bool firstStage);
