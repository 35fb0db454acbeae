#include "config/ConfFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <utility>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "config/StoreLock.h"
#include "config/StringFile.h"
#include "util/FileUtil.h"
#include "util/TempFiles.h"

bool CConfFile::Load(const std::string& folder)
{
    m_path = JoinPath(folder, m_fileName);
    m_failure = {};
    if (!PathExists(m_path)) {
        int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kSecretFileMode);
        // Another process may have made it meanwhile; that file is read below.
        if (fd < 0 && errno != EEXIST)
            return FailLoad(errno);
        if (fd >= 0)
            ::close(fd);
    }
    // Only a file (or a link to one) can be read and later replaced; a folder
    // in its place is the user's and is never emptied.
    bool needsTidy = false;
    m_fileState = CurrentFileState();
    if (ResolvesToFolder(m_path))
        return FailLoad(EISDIR);
    struct stat st {};
    if (::stat(m_path.c_str(), &st) != 0)
        return FailLoad(errno);
    if (!S_ISREG(st.st_mode))
        return FailLoad(EINVAL);
    errno = 0;
    if (!ReadFile(m_path, needsTidy))
        return FailLoad(errno != 0 ? errno : EIO);
    // A damaged file goes aside, under the lock, before anything is written.
    if (Damaged() && !Update([] { return StoreEdit::Unchanged; })) {
        m_path.clear();
        return false;
    }
    // A list with holes is written again in its clean form, as one change.
    if (needsTidy && !Update([] { return StoreEdit::Save; })) {
        m_path.clear();
        return false;
    }
    return true;
}

bool CConfFile::FailLoad(int error)
{
    m_failure.Set(error, m_path);
    m_path.clear();
    return false;
}

bool CConfFile::ReadFile(const std::string& path, bool& needsTidy)
{
    C8riStringFile reader;
    if (!reader.Open(path))
        return false;
    BeginLoad();
    std::string line;
    while (reader.ReadLine(line)) {
        if (!ParseLine(line))
            break;
    }
    // A read error is no end of file: what was read is not the store.
    bool readOk = !reader.Failed();
    reader.Close();
    bool ended = EndLoad(needsTidy);
    return readOk && ended;
}

CConfFile::FileState CConfFile::CurrentFileState() const
{
    struct stat st{};
    FileState state;
    if (m_path.empty() || ::stat(m_path.c_str(), &st) != 0)
        return state;
    state.device = st.st_dev;
    state.inode = st.st_ino;
    state.size = st.st_size;
    state.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    state.ctimeNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return state;
}

bool CConfFile::Reread(bool underLock, bool* changed)
{
    if (m_path.empty())
        return false;
    // The state is taken before the read: a file replaced in between is read
    // again at the next refresh, never missed.
    FileState state = CurrentFileState();
    std::unique_ptr<CConfFile> fresh = MakeEmpty();
    bool needsTidy = false;
    // A store removed by someone else reads as empty; the next save makes it again.
    if (PathExists(m_path) && (!IsRegularFile(m_path) || !fresh->ReadFile(m_path, needsTidy)))
        return false;
    if (fresh->Damaged()) {
        if (!underLock || !SetAside())
            return false;
        fresh = MakeEmpty();
        state = CurrentFileState();
    }
    if (changed)
        *changed = !SameContent(*fresh);
    TakeContent(*fresh);
    m_fileState = state;
    return true;
}

bool CConfFile::Refresh()
{
    if (CurrentFileState() == m_fileState)
        return false;
    bool changed = false;
    return Reread(false, &changed) && changed;
}

StoreEdit CConfFile::Decline(StoreError why)
{
    m_lastError = why;
    return StoreEdit::Declined;
}

bool CConfFile::Update(const std::function<StoreEdit()>& edit)
{
    m_lastError = StoreError::None;
    m_failure = {};
    if (m_path.empty()) {
        m_lastError = StoreError::Write;
        return false;
    }
    CStoreLock lock(FolderOf(m_path));
    if (!lock.IsHeld()) {
        // A lock file that cannot even be made means a folder that cannot be written.
        m_lastError = lock.Error() == ETIMEDOUT ? StoreError::Busy : StoreError::Write;
        if (lock.Error() != ETIMEDOUT)
            m_failure.Set(lock.Error(), JoinPath(FolderOf(m_path), CStoreLock::kFileName));
        return false;
    }
    if (!Reread(true)) {
        m_lastError = StoreError::Read;
        m_failure.Set(errno != 0 ? errno : EIO, m_path);
        return false;
    }
    BeginEdit();
    StoreEdit result = edit();
    bool saved = result == StoreEdit::Save && Save();
    if (saved)
        m_fileState = CurrentFileState();
    EndUpdate(saved);
    if (saved || result == StoreEdit::Unchanged)
        return true;
    if (m_lastError == StoreError::None)
        m_lastError = result == StoreEdit::Declined ? StoreError::Refused : StoreError::Write;
    // Memory follows the file, which is as it was.
    Reread(true);
    return false;
}

bool CConfFile::SetAside()
{
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    if (::localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // Never over an earlier damaged copy.
    for (int n = 0; n < 100; ++n) {
        std::string aside = m_path + ".damaged-" + stamp + (n == 0 ? std::string() : "-" + std::to_string(n));
        if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            m_setAside = aside;
            return true;
        }
        if (errno != EEXIST) {
            m_failure.Set(errno, m_path);
            return false;
        }
    }
    m_failure.Set(EEXIST, m_path);
    return false;
}

std::string CConfFile::TakeSetAside()
{
    return std::exchange(m_setAside, std::string());
}

std::string CConfFile::SaveTarget() const
{
    // A store that is a link to a file is saved into that file, so the link stays.
    struct stat st{};
    if (::lstat(m_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(m_path.c_str(), nullptr)) {
            std::string target = resolved;
            std::free(resolved);
            return target;
        }
    }
    return m_path;
}

CConfFile::CConfFile(std::string fileName) : m_fileName(std::move(fileName)) {}

CConfFile::~CConfFile() = default;

FILE* CConfFile::OpenTemp()
{
    // Written in the store's own folder, where nothing outlives a killed save.
    m_staged = std::make_unique<CStagedFile>();
    if (m_path.empty() || !m_staged->Create(SaveTarget(), kSecretFileMode)) {
        m_failure.Set(m_staged->Failure().error, m_staged->Failure().path);
        m_staged.reset();
        return nullptr;
    }
    int fd = ::dup(m_staged->Fd());
    FILE* stream = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!stream) {
        m_failure.Set(errno, m_path);
        if (fd >= 0)
            ::close(fd);
        m_staged.reset();
    }
    return stream;
}

bool CConfFile::WriteRaw(FILE* stream, const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

bool CConfFile::WriteEntry(FILE* stream, const std::string& key, const std::string& value)
{
    if (!IsStorableText(value))
        return false;
    return WriteRaw(stream, key) && WriteRaw(stream, value) && WriteRaw(stream, "\r\n");
}

bool CConfFile::CommitTemp(FILE* stream, bool ok)
{
    // A write error shows at the latest when the buffer is flushed here.
    const int writeError = std::ferror(stream) ? errno : 0;
    if (std::fclose(stream) != 0 && ok) {
        m_failure.Set(errno, m_path);
        ok = false;
    }
    if (!ok && writeError != 0)
        m_failure.Set(writeError, m_path);
    // The replacement is atomic, so a failed save leaves the old file whole;
    // an uncommitted save is discarded.
    if (ok && m_staged && !m_staged->Commit(true)) {
        m_failure.Set(m_staged->Failure().error, m_staged->Failure().path);
        ok = false;
    }
    m_staged.reset();
    return ok;
}

CListRecord* CListConfFile::GetAt(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_records[static_cast<size_t>(index)].get();
}

bool IsStorableText(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

namespace {

bool IsStorable(const CListRecord& record)
{
    return IsStorableText(record.NameField()) && IsStorableText(record.SecondField());
}

}  // namespace

StoreEdit CListConfFile::InsertRecord(int index, std::unique_ptr<CListRecord> record)
{
    if (!record || !IsStorable(*record))
        return Decline(StoreError::Refused);
    if (index < 0 || index > GetCount())
        index = GetCount();
    m_records.insert(m_records.begin() + index, std::move(record));
    return StoreEdit::Save;
}

StoreEdit CListConfFile::ReplaceRecord(int index, std::unique_ptr<CListRecord> record)
{
    if (index < 0 || index >= GetCount() || !record || !IsStorable(*record))
        return Decline(StoreError::Refused);
    if (IsSame(index, *record))
        return StoreEdit::Unchanged;
    m_records[static_cast<size_t>(index)] = std::move(record);
    return StoreEdit::Save;
}

StoreEdit CListConfFile::RemoveRecord(int index)
{
    if (index < 0 || index >= GetCount())
        return Decline(StoreError::Refused);
    m_records.erase(m_records.begin() + index);
    return StoreEdit::Save;
}

StoreEdit CListConfFile::SwapRecords(int first, int second)
{
    if (first < 0 || second < 0 || first >= GetCount() || second >= GetCount() || first == second)
        return Decline(StoreError::Refused);
    std::swap(m_records[static_cast<size_t>(first)], m_records[static_cast<size_t>(second)]);
    return StoreEdit::Save;
}

int CListConfFile::Find(const std::string& name, const std::string& second) const
{
    for (int i = 0; i < GetCount(); ++i) {
        const CListRecord& record = *m_records[static_cast<size_t>(i)];
        if (record.NameField() == name && record.SecondField() == second)
            return i;
    }
    return -1;
}

namespace {

// An entry as the user chose it: copied, since reading the list again
// replaces the records.
struct EntryKey {
    explicit EntryKey(const CListRecord& record) : name(record.NameField()), second(record.SecondField()) {}
    std::string name;
    std::string second;
};

}  // namespace

bool CListConfFile::UpdateEntry(const CListRecord& entry, const std::function<StoreEdit(int index)>& edit)
{
    EntryKey key(entry);
    return Update([&] {
        int index = Find(key.name, key.second);
        return index < 0 ? Decline(StoreError::Gone) : edit(index);
    });
}

bool CListConfFile::Insert(int index, std::unique_ptr<CListRecord> record)
{
    return Update([&] { return InsertRecord(index, std::move(record)); });
}

bool CListConfFile::InsertBefore(const CListRecord* entry, std::unique_ptr<CListRecord> record)
{
    std::optional<EntryKey> key;
    if (entry)
        key.emplace(*entry);
    return Update([&] {
        int index = key ? Find(key->name, key->second) : 0;
        return InsertRecord(std::max(index, 0), std::move(record));
    });
}

bool CListConfFile::Modify(int index, std::unique_ptr<CListRecord> record)
{
    return Update([&] { return ReplaceRecord(index, std::move(record)); });
}

bool CListConfFile::Modify(const CListRecord& entry, std::unique_ptr<CListRecord> record)
{
    return UpdateEntry(entry, [&](int index) { return ReplaceRecord(index, std::move(record)); });
}

bool CListConfFile::Delete(int index)
{
    return Update([&] { return RemoveRecord(index); });
}

bool CListConfFile::Delete(const CListRecord& entry)
{
    return UpdateEntry(entry, [&](int index) { return RemoveRecord(index); });
}

bool CListConfFile::MoveUp(int index)
{
    return Update([&] { return SwapRecords(index - 1, index); });
}

bool CListConfFile::MoveUp(const CListRecord& entry)
{
    return UpdateEntry(entry, [&](int index) { return SwapRecords(index - 1, index); });
}

bool CListConfFile::MoveDown(int index)
{
    return Update([&] { return SwapRecords(index, index + 1); });
}

bool CListConfFile::MoveDown(const CListRecord& entry)
{
    return UpdateEntry(entry, [&](int index) { return SwapRecords(index, index + 1); });
}

bool CListConfFile::IsSame(int index, const CListRecord& record) const
{
    const CListRecord* stored = GetAt(index);
    return stored && stored->NameField() == record.NameField() && stored->SecondField() == record.SecondField();
}

bool CListConfFile::NameExists(const CListRecord& record, int exceptIndex) const
{
    for (int i = 0; i < GetCount(); ++i) {
        if (i != exceptIndex && m_records[static_cast<size_t>(i)]->NameField() == record.NameField())
            return true;
    }
    return false;
}

bool CListConfFile::Save()
{
    FILE* stream = OpenTemp();
    if (!stream)
        return false;
    bool ok = WriteEntry(stream, "TOTAL=", std::to_string(GetCount()));
    for (int i = 0; ok && i < GetCount(); ++i) {
        const CListRecord& record = *m_records[static_cast<size_t>(i)];
        ok = WriteRaw(stream, "[" + std::to_string(i) + "]\r\n") && WriteEntry(stream, m_nameKey, record.NameField()) &&
             WriteEntry(stream, m_secondKey, record.SecondField());
    }
    return CommitTemp(stream, ok);
}

bool CListConfFile::AllocateSlots(long long n)
{
    if (n <= 0) {
        m_declared = 0;
        return false;
    }
    m_declared = n;
    return true;
}

namespace {

bool StartsWith(const std::string& line, const std::string& prefix)
{
    return line.compare(0, prefix.size(), prefix) == 0;
}

// atoi-like: leading blanks, optional sign, digits up to the first non-digit;
// saturates instead of overflowing.
long long ParseCount(const std::string& text)
{
    errno = 0;
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    return value;
}

}  // namespace

bool CListConfFile::ParseLine(const std::string& line)
{
    if (line.size() <= 1)
        return true;
    if (line.front() == '[' && line.back() == ']') {
        std::string digits = line.substr(1, line.size() - 2);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            return true;
        // Anything at or past the declared count ends the reading; the digit
        // count check keeps the conversion in range.
        if (digits.find_first_not_of('0') != std::string::npos && digits.size() - digits.find_first_not_of('0') > 18)
            return false;
        long long index = std::strtoll(digits.c_str(), nullptr, 10);
        if (index >= m_declared)
            return false;
        m_current = index;
        return true;
    }
    if (StartsWith(line, "TOTAL=")) {
        if (m_declared != 0)
            return false;
        long long n = ParseCount(line.substr(6));
        if (n > 0)
            AllocateSlots(n);
        return true;
    }
    bool isName = StartsWith(line, m_nameKey);
    bool isSecond = !isName && StartsWith(line, m_secondKey);
    if (!isName && !isSecond)
        return true;
    // A field line before any record header has no record to fill.
    if (m_current < 0)
        return true;
    // Only slots that a header names exist, so an absurd TOTAL= costs nothing.
    auto& slot = m_loading[m_current];
    if (!slot)
        slot = NewRecord();
    if (isName)
        slot->NameField() = line.substr(m_nameKey.size());
    else
        slot->SecondField() = line.substr(m_secondKey.size());
    return true;
}

bool CListConfFile::EndLoad(bool& needsTidy)
{
    m_current = -1;
    long long declared = m_declared;
    m_declared = 0;
    for (auto& [index, record] : m_loading)
        m_records.push_back(std::move(record));
    m_loading.clear();
    // Missing records are dropped and the rest numbered again by the next save.
    needsTidy = static_cast<long long>(m_records.size()) != declared;
    return true;
}

void CListConfFile::TakeContent(CConfFile& other)
{
    m_records = std::move(static_cast<CListConfFile&>(other).m_records);
}

bool CListConfFile::SameContent(const CConfFile& other) const
{
    const auto& records = static_cast<const CListConfFile&>(other).m_records;
    if (records.size() != m_records.size())
        return false;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i]->NameField() != m_records[i]->NameField() ||
            records[i]->SecondField() != m_records[i]->SecondField())
            return false;
    }
    return true;
}
