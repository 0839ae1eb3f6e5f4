#pragma once

#include "actions/actions.h"
#include "resources/resource.h"

void performAction(const ActionRecord& record, void* context);
void addStatusLine(int stringId, void* context);
void pauseRunner(unsigned milliseconds, void* context);
// runActions over the loaded log with the uninstaller's hooks.
void runStage(bool firstStage);
