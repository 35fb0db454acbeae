// The program-wide data, keys and temp folder paths, each ending in "/".
#pragma once

#include <string>
#include <vector>

#include "util/TempFiles.h"

struct DataFolders {
    std::string data;  // .../Travik/pelsund/
    std::string keys;  // data + "keys/"
    std::string temp;  // data + "temp/"
    // Folders found open to others and made private (0700) by this preparation.
    std::vector<std::string> tightened;
    // Why the preparation failed: the path in the way and the system's reason.
    FileFailure failure;
};

// ${XDG_DATA_HOME:-$HOME/.local/share}/Travik/pelsund (a relative XDG_DATA_HOME
// is ignored); "" when neither gives an absolute path. No trailing "/".
std::string DefaultDataFolder();

// Creates the data folder (with its parents when dataFolder is given by the
// user; Travik/pelsund otherwise), keys/ and temp/ (mode 0700); stops at the
// first failure. Fills out with the paths, each ending in "/", whatever happens.
// dataFolder empty means DefaultDataFolder(). Nothing that is there already is
// deleted: a file where a folder belongs, or a folder where one of storeFiles
// belongs, fails the preparation (out.failure names it). The data folder and
// keys/ lose any access of group and others. Staged files of dead processes
// in the three folders go.
bool PrepareDataFolders(const std::string& dataFolder, DataFolders& out,
                        const std::vector<std::string>& storeFiles = {});

// Publishes the three paths for the rest of the run.
void SetFolderPaths(const DataFolders& folders);
const std::string& GetDataFolder();
const std::string& GetKeysFolder();
const std::string& GetTempFolder();
