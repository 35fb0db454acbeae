// Where the program may write a file the user asked for (a container, a
// decrypted file, an exported key): never over one of its own files.
#pragma once

#include <string>

#include "services/Outcome.h"

// Whether path is the program's own: a store of the data folder or its lock
// (the names come from the store classes), or anything in keys/ or temp/.
// Links and other spellings of the path count as the file they lead to.
bool IsProgramFile(const std::string& path);
// True when both paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

// The checks for an output in their order: not the input file, not one of
// the program's files, not a folder, and not an existing file unless replace.
Outcome CheckOutput(const std::string& path, bool replace, const std::string& input = {});
