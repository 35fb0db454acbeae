#include "config/StoreLock.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "util/FileUtil.h"

namespace {

std::atomic<long long> g_waitMs{5000};

// flock belongs to an open file description, so two descriptors of this
// process would shut each other out: the process holds one descriptor, and
// its threads take turns through a recursive mutex.
struct ProcessLock {
    std::recursive_timed_mutex mutex;
    int fd = -1;
    int depth = 0;
    std::string folder;
};

ProcessLock& Shared()
{
    static ProcessLock lock;
    return lock;
}

// Polls for the exclusive lock until the deadline; flock has no timed wait.
int LockFileUntil(const std::string& path, std::chrono::steady_clock::time_point deadline, int& fd)
{
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kSecretFileMode);
    if (fd < 0)
        return errno;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            ::close(fd);
            fd = -1;
            return error;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            fd = -1;
            return ETIMEDOUT;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

CStoreLock::CStoreLock(const std::string& folder)
{
    const auto deadline = std::chrono::steady_clock::now() + Wait();
    ProcessLock& shared = Shared();
    if (!shared.mutex.try_lock_until(deadline)) {
        m_error = ETIMEDOUT;
        return;
    }
    if (shared.depth > 0) {
        // Nested change of this thread: the same folder rides on the lock held.
        if (shared.folder != folder) {
            shared.mutex.unlock();
            m_error = EDEADLK;
            return;
        }
        ++shared.depth;
        m_held = true;
        return;
    }
    int fd = -1;
    m_error = LockFileUntil(JoinPath(folder, kFileName), deadline, fd);
    if (m_error != 0) {
        shared.mutex.unlock();
        return;
    }
    shared.fd = fd;
    shared.folder = folder;
    shared.depth = 1;
    m_held = true;
}

CStoreLock::~CStoreLock()
{
    if (!m_held)
        return;
    ProcessLock& shared = Shared();
    if (--shared.depth == 0) {
        ::close(shared.fd);  // releases the flock
        shared.fd = -1;
        shared.folder.clear();
    }
    shared.mutex.unlock();
}

void CStoreLock::SetWait(std::chrono::milliseconds wait)
{
    g_waitMs = wait.count();
}

std::chrono::milliseconds CStoreLock::Wait()
{
    return std::chrono::milliseconds(g_waitMs.load());
}
