// A throw-away data folder (with keys/ and temp/) published as the program's
// folders for the length of one test.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "util/FolderPaths.h"

class TestDataDir {
public:
    TestDataDir();
    ~TestDataDir();
    TestDataDir(const TestDataDir&) = delete;
    TestDataDir& operator=(const TestDataDir&) = delete;

    const std::string& Root() const { return m_root; }    // scratch folder, ends in "/"
    const DataFolders& Folders() const { return m_folders; }
    // A path below the scratch folder (outside the data folder).
    std::string Path(const std::string& name) const { return m_root + name; }
    // Names in the temp folder (to assert that nothing was left behind).
    int TempFileCount() const;

private:
    std::string m_root;
    DataFolders m_folders;
};

// Names in a folder, without "." and ".." (none when it cannot be read).
std::vector<std::string> FileNamesIn(const std::string& folder);
// Every path below folder, relative to it; folders end in "/" (a link to a
// folder is listed as a folder, without what it holds).
std::set<std::string> TreeListing(const std::string& folder);

// Writes bytes to a file; reads a whole file ("" when missing).
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
