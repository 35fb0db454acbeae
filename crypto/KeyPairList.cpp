#include "crypto/KeyPairList.h"

#include "util/FileUtil.h"
#include "util/FolderPaths.h"

bool IsPlainKeyFileName(const std::string& file)
{
    return !file.empty() && file != "." && file != ".." && file.find('/') == std::string::npos &&
           file.find('\0') == std::string::npos;
}

std::string CKeyPairList::KeyFilePathAt(int index) const
{
    const CKeyPairOfConf* entry = GetAt(index);
    if (entry == nullptr || !IsPlainKeyFileName(entry->file) || GetKeysFolder().empty())
        return {};
    return GetKeysFolder() + entry->file;
}

StoreEdit CKeyPairList::RemoveRecord(int index)
{
    const CKeyPairOfConf* entry = GetAt(index);
    if (entry == nullptr)
        return Decline(StoreError::Refused);
    if (IsPlainKeyFileName(entry->file)) {
        std::string path = KeyFilePathAt(index);
        if (path.empty() || IsDirectory(path))
            return Decline(StoreError::Refused);
        m_removedFiles.push_back(path);
    }
    return CListConfFile::RemoveRecord(index);
}

void CKeyPairList::EndUpdate(bool saved)
{
    if (saved) {
        for (const std::string& path : m_removedFiles)
            DeleteFileForce(path);
    }
    m_removedFiles.clear();
}

namespace {

// Removes the key file of an entry that could not be saved; always false.
bool RemoveUnlistedKeyFile(const std::string& file)
{
    if (IsPlainKeyFileName(file) && !GetKeysFolder().empty())
        DeleteFileForce(GetKeysFolder() + file);
    return false;
}

}  // namespace

bool CKeyPairList::InsertWithFile(int index, std::unique_ptr<CKeyPairOfConf> entry)
{
    const std::string file = entry ? entry->file : std::string();
    return Insert(index, std::move(entry)) || RemoveUnlistedKeyFile(file);
}

bool CKeyPairList::InsertWithFileBefore(const CListRecord* before, std::unique_ptr<CKeyPairOfConf> entry)
{
    const std::string file = entry ? entry->file : std::string();
    return InsertBefore(before, std::move(entry)) || RemoveUnlistedKeyFile(file);
}

int CKeyPairList::FindByIdentifier(const std::string& identifier) const
{
    // An empty identifier would match every entry.
    if (identifier.empty())
        return -1;
    for (int i = 0; i < GetCount(); ++i) {
        if (GetAt(i)->file.compare(0, identifier.size(), identifier) == 0)
            return i;
    }
    return -1;
}

bool CKeyPairList::ExistsByIdentifier(const std::string& identifier) const
{
    return FindByIdentifier(identifier) >= 0;
}

std::unique_ptr<CKeyPair> CKeyPairList::LoadByIdentifier(const std::string& identifier) const
{
    int index = FindByIdentifier(identifier);
    return index >= 0 ? LoadAt(index) : nullptr;
}

std::unique_ptr<CKeyPair> CKeyPairList::LoadAt(int index) const
{
    std::string path = KeyFilePathAt(index);
    return path.empty() ? nullptr : CKeyPair::ReadFromFile(path);
}

bool CKeyPairList::CopyKeyFileAt(int index, const std::string& target, bool replace, FileFailure* failure) const
{
    std::string path = KeyFilePathAt(index);
    if (path.empty() || !IsRegularFile(path))
        return false;
    return replace ? ReplaceFileAtomic(path, target, kSecretFileMode, failure)
                   : CopyFileExclusive(path, target, kSecretFileMode, failure);
}
