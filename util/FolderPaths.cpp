#include "util/FolderPaths.h"

#include <cstdlib>
#include <sys/stat.h>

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
bool MakeFolderPath(const std::string& path)
{
    std::string full = path;
    if (full.empty() || full.back() != '/')
        full += '/';
    for (size_t pos = full.find('/', 1); pos != std::string::npos; pos = full.find('/', pos + 1)) {
        std::string level = full.substr(0, pos);
        if (!ResolvesToFolder(level) && ::mkdir(level.c_str(), kFolderMode) != 0 && !ResolvesToFolder(level))
            return false;
    }
    return true;
}

}  // namespace

std::string DefaultDataFolder()
{
    std::string base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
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

bool PrepareDataFolders(const std::string& dataFolder, DataFolders& out)
{
    std::string data = dataFolder.empty() ? DefaultDataFolder() : dataFolder;
    out = DataFolders{};
    if (data.empty())
        return false;
    while (data.size() > 1 && data.back() == '/')
        data.pop_back();
    out.data = WithSlash(data);
    out.keys = out.data + "keys/";
    out.temp = out.data + "temp/";
    // Travik/ and pelsund/ are the program's own levels: a plain file standing
    // there is replaced. The levels above belong to the user and are only created.
    if (dataFolder.empty()) {
        std::string travik = data.substr(0, data.rfind('/'));
        if (!MakeFolderPath(travik.substr(0, travik.rfind('/'))) || !EnsureFolder(travik))
            return false;
        if (!EnsureFolder(data))
            return false;
    } else if (!MakeFolderPath(data)) {
        return false;
    }
    if (!EnsureFolder(out.data + "keys") || !EnsureFolder(out.data + "temp"))
        return false;
    // Whatever a killed run left in temp/ (a download, a key file) goes now.
    RemoveStaleTempFiles(out.temp);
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
