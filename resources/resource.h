// Resource, control and command ids. Also read by windres for the resource script.
#pragma once

#define IDD_PROGRESS 101
#define IDI_MAIN 104

#define IDC_CLOSE 1000
#define IDC_NOTE 1001
#define IDC_REMAINING 1002
#define IDC_DELETE 1003
#define IDC_DELETE_ALL 1004
#define IDC_PROGRESS 1005
#define IDC_DONE 1006
// The progress bar, made by the dialog inside IDC_NOTE.
#define IDC_BAR 1007

// Posted to the dialog by itself once it is up: run the second-stage actions.
#define CMD_START 3024
