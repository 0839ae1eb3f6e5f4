#include "actions/actions.h"

bool hasHandler(wchar_t letter)
{
    switch (letter) {
    case 'B': case 'C': case 'D': case 'E':
    case 'J': case 'K': case 'M': case 'P': case 'U':
        return true;
    default:
        return false;
    }
}

// Status lines belong to key values, not letters: «A30001,x» still brings strings 42 and 58.
static void announce(int key, const RunnerHooks& hooks)
{
    switch (key) {
    case KEY_FIRST_J:
        hooks.addStatus(STRING_STATUS_REGISTRY, hooks.context);
        break;
    case KEY_FIRST_M:
        hooks.addStatus(STRING_STATUS_INI, hooks.context);
        break;
    case KEY_FIRST_P:
        hooks.addStatus(STRING_STATUS_FILES, hooks.context);
        hooks.addStatus(STRING_STATUS_FILES_MORE, hooks.context);
        break;
    case KEY_FIRST_U:
        hooks.pause(PAUSE_BEFORE_FOLDERS_MS, hooks.context);
        break;
    }
}

void runActions(ActionList* list, bool firstStage, const RunnerHooks& hooks)
{
    list->last = list->count - 1;
    if (firstStage) {
        // Programs that may cancel run before anything else, wherever their keys fall.
        for (list->cursor = 0; list->cursor <= list->last; ++list->cursor) {
            const ActionRecord& record = list->records[list->cursor];
            if (record.text[0] == 'F')
                hooks.perform(record, hooks.context);
        }
    }
    // The sorted list holds the first stage's keys before the second stage's.
    for (list->cursor = 0; list->cursor <= list->last; ++list->cursor) {
        const ActionRecord& record = list->records[list->cursor];
        if ((record.key >= SECOND_STAGE_KEY) == firstStage) {
            if (firstStage)
                break;
            continue;
        }
        announce(record.key, hooks);
        if (hasHandler(record.text[0]))
            hooks.perform(record, hooks.context);
    }
}
