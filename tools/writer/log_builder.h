// From what an installer lays out to the lines of its install log, and from the lines to the
// log's bytes. Nothing here reads a file or a command line.
#pragma once

#include <string>
#include <vector>

#include "tools/writer/registry_file.h"
#include "tools/writer/tables.h"

struct IniEntry {
    std::string file;     // full Windows path
    std::string section;
    std::string key;      // empty: the whole section
};

struct LogContent {
    std::string installDir;             // full Windows path, as given
    std::vector<std::string> files;     // relative to installDir, names joined with '\'
    std::vector<std::string> folders;   // relative to installDir, parents before children
    std::string stagingName;            // how messages name the staging folder
    std::string title;
    const Translation* translation = nullptr;
    std::string uninstallKey;           // the entry's name below ...\CurrentVersion\Uninstall
    int uninstallRoot = 2;              // the J line's ROOT: 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE
    const RegistryFile* registry = nullptr;
    std::string registryName;           // how messages name the .reg file
    std::vector<std::string> sharedKeys;   // "ROOT\path": keys whose values alone are removed
    std::vector<std::string> sharedFiles;  // full Windows paths: K lines, never P lines
    std::vector<IniEntry> iniEntries;
};

struct LogLine {
    std::string text;    // UTF-8, without its line end
    std::string origin;  // what the line comes from, for messages
    bool translated;     // a string of the translation
};

// The log's lines in the order they are written: strings, J, K, M, P and U lines under
// section lines. False when any line could not say what it must; every reason is in
// *problems. *notes gets what an author may want to know about lines left out.
bool composeLog(const LogContent& content, std::vector<LogLine>* lines, std::vector<std::string>* problems,
                std::vector<std::string>* notes);

// The registry key every system shares, which a log never removes as a whole: a root, the
// keys one level below it, Software\Classes, Software\Microsoft\Windows\CurrentVersion and
// its direct subkeys, the class containers (CLSID, Interface, *\shellex, ...) and the like.
bool isSystemKey(int logRoot, const std::string& path);

// The log's bytes: CR LF after every line; UTF-8 with its byte-order mark, or the ANSI code
// page `codePage` (0 for UTF-8). False, with a reason per text, when a text has no form in
// the code page; nothing is ever written in its place.
bool encodeLog(const std::vector<LogLine>& lines, int codePage, const Translation* translation, std::string* bytes,
               std::vector<std::string>* problems);
