#include "tests/support/TestDataDir.h"
#include <sys/stat.h>

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "util/FileUtil.h"

TestDataDir::TestDataDir()
{
    char pattern[] = "/tmp/varnholt-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    m_root = std::string(made ? made : "/tmp") + "/";
    EXPECT_TRUE(PrepareDataFolders(m_root + "data", m_folders));
    SetFolderPaths(m_folders);
}

TestDataDir::~TestDataDir()
{
    SetFolderPaths(DataFolders{});
    DeleteFolderTree(m_root.substr(0, m_root.size() - 1));
}

int TestDataDir::TempFileCount() const
{
    return static_cast<int>(FileNamesIn(m_folders.temp).size());
}

std::vector<std::string> FileNamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {
void AddTree(const std::string& root, const std::string& prefix, std::set<std::string>& listing)
{
    for (const std::string& name : FileNamesIn(root + prefix)) {
        struct stat st {};
        if (::lstat((root + prefix + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            listing.insert(prefix + name + "/");
            AddTree(root, prefix + name + "/", listing);
        } else {
            listing.insert(prefix + name);
        }
    }
}
}  // namespace

std::set<std::string> TreeListing(const std::string& folder)
{
    std::set<std::string> listing;
    AddTree(folder.empty() || folder.back() == '/' ? folder : folder + "/", "", listing);
    return listing;
}
