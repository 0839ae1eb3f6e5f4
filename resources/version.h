// The program's version, set here only: read by windres for the version resource and by the
// tools for --version.
#pragma once

#define UNINST_VERSION_MAJOR 1
#define UNINST_VERSION_MINOR 0
#define UNINST_VERSION_PATCH 0

#define UNINST_TEXT_(x) #x
#define UNINST_TEXT(x) UNINST_TEXT_(x)
#define UNINST_VERSION_TEXT \
    UNINST_TEXT(UNINST_VERSION_MAJOR) "." UNINST_TEXT(UNINST_VERSION_MINOR) "." UNINST_TEXT(UNINST_VERSION_PATCH)
