// The staging folder: the product's files as the installer will lay them out below the
// installation folder.
#pragma once

#include <string>
#include <vector>

struct StagingTree {
    // Relative to the staging folder, names joined with '\', UTF-8. In each folder its files
    // come first, then its subfolders, each sorted by name; folders before what they hold.
    std::vector<std::string> files;
    std::vector<std::string> folders;
};

// Walks `root` (UTF-8). `skipped`, when not empty, is a path inside it that is left out of the
// walk wherever it stands (the log being written there); it is returned relative to `root` in
// *skippedRelative, or empty when it lies outside. Links to files count as files; links to
// folders, broken links and special files are problems.
bool readStagingTree(const std::string& root, const std::string& skipped, StagingTree* tree,
                     std::string* skippedRelative, std::vector<std::string>* problems);
