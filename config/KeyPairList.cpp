/*
 * Keeps the key-pair list and the key files in its keys folder in step, even when a process is
 * killed between the two. Each change that adds or removes a key file runs inside Update: the edit
 * creates a per-process marker for the file before the list is saved, and EndUpdate then deletes
 * or keeps the file depending on whether the save happened, and drops the marker. Markers left by
 * dead processes are settled under the lock by BeginEdit, which deletes any marked file no entry
 * names. Lookups by identifier match the start of a file name, and paths are built only from plain
 * file names.
 */
#include "config/KeyPairList.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "util/FileUtil.h"
#include "util/FolderPaths.h"
#include "util/TempFiles.h"

// A plain name has no separator and is not "." or "..", so joined to the keys folder it stays
// directly inside it; NUL is checked because a std::string can hold one.
bool IsPlainKeyFileName(const std::string& file)
{
    return !file.empty() && file != "." && file != ".." && file.find('/') == std::string::npos &&
           file.find('\0') == std::string::npos;
}

std::string CKeyPairList::KeyFilePathAt(int index) const
{
    const CKeyPairOfConf* entry = GetAt(index);
    // Empty for an index outside the list, a name that is not plain, or no keys folder; callers
    // treat empty as no file.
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
        // A directory under a plain name is refused rather than deleted.
        if (path.empty() || IsDirectory(path))
            return Decline(StoreError::Refused);
        // Announced before the list is saved without it, so that a kill
        // between the save and the deletion still lets the file go later.
        if (!MarkKeyFile(entry->file))
            return Decline(StoreError::Write);
        // The file is only remembered here; EndUpdate deletes it once the save without this entry
        // succeeded.
        m_removedFiles.push_back(entry->file);
    }
    return CListConfFile::RemoveRecord(index);
}

bool CKeyPairList::NamesFile(const std::string& file) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (GetAt(i)->file == file)
            return true;
    return false;
}

void CKeyPairList::BeginEdit()
{
    // Under the lock: finish what a killed run left between a key file and this list.
    SettleKeyFileMarkers(*this);
}

void CKeyPairList::EndUpdate(bool saved)
{
    // The list in memory is what was just saved, or (not saved) the edit that
    // failed on top of what is on disk; either way an entry that names the
    // file keeps it only when saved.
    for (const std::string& file : m_removedFiles) {
        // Checked again because another entry may still name the same file; removing one of two
        // entries that share it keeps the file.
        if (saved && !NamesFile(file)) {
            TestStopPoint("key-drop");
            DeleteFileForce(GetKeysFolder() + file);
        }
        UnmarkKeyFile(file);
    }
    m_removedFiles.clear();
    if (!m_addedFile.empty()) {
        // An added file whose entry was not saved is deleted; once saved, the entry owns it and
        // only its marker goes.
        if (!saved)
            DeleteFileForce(GetKeysFolder() + m_addedFile);
        UnmarkKeyFile(m_addedFile);
        m_addedFile.clear();
    }
}

bool CKeyPairList::InsertWithFile(int index, std::unique_ptr<CKeyPairOfConf> entry)
{
    // The position is taken inside the edit, so it addresses the list as read under the lock.
    return InsertNewFile([&] { return index; }, std::move(entry));
}

bool CKeyPairList::InsertWithFileBefore(const CListRecord* before, std::unique_ptr<CKeyPairOfConf> entry)
{
    std::optional<CKeyPairOfConf> key;
    if (before)
        key.emplace(before->NameField(), before->SecondField());
    // Name and file are copied now because before may point into records that Update replaces when
    // it reads the list again; a gone entry gives Find -1, which max turns into the top.
    return InsertNewFile([&] { return key ? std::max(Find(key->name, key->file), 0) : 0; }, std::move(entry));
}

bool CKeyPairList::InsertNewFile(const std::function<int()>& position, std::unique_ptr<CKeyPairOfConf> entry)
{
    // An entry without a plain file name brings no file, so no deletion or unmarking follows for
    // it.
    const std::string file = entry && IsPlainKeyFileName(entry->file) ? entry->file : std::string();
    bool edited = false;
    const bool ok = Update([&] {
        // Set only when the edit ran, which tells a failure before it (such as the lock) apart
        // from a declined edit or failed save.
        edited = true;
        // A file some entry names already is not this run's to take back.
        if (NamesFile(file))
            return Decline(StoreError::Refused);
        // Set before InsertRecord so that EndUpdate, told nothing was saved, deletes the file when
        // the insert or the save fails.
        m_addedFile = file;
        return InsertRecord(position(), std::move(entry));
    });
    // Without the lock nothing was tried: the new file, whose identifier no
    // entry can know yet, goes at once.
    if (!ok && !edited && !file.empty())
        DeleteFileForce(GetKeysFolder() + file);
    // Also reached after EndUpdate already unmarked it; unlinking an absent marker changes
    // nothing.
    if (!file.empty())
        UnmarkKeyFile(file);
    return ok;
}

CKeyPairList::Import CKeyPairList::ImportAt(const std::string& source, const std::string& identifier,
                                            const std::function<int()>& position,
                                            std::unique_ptr<CKeyPairOfConf> entry, FileFailure* failure)
{
    Import outcome = Import::NotSaved;
    FileFailure local;
    // The caller's record when one is given, else a local one, so the edit can always fill it in.
    FileFailure& why = failure ? *failure : local;
    // Taken before entry is moved into InsertRecord.
    const std::string file = entry ? entry->file : std::string();
    const bool ok = Update([&] {
        // Checked again here: another import of the same pair may have just finished.
        if (ExistsByIdentifier(identifier)) {
            outcome = Import::Exists;
            return Decline(StoreError::Refused);
        }
        // The marker goes down before the copy, so a kill during or after the copy leaves a dead
        // marker through which the file is settled later.
        if (!IsPlainKeyFileName(file) || GetKeysFolder().empty() || !MarkKeyFile(file)) {
            why.Set(errno, GetKeysFolder() + file);
            outcome = Import::CopyFailed;
            return Decline(StoreError::Write);
        }
        m_addedFile = file;
        // m_addedFile is already set, so EndUpdate deletes the target when this copy or the later
        // insert or save fails.
        if (!ReplaceFileAtomic(source, GetKeysFolder() + file, kSecretFileMode, &why)) {
            outcome = Import::CopyFailed;
            return Decline(StoreError::Write);
        }
        TestStopPoint("key-file");
        return InsertRecord(position(), std::move(entry));
    });
    if (ok)
        return Import::Done;
    // A failure in Update itself (lock, read or save) leaves outcome NotSaved; its file failure is
    // passed on when the edit recorded none.
    if (outcome == Import::NotSaved && !why.IsSet() && GetFailure().IsSet())
        why = GetFailure();
    return outcome;
}

CKeyPairList::Import CKeyPairList::ImportKeyFile(const std::string& source, const std::string& identifier, int index,
                                                 std::unique_ptr<CKeyPairOfConf> entry, FileFailure* failure)
{
    return ImportAt(
        source, identifier, [&] { return index > GetCount() ? GetCount() : index; }, std::move(entry), failure);
}

CKeyPairList::Import CKeyPairList::ImportKeyFileBefore(const std::string& source, const std::string& identifier,
                                                       const CListRecord* before,
                                                       std::unique_ptr<CKeyPairOfConf> entry, FileFailure* failure)
{
    std::optional<CKeyPairOfConf> key;
    if (before)
        key.emplace(before->NameField(), before->SecondField());
    return ImportAt(
        source, identifier, [&] { return key ? std::max(Find(key->name, key->file), 0) : 0; }, std::move(entry),
        failure);
}

int CKeyPairList::FindByIdentifier(const std::string& identifier) const
{
    // An empty identifier would match every entry.
    if (identifier.empty())
        return -1;
    for (int i = 0; i < GetCount(); ++i) {
        // Prefix match on the file name: identifier "ab" matches file "abcd.key", and the first
        // such entry wins.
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
    // Null when the entry has no usable path; otherwise what ReadFromFile returns.
    return path.empty() ? nullptr : CKeyPair::ReadFromFile(path);
}

bool CKeyPairList::CopyKeyFileAt(int index, const std::string& target, bool replace, FileFailure* failure) const
{
    std::string path = KeyFilePathAt(index);
    // Only a regular file is copied; a missing file or a directory gives false without touching
    // failure.
    if (path.empty() || !IsRegularFile(path))
        return false;
    return replace ? ReplaceFileAtomic(path, target, kSecretFileMode, failure)
                   : CopyFileExclusive(path, target, kSecretFileMode, failure);
}

namespace {

constexpr char kMarkerPrefix[] = ".pending-";

std::string MarkerPath(pid_t pid, const std::string& file)
{
    // For pid 4321 and file "k.key" the marker is ".pending-4321-k.key" in the keys folder, beside
    // the key file.
    return GetKeysFolder() + kMarkerPrefix + std::to_string(pid) + "-" + file;
}

// The process and key file a marker names; false for any other name.
bool ParseMarker(const std::string& name, pid_t& pid, std::string& file)
{
    // sizeof counts the terminating NUL, hence the minus one.
    const size_t prefix = sizeof kMarkerPrefix - 1;
    if (name.compare(0, prefix, kMarkerPrefix) != 0)
        return false;
    const size_t dash = name.find('-', prefix);
    // The pid must be one to nine digits filling the span up to the first dash, so stol cannot
    // overflow; ".pending-12-a-b" gives pid 12 and file "a-b".
    if (dash == std::string::npos || dash == prefix || dash - prefix > 9 ||
        name.find_first_not_of("0123456789", prefix) != dash)
        return false;
    pid = static_cast<pid_t>(std::stol(name.substr(prefix, dash - prefix)));
    file = name.substr(dash + 1);
    // A pid of 0 is rejected, which kill would take as the process group.
    return pid > 0 && IsPlainKeyFileName(file);
}

// Markers of dead processes owned by this user, by path, with their key file.
std::vector<std::pair<std::string, std::string>> DeadMarkers()
{
    std::vector<std::pair<std::string, std::string>> found;
    const std::string& keys = GetKeysFolder();
    DIR* dir = keys.empty() ? nullptr : ::opendir(keys.c_str());
    if (dir == nullptr)
        return found;
    while (dirent* entry = ::readdir(dir)) {
        pid_t pid = 0;
        std::string file;
        if (!ParseMarker(entry->d_name, pid, file))
            continue;
        struct stat st {};
        const std::string path = keys + entry->d_name;
        // lstat skips a symbolic link named like a marker, and the owner check skips another
        // user's markers.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // A process that still runs (or that we may not signal) is still at work.
        if (::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        found.emplace_back(path, file);
    }
    ::closedir(dir);
    return found;
}

}  // namespace

bool MarkKeyFile(const std::string& file)
{
    if (GetKeysFolder().empty() || !IsPlainKeyFileName(file))
        return false;
    const std::string path = MarkerPath(::getpid(), file);
    // Without O_EXCL an existing marker is simply opened; only its existence is the record.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kSecretFileMode);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void UnmarkKeyFile(const std::string& file)
{
    if (!GetKeysFolder().empty() && IsPlainKeyFileName(file))
        ::unlink(MarkerPath(::getpid(), file).c_str());
}

bool HasDeadKeyFileMarkers()
{
    return !DeadMarkers().empty();
}

int SettleKeyFileMarkers(const CKeyPairList& list)
{
    int removed = 0;
    // Each dead marker is removed whether or not its file went, so it is settled once.
    for (const auto& [marker, file] : DeadMarkers()) {
        bool named = false;
        for (int i = 0; i < list.GetCount() && !named; ++i)
            named = list.GetAt(i)->file == file;
        const std::string path = GetKeysFolder() + file;
        // A file some entry names made it into the saved list and stays; only an unnamed regular
        // file is deleted.
        if (!named && IsRegularFile(path) && DeleteFileForce(path))
            ++removed;
        ::unlink(marker.c_str());
    }
    return removed;
}
