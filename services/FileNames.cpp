/*
 * Builds the file names the encrypt and decrypt commands propose, and recognizes a container by
 * its first bytes rather than its name. ProposeExportName relies on SafeOutputName, which starts
 * from ProposedOutputName.
 */
#include "services/FileNames.h"

#include "crypto/FileCrypt.h"
#include "util/FileUtil.h"
#include "util/Handles.h"
#include "crypto/ContainerFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

std::string ProposeEncryptedName(const std::string& sourcePath)
{
    std::string name = BaseName(sourcePath);
    // rfind takes the last dot, so only the final extension goes; a name whose only dot leads it
    // is emptied before ".enj" is added.
    auto dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name + ".enj";
}

std::string SafeOutputName(const std::string& storedName)
{
    std::string name = ProposedOutputName(storedName);
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '_';
    }
    if (!name.empty() && name[0] == '.')
        name[0] = '_';
    return name;
}

std::string ProposeExportName(const std::string& name, const std::string& extension)
{
    std::string flat = name;
    for (char& c : flat)
        if (c == '/')
            c = '_';
    std::string safe = SafeOutputName(flat);
    if (safe.empty())
        safe = "key";
    return safe + extension;
}

bool StartsAsContainer(const std::string& path)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO; the type is then checked on the same
    // descriptor that is read.
    CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    char head[Enj::kMagicSize] = {};
    // A file too short to hold the magic at its offset reads short and counts as no container.
    return ::pread(fd.Get(), head, sizeof head, Enj::kMagicOffset) == static_cast<ssize_t>(sizeof head) &&
           std::memcmp(head, Enj::kMagic, sizeof head) == 0;
}
