// The program-wide data, keys and temp folder paths, each ending in "/".
#pragma once

#include <string>

struct DataFolders {
    std::string data;  // .../Travik/pelsund/
    std::string keys;  // data + "keys/"
    std::string temp;  // data + "temp/"
};

// ${XDG_DATA_HOME:-$HOME/.local/share}/Travik/pelsund (a relative XDG_DATA_HOME
// is ignored); "" when neither gives an absolute path. No trailing "/".
std::string DefaultDataFolder();

// Creates the data folder (with its parents when dataFolder is given by the
// user; Travik/pelsund otherwise), keys/ and temp/ (mode 0700); stops at the
// first failure. Fills out with the paths, each ending in "/", whatever happens.
// dataFolder empty means DefaultDataFolder().
bool PrepareDataFolders(const std::string& dataFolder, DataFolders& out);

// Publishes the three paths for the rest of the run.
void SetFolderPaths(const DataFolders& folders);
const std::string& GetDataFolder();
const std::string& GetKeysFolder();
const std::string& GetTempFolder();
