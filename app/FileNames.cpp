/*
 * Cuts the last extension from the source's base name and appends ".enj".
 */
#include "app/FileNames.h"

#include "util/FileUtil.h"

std::string ProposeEncryptedName(const std::string& sourcePath)
{
    std::string name = BaseName(sourcePath);
    auto dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name + ".enj";
}
