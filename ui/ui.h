// The progress dialog and its list of remaining files.
#pragma once

#include <windows.h>

// Shows the modal progress dialog, which runs the second-stage actions; returns when the user
// closes it.
void showProgressDialog();
INT_PTR CALLBACK progressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Control `id` of the progress dialog, and a message sent to it: none while there is no dialog.
HWND dialogItem(int id);
LRESULT sendItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam);

// Delete and Delete all go together: both usable only while the list holds a file.
void enableDeleteButtons(BOOL enable);

// Deletes the file of entry `index` of the remaining-files list, which the caller has found
// there (its selection), with the folders it leaves empty, and drops the entry.
void deleteListedFile(int index);
