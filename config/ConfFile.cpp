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

bool IsStorableText(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}
