/*
 * Works out and creates the data folder tree, and keeps the chosen paths in one file-level
 * DataFolders for the rest of the run. PrepareDataFolders resolves the data path, creates the
 * missing levels, refuses anything in the way, creates keys/ and temp/, removes group and other
 * access, and clears stale temporaries, filling its out record as it goes. SetFolderPaths then
 * copies that record into the shared one, which the getters return by reference. Until
 * SetFolderPaths is called, the getters return empty strings.
 */
#include "util/FolderPaths.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "util/FileUtil.h"
#include "util/TempFiles.h"

namespace {

DataFolders g_folders;

std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// Creates every missing level of a path; never touches what is already there.
bool MakeFolderPath(const std::string& path, FileFailure& failure)
{
    std::string full = path;
    if (full.empty() || full.back() != '/')
        full += '/';
    // The search starts at 1 so a leading "/" yields no empty level; "/a/b" creates "/a" and then
    // "/a/b".
    for (size_t pos = full.find('/', 1); pos != std::string::npos; pos = full.find('/', pos + 1)) {
        std::string level = full.substr(0, pos);
        if (!ResolvesToFolder(level) && ::mkdir(level.c_str(), kFolderMode) != 0 && !ResolvesToFolder(level)) {
            failure.Set(errno == EEXIST ? ENOTDIR : errno, level);
            return false;
        }
    }
    return true;
}

// Takes group and others' access away from a folder of ours; true when it had any.
bool MakePrivate(const std::string& folder)
{
    struct stat st {};
    // Only folders owned by the effective user that grant group or other access are changed: 0755
    // becomes 0700.
    if (::stat(folder.c_str(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0)
        return false;
    return ::chmod(folder.c_str(), st.st_mode & 0700) == 0;
}

}  // namespace

std::string DefaultDataFolder()
{
    std::string base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored and HOME is used instead.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/')
            return {};
        base = JoinPath(home, ".local/share");
    }
    return JoinPath(base, "Travik/pelsund");
}

bool PrepareDataFolders(const std::string& dataFolder, DataFolders& out, const std::vector<std::string>& storeFiles)
{
    std::string data = dataFolder.empty() ? DefaultDataFolder() : dataFolder;
    // The record is reset so that failure and tightened never carry over from an earlier call.
    out = DataFolders{};
    if (data.empty()) {
        // No folder could be derived, so the failure names "$HOME".
        out.failure.Set(ENOENT, "$HOME");
        return false;
    }
    // Trailing slashes are stripped but a lone "/" is kept: "/srv/data//" becomes "/srv/data".
    while (data.size() > 1 && data.back() == '/')
        data.pop_back();
    out.data = WithSlash(data);
    out.keys = out.data + "keys/";
    out.temp = out.data + "temp/";
    FileFailure& failure = out.failure;
    if (dataFolder.empty()) {
        // For ".../share/Travik/pelsund", travik is ".../share/Travik"; MakeFolderPath builds
        // ".../share" and above, and EnsureFolder adds the last two levels one at a time.
        std::string travik = data.substr(0, data.rfind('/'));
        if (!MakeFolderPath(travik.substr(0, travik.rfind('/')), failure) || !EnsureFolder(travik, &failure) ||
            !EnsureFolder(data, &failure))
            return false;
    } else if (!MakeFolderPath(data, failure)) {
        return false;
    }
    // What is in the way is refused before anything is made.
    for (const std::string& name : storeFiles) {
        if (ResolvesToFolder(out.data + name)) {
            failure.Set(EISDIR, out.data + name);
            return false;
        }
    }
    for (const std::string& folder : {out.data + "keys", out.data + "temp"}) {
        // Both folders are checked before either is created, so a file at temp stops the run
        // before keys/ is made.
        if (PathExists(folder) && !ResolvesToFolder(folder)) {
            failure.Set(ENOTDIR, folder);
            return false;
        }
    }
    if (!EnsureFolder(out.data + "keys", &failure) || !EnsureFolder(out.data + "temp", &failure))
        return false;
    // Key pairs and stores are nobody else's business.
    for (const std::string& folder : {out.data, out.keys})
        if (MakePrivate(folder))
            out.tightened.push_back(folder);
    // Whatever a killed run left behind (a download, a staged save, a key file) goes now.
    for (const std::string& folder : {out.data, out.keys, out.temp})
        RemoveStaleTempFiles(folder);
    return true;
}

void SetFolderPaths(const DataFolders& folders)
{
    g_folders = folders;
}

const std::string& GetDataFolder()
{
    return g_folders.data;
}

const std::string& GetKeysFolder()
{
    return g_folders.keys;
}

const std::string& GetTempFolder()
{
    return g_folders.temp;
}
