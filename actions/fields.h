// The longest field each letter takes, as capacities (the terminating zero included). A field
// that does not fit makes its line do nothing, since a cut path or name names something else;
// the B line's message is only shown, and is cut. Text only: the handlers and the log checker
// (tools/plan/check.cpp) share it.
#pragma once

#include "common/text.h"
#include "common/windows_keys.h"

enum {
    NAME_CAPACITY = 256,                   // B: NAME
    CHECK_MESSAGE_CAPACITY = 512,          // B: MESSAGE, cut to fit
    LIBRARY_PATH_CAPACITY = PATH_CAPACITY, // C, D: LIBRARY
    FUNCTION_NAME_CAPACITY = 256,          // C, D: FUNCTION
    ARGUMENT_TEXT_CAPACITY = 256,          // C, D: each ARG
    MAX_ARGUMENTS = 5,                     // C, D: COUNT is 0 to this
    COMMAND_CAPACITY = PATH_CAPACITY,      // E, F: COMMAND
    KEY_PATH_CAPACITY = 512,               // J: KEY
    VALUE_NAME_CAPACITY = 128,             // J: VALUE
    UNINSTALL_PASS_CAPACITY = 200,         // the first stage's pass over J lines: KEY and VALUE
    SHARED_PATH_CAPACITY = PATH_CAPACITY,  // K: PATH
    INI_PATH_CAPACITY = PATH_CAPACITY,     // M: FILE
    INI_SECTION_CAPACITY = 512,            // M: SECTION
    INI_KEY_CAPACITY = 256,                // M: KEY
};
