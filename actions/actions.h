// The action runner: walks the sorted ActionList in one of the two stages and calls out for
// each record to run, each status line and each pause. The uninstaller's callbacks are the
// handler switch, the progress dialog's list and Sleep; the plan tool's print them.
#pragma once

#include "log/log.h"

enum {
    SECOND_STAGE_KEY = 15000,  // keys from here on belong to the second stage
    KEY_FIRST_J = 19999,       // automatic keys that bring status lines
    KEY_FIRST_M = 21001,
    KEY_FIRST_P = 30001,
    KEY_FIRST_U = 64999,
    STRING_STATUS_REGISTRY = 54,
    STRING_STATUS_INI = 55,
    STRING_STATUS_FILES = 42,
    STRING_STATUS_FILES_MORE = 58,
    PAUSE_BEFORE_FOLDERS_MS = 100,
};

struct RunnerHooks {
    // Runs one record; `record.text` starts with its letter. F records come only from the
    // first stage's pre-pass.
    void (*perform)(const ActionRecord& record, void* context);
    void (*addStatus)(int stringId, void* context);
    void (*pause)(unsigned milliseconds, void* context);
    void* context;
};

// The letters that have a handler; the runner passes over every other record.
bool hasHandler(wchar_t letter);

void runActions(ActionList* list, bool firstStage, const RunnerHooks& hooks);
