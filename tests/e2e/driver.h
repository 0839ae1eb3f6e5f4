// Drives the real uninstaller under Wine: lays out a product, starts the program, answers its
// questions, reads its dialog, and waits for its processes. Shared by the end-to-end tests and
// the demo.
//
// Every text here is UTF-8, whatever the ANSI code page, and every Windows call is the wide
// one, so that a test can name any character. File contents are bytes, written and read as
// they are.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace driver {

// UTF-8 to UTF-16 and back; a byte sequence that is not UTF-8 (or a lone surrogate) becomes
// U+FFFD.
std::wstring wide(const std::string& text);
std::string utf8(const wchar_t* text, size_t length);
std::string utf8(const std::wstring& text);
// A path as Windows takes it whatever its length: a fully qualified path of MAX_PATH - 12
// characters or more (CreateDirectory's limit) in its «\\?\» form, any other path as it is.
std::wstring systemPath(const std::string& path);

// Every occurrence of `from` in `text` replaced by `to`.
std::string replaceAll(std::string text, const std::string& from, const std::string& to);
// The text in capitals (CharUpperBuffW).
std::string upper(std::string text);

// The uninstaller's build folder as a Windows path (from UNINST_BUILD_DIR, a Unix path).
std::string buildDir();
std::string uninstallerImage();  // buildDir() + "\\uninst.exe"

bool writeFile(const std::string& path, const std::string& bytes);
bool readFile(const std::string& path, std::string* bytes);
// The file's lines, each without its line feed; none when the file cannot be read.
std::vector<std::string> readLines(const std::string& path);
bool copyFile(const std::string& from, const std::string& to);
bool exists(const std::string& path);
// Creates the folder and every missing parent.
bool makeFolders(const std::string& path);
// Removes a folder tree (for a test's own scratch space only); an empty path removes nothing.
void removeTree(const std::string& path);
// Every file and folder below `root`, as paths relative to it, sorted (none for an empty root).
std::vector<std::string> listTree(const std::string& root);

struct Process {
    HANDLE handle = 0;
    DWORD id = 0;
};
// Starts `commandLine` in `directory` with TMP and TEMP set to `tempDir` (inherited by every
// process it starts in turn).
Process start(const std::string& commandLine, const std::string& directory, const std::string& tempDir);
// Waits up to `milliseconds`; the full 32-bit exit code, or -1 on time-out (the process is
// then killed).
long long waitExit(Process& process, DWORD milliseconds);
// The full path of the image a process runs (empty when it cannot be read).
std::string imagePath(const Process& process);
// A process of this image path that is running now, or an empty Process.
Process findProcess(const std::string& imagePath);
// A process running now whose image path `matches`, or an empty Process.
Process findProcess(const std::function<bool(const std::string&)>& matches);

// A top-level dialog window (class #32770) whose title is `title`, that has a child with
// `childId` (0: any) and belongs to process `processId` (0: any), waited for up to
// `milliseconds`; null on time-out.
HWND waitForDialog(const std::string& title, int childId, DWORD milliseconds, DWORD processId = 0);
// Message boxes have the static text 0xFFFF; the text of one, for checking questions.
std::string windowText(HWND window);
std::string messageBoxText(HWND box);
// Presses a button by its id (BM_CLICK through the owner, as a user would).
void press(HWND dialog, int id);
// Waits until `window` is gone.
bool waitGone(HWND window, DWORD milliseconds);
// Waits until every file of `paths` is gone.
bool waitFilesGone(const std::vector<std::string>& paths, DWORD milliseconds);
// Waits until listTree(root) is `expected`.
bool waitForTree(const std::string& root, const std::vector<std::string>& expected, DWORD milliseconds);

// The entries of a list box of another process.
std::vector<std::string> listEntries(HWND list);
int listSelection(HWND list);

struct ControlState {
    bool visible;
    bool enabled;
    std::string text;
};
ControlState control(HWND dialog, int id);

// A registry value under HKEY_CURRENT_USER for bystander checks. deleteKey removes a key with
// its subkeys, and nothing for an empty name.
bool setValue(const std::string& key, const std::string& name, const std::string& data);
bool getValue(const std::string& key, const std::string& name, std::string* data);
void deleteKey(const std::string& key);

}  // namespace driver
