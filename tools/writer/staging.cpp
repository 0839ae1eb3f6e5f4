/*
 * Turns a folder on disk into two sorted lists of relative names, the files and the folders below
 * it. readStagingTree first brings the root and the path to skip into the same canonical form,
 * then walk descends from the root, adding to the caller's tree and problem list at every level. A
 * problem does not end the run: the entry or folder concerned is left out and the walk goes on, so
 * one call can report several. The lists are complete only when the result is true.
 */
#include "tools/writer/staging.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "tools/writer/encoding.h"
#include "tools/writer/log_fields.h"

namespace fs = std::filesystem;

// UTF-8 on every system: u8path and u8string convert from and to UTF-16 on Windows and keep
// the bytes elsewhere.
static fs::path fromUtf8(const std::string& text)
{
    return fs::u8path(text);
}

static std::string shown(const fs::path& path)
{
    return path.u8string();
}

// By name ignoring case, as a folder listing shows them; then by the bytes, to be total.
static bool byName(const std::string& a, const std::string& b)
{
    // "a.txt" and "A.txt" fold alike, so the bytes decide and "A.txt" comes first.
    std::string foldedA = foldCase(a), foldedB = foldCase(b);
    return foldedA != foldedB ? foldedA < foldedB : a < b;
}

// The runtime of the Windows build lists folders through calls limited to 260 characters.
static std::string pathLimitNote(const fs::path& folder)
{
#ifdef _WIN32
    if (utf16Length(folder.u8string()) >= 248)
        return "; this Windows build reads folders of up to 259 characters only: run the native build "
               "(build/native/uninst-log) on such a tree";
#endif
    (void)folder;
    return std::string();
}

static void walk(const fs::path& folder, const std::string& relative, const fs::path& skipped, StagingTree* tree,
                 std::vector<std::string>* problems)
{
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        problems->push_back(shown(folder) + ": cannot be read (" + error.message() + ")" + pathLimitNote(folder));
        return;
    }
    std::vector<std::string> files;
    std::vector<std::string> folders;
    for (const fs::directory_entry& entry : entries) {
        std::string name = entry.path().filename().u8string();
        const fs::path& path = entry.path();
        // Compared as whole paths, which works because entries extend the canonical root and
        // linked folders are never entered. Tested before the name check, so the skipped path is
        // neither listed nor reported; a skipped folder takes its contents with it.
        if (!skipped.empty() && path == skipped)
            continue;
        // Names are joined with backslashes from here on: one inside a name (a Unix file
        // system allows it) would read as a folder.
        std::string reason;
        if (!checkWindowsName(name, &reason)) {
            problems->push_back(shown(path) + ": " + reason);
            continue;
        }
        // Two views of one entry: `own` describes the link itself, `target` what it leads to.
        fs::file_status own = entry.symlink_status(error);
        fs::file_status target = entry.status(error);
        // Must come before the plain folder test, which a linked folder would pass too: a link to
        // a parent folder would then be walked in circles.
        if (fs::is_symlink(own) && fs::is_directory(target)) {
            problems->push_back(shown(path) + ": a link to a folder; stage the folder itself");
        } else if (fs::is_regular_file(target)) {
            files.push_back(name);
        } else if (fs::is_directory(target)) {
            folders.push_back(name);
        } else if (fs::is_symlink(own)) {
            problems->push_back(shown(path) + ": a link to nothing");
        } else {
            problems->push_back(shown(path) + ": neither a file nor a folder");
        }
    }
    if (error) {
        problems->push_back(shown(folder) + ": cannot be read (" + error.message() + ")");
        return;
    }
    // A directory iterator gives its entries in no specified order; sorting makes the result
    // repeatable.
    std::sort(files.begin(), files.end(), byName);
    std::sort(folders.begin(), folders.end(), byName);
    std::string prefix = relative.empty() ? std::string() : relative + "\\";
    for (const std::string& name : files)
        tree->files.push_back(prefix + name);
    for (const std::string& name : folders) {
        // Added before the descent, so "a" stands ahead of "a\b".
        tree->folders.push_back(prefix + name);
        walk(folder / fromUtf8(name), prefix + name, skipped, tree, problems);
    }
}

bool readStagingTree(const std::string& root, const std::string& skipped, StagingTree* tree,
                     std::string* skippedRelative, std::vector<std::string>* problems)
{
    // The caller's list may already hold problems; only those added here decide the result.
    size_t problemsBefore = problems->size();
    std::error_code error;
    fs::path rootPath = fs::weakly_canonical(fromUtf8(root), error);
    if (error || !fs::is_directory(rootPath, error)) {
        problems->push_back(root + ": not a folder");
        return false;
    }
    fs::path skippedPath;
    skippedRelative->clear();
    if (!skipped.empty()) {
        // The log need not exist yet: weakly_canonical resolves the part that does and keeps the
        // rest.
        fs::path candidate = fs::weakly_canonical(fs::absolute(fromUtf8(skipped), error), error);
        fs::path relative = candidate.lexically_relative(rootPath);
        // With root /s, /s/a/x.log gives a/x.log and is inside; /t/x.log gives ../t/x.log and is
        // not. An empty result means no relative path exists, as between two drives.
        if (!error && !relative.empty() && *relative.begin() != "..") {
            skippedPath = candidate;
            for (const fs::path& part : relative)
                *skippedRelative += (skippedRelative->empty() ? "" : "\\") + part.u8string();
        }
    }
    walk(rootPath, std::string(), skippedPath, tree, problems);
    return problems->size() == problemsBefore;
}
