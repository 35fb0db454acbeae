#include "util/TempFiles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/FileUtil.h"

namespace {

// The signal handlers read this table; a slot is 0 (free), 1 (being
// written) or 2 (holds a path).
constexpr int kSlots = 256;
char g_paths[kSlots][PATH_MAX];
std::atomic<int> g_state[kSlots];

std::atomic<bool> g_forceNamed{false};

bool NamedOnly()
{
    static const bool fromEnvironment = [] {
        const char* value = std::getenv("VARNHOLT_TEST_NAMED_TEMP");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return fromEnvironment || g_forceNamed.load();
}

extern "C" void CleanUpAndExit(int signal)
{
    for (int i = 0; i < kSlots; ++i)
        if (g_state[i].load() == 2)
            ::unlink(g_paths[i]);
    ::_exit(128 + signal);
}

std::string FolderOrDot(const std::string& path)
{
    std::string folder = FolderOf(path);
    return folder.empty() ? std::string("./") : folder;
}

// A fresh name for a hidden file beside the target; it may exist already.
std::string HiddenName(const std::string& folder)
{
    static std::atomic<unsigned> counter{0};
    char suffix[32];
    unsigned salt = static_cast<unsigned>(::getpid()) * 2654435761u ^ static_cast<unsigned>(::time(nullptr));
    std::snprintf(suffix, sizeof suffix, "%06x.tmp", (counter.fetch_add(1) * 40503u + salt) & 0xFFFFFFu);
    return JoinPath(folder, "." + TempNamePrefix() + suffix);
}

// 0 or the errno of a failed flush of the folder.
int SyncFolder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return error;
}

// Whether the folder's stale files should be swept now: not again within a
// second, as a run of many files into one folder would otherwise read the
// whole folder once per file.
bool SweepDue(const std::string& folder)
{
    static std::mutex mutex;
    static std::map<std::string, std::chrono::steady_clock::time_point> swept;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex);
    if (swept.size() > 64)
        swept.clear();
    auto [at, added] = swept.emplace(folder, now);
    if (!added && now - at->second < std::chrono::seconds(1))
        return false;
    at->second = now;
    return true;
}

bool FailFlushForTesting()
{
    static const bool fail = [] {
        const char* value = std::getenv("VARNHOLT_TEST_FAIL_FLUSH");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return fail;
}

// Gives named the name target unless target exists: rename without
// replacing, or a hard link where a file system lacks that.
bool MoveNoReplace(const std::string& named, const std::string& target)
{
    if (::renameat2(AT_FDCWD, named.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    if (::link(named.c_str(), target.c_str()) == 0) {
        ::unlink(named.c_str());
        return true;
    }
    return false;
}

bool IsDigits(const char* begin, const char* end)
{
    if (begin == end)
        return false;
    for (const char* p = begin; p != end; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

bool IsLowerHex(const char* begin, const char* end)
{
    for (const char* p = begin; p != end; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f')))
            return false;
    return true;
}

// The process id in a temporary file's name, 0 when the name is not one of
// ours. Staged files (stagedOnly) are hidden and have six hexadecimal digits
// after the dash, as HiddenName makes them; in the temp folder a download's
// name may also be visible, with mkstemp's letters after the dash.
pid_t TempNamePid(const char* name, bool stagedOnly)
{
    if (*name == '.')
        ++name;
    else if (stagedOnly)
        return 0;
    if (std::strncmp(name, "tmp", 3) != 0)
        return 0;
    const char* digits = name + 3;
    const char* dash = std::strchr(digits, '-');
    size_t length = std::strlen(name);
    if (dash == nullptr || !IsDigits(digits, dash) || dash - digits > 9 || length < 4 ||
        std::strcmp(name + length - 4, ".tmp") != 0)
        return 0;
    const char* suffix = dash + 1;
    const char* suffixEnd = name + length - 4;
    if (stagedOnly && (suffixEnd - suffix != 6 || !IsLowerHex(suffix, suffixEnd)))
        return 0;
    return static_cast<pid_t>(std::atol(std::string(digits, dash).c_str()));
}

// Deletes our temporary files in folder whose process no longer runs: only
// regular files of this user (another user's, or root's in a user's folder,
// are none of our business), never through a symbolic link.
int RemoveDeadProcessFiles(const std::string& folder, bool stagedOnly)
{
    int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return 0;
    }
    const uid_t me = ::geteuid();
    int removed = 0;
    while (dirent* entry = ::readdir(dir)) {
        pid_t pid = TempNamePid(entry->d_name, stagedOnly);
        // A process that still runs (or that we may not signal) keeps its files.
        if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != me)
            continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace

void FileFailure::Set(int err, const std::string& where)
{
    // The first failure is the cause; what follows from it is not.
    if (error != 0)
        return;
    error = err != 0 ? err : EIO;
    path = where;
}

std::string FileFailure::Text() const
{
    if (error == 0)
        return {};
    return path + ": " + std::strerror(error);
}

CStagedFile::~CStagedFile()
{
    Discard();
}

bool CStagedFile::Create(const std::string& target, mode_t mode)
{
    Discard();
    m_failure = {};
    m_target = target;
    if (target.empty() || target.back() == '/') {
        m_failure.Set(EISDIR, target);
        return false;
    }
    std::string folder = FolderOrDot(target);
    // Where a kill -9 left a named file of the fallback (plaintext, maybe),
    // nothing else would ever remove it.
    if (SweepDue(folder))
        RemoveStaleStagedFiles(folder);
    if (!NamedOnly()) {
        // The mode less the umask, as open(2) gives any new file.
        m_fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (m_fd >= 0)
            return true;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            m_failure.Set(errno, target);
            return false;
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = HiddenName(folder);
        RegisterTempPath(name);
        m_fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (m_fd >= 0) {
            m_named = name;
            return true;
        }
        int err = errno;
        UnregisterTempPath(name);
        if (err != EEXIST) {
            m_failure.Set(err, target);
            return false;
        }
    }
    m_failure.Set(EEXIST, target);
    return false;
}

bool CStagedFile::LinkUnnamed(const std::string& name)
{
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", m_fd);
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    // Without /proc the descriptor itself is linked (this needs a capability).
    if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
        return ::linkat(m_fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
    return false;
}

bool CStagedFile::Commit(bool replace)
{
    if (m_fd < 0) {
        if (!m_failure.IsSet())
            m_failure.Set(EBADF, m_target);
        return false;
    }
    TestStopPoint("commit");
    if (::fsync(m_fd) != 0 && errno != EINVAL) {
        m_failure.Set(errno, m_target);
        Discard();
        return false;
    }
    if (!Name(replace))
        return false;
    SyncFolder(FolderOrDot(m_target));
    return true;
}

bool CStagedFile::Name(bool replace)
{
    bool ok = false;
    if (m_named.empty() && !replace) {
        ok = LinkUnnamed(m_target);
    } else if (m_named.empty()) {
        // Linked under a hidden name first, then renamed over the target.
        std::string hidden;
        for (int attempt = 0; attempt < 100 && !ok; ++attempt) {
            hidden = HiddenName(FolderOrDot(m_target));
            RegisterTempPath(hidden);
            ok = LinkUnnamed(hidden);
            if (!ok && errno != EEXIST)
                break;
            if (!ok)
                UnregisterTempPath(hidden);
        }
        if (ok) {
            ok = ::rename(hidden.c_str(), m_target.c_str()) == 0;
            int err = errno;
            if (!ok)
                ::unlink(hidden.c_str());
            errno = err;
        }
        UnregisterTempPath(hidden);
    } else if (replace) {
        ok = ::rename(m_named.c_str(), m_target.c_str()) == 0;
    } else {
        ok = MoveNoReplace(m_named, m_target);
    }
    if (!ok) {
        m_failure.Set(errno, m_target);
        Discard();
        return false;
    }
    if (!m_named.empty())
        UnregisterTempPath(m_named);
    m_named.clear();
    ::close(m_fd);
    m_fd = -1;
    return true;
}

void CStagedFile::StartWriteback()
{
    if (m_fd < 0)
        return;
    constexpr off_t kStep = 4 << 20;
    off_t end = ::lseek(m_fd, 0, SEEK_CUR);
    if (end >= m_writtenBack + kStep &&
        ::sync_file_range(m_fd, m_writtenBack, end - m_writtenBack, SYNC_FILE_RANGE_WRITE) == 0)
        m_writtenBack = end;
}

void CStagedFile::Discard()
{
    if (!m_named.empty()) {
        ::unlink(m_named.c_str());
        UnregisterTempPath(m_named);
        m_named.clear();
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_writtenBack = 0;
}

void CCommitGroup::Add(std::unique_ptr<CStagedFile> file, bool replace)
{
    if (!file)
        return;
    // Not started on its way to disk here: one writeback of the whole group
    // in Commit costs less than one per small file.
    off_t end = ::lseek(file->m_fd, 0, SEEK_END);
    if (end > 0)
        m_bytes += static_cast<uint64_t>(end);
    m_files.push_back({std::move(file), replace});
}

std::vector<FileFailure> CCommitGroup::Commit()
{
    std::vector<FileFailure> failures(m_files.size());
    if (m_files.empty())
        return failures;
    TestStopPoint("group-flush");
    // One syncfs per file system rather than a flush per file: each fsync
    // of a new file waits for a journal commit of its own, and 1000 small
    // files took 6.5 s that way against 2.5 s (all else equal). It does wait
    // for what others have written to that file system too.
    std::vector<std::pair<dev_t, int>> flushed;  // file system, errno of its flush
    for (size_t i = 0; i < m_files.size(); ++i) {
        CStagedFile& file = *m_files[i].file;
        struct stat st {};
        int error = ::fstat(file.m_fd, &st) == 0 ? 0 : errno;
        if (error == 0) {
            auto done = std::find_if(flushed.begin(), flushed.end(), [&](const auto& f) { return f.first == st.st_dev; });
            if (done == flushed.end()) {
                const int flushError = FailFlushForTesting() ? EIO : ::syncfs(file.m_fd) == 0 ? 0 : errno;
                done = flushed.insert(flushed.end(), {st.st_dev, flushError});
            }
            error = done->second;
        }
        if (error != 0) {
            // Complete but maybe not on disk: it never gets its name.
            failures[i].Set(error, file.m_target);
            file.Discard();
        }
    }
    std::vector<std::string> folders;
    std::vector<size_t> named;
    for (size_t i = 0; i < m_files.size(); ++i) {
        CStagedFile& file = *m_files[i].file;
        if (failures[i].IsSet())
            continue;
        if (!file.Name(m_files[i].replace)) {
            failures[i] = file.Failure();
            continue;
        }
        named.push_back(i);
        const std::string folder = FolderOrDot(file.m_target);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    TestStopPoint("group-named");
    for (const std::string& folder : folders) {
        const int error = SyncFolder(folder);
        if (error == 0)
            continue;
        // The names may not last: those containers count as failed and go.
        // Their data is on disk, but one kept and reported as failed would
        // later be taken for a good one (a replaced file was gone either way).
        for (size_t i : named) {
            const std::string& target = m_files[i].file->m_target;
            if (FolderOrDot(target) != folder)
                continue;
            failures[i].Set(error, folder);
            ::unlink(target.c_str());
        }
    }
    m_files.clear();
    m_bytes = 0;
    return failures;
}

void CCommitGroup::Discard()
{
    m_files.clear();  // each staged file discards itself
    m_bytes = 0;
}

void CCommitGroup::Take(CCommitGroup& other)
{
    for (Member& member : other.m_files)
        m_files.push_back(std::move(member));
    m_bytes += other.m_bytes;
    other.m_files.clear();
    other.m_bytes = 0;
}

int OpenScratchFile(const std::string& folder)
{
    std::string where = folder.empty() ? std::string("./") : folder;
    if (!NamedOnly()) {
        int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return fd;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = HiddenName(where);
        RegisterTempPath(name);
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        int err = errno;
        if (fd >= 0)
            ::unlink(name.c_str());
        UnregisterTempPath(name);
        if (fd >= 0 || err != EEXIST)
            return fd;
    }
    return -1;
}

void RegisterTempPath(const std::string& path)
{
    if (path.empty() || path.size() >= PATH_MAX)
        return;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (g_state[i].compare_exchange_strong(expected, 1)) {
            std::memcpy(g_paths[i], path.c_str(), path.size() + 1);
            g_state[i].store(2);
            return;
        }
    }
}

void UnregisterTempPath(const std::string& path)
{
    for (int i = 0; i < kSlots; ++i) {
        if (g_state[i].load() == 2 && path == g_paths[i]) {
            int expected = 2;
            g_state[i].compare_exchange_strong(expected, 0);
            return;
        }
    }
}

void InstallTempCleanupOnSignals()
{
    struct sigaction action {};
    action.sa_handler = CleanUpAndExit;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

std::string TempNamePrefix()
{
    return "tmp" + std::to_string(::getpid()) + "-";
}

int RemoveStaleTempFiles(const std::string& folder)
{
    return RemoveDeadProcessFiles(folder, false);
}

int RemoveStaleStagedFiles(const std::string& folder)
{
    return RemoveDeadProcessFiles(folder, true);
}

void SetNamedTempFilesForTesting(bool named)
{
    g_forceNamed.store(named);
}

void TestStopPoint(const char* stage)
{
    static const char* wanted = std::getenv("VARNHOLT_TEST_STOP_AT");
    // Only once: a run sent a signal and let go on would otherwise stop again
    // at the next batch, with the handler that ends it stopped halfway.
    static std::atomic<bool> stopped{false};
    if (wanted != nullptr && std::strcmp(wanted, stage) == 0 && !stopped.exchange(true))
        ::raise(SIGSTOP);
}
