/*
 * Keeps one running instance per user over a local stream socket. SetUp, holding a file lock,
 * first tries SignalRunning; only when nobody listens does Bind create the listener and record the
 * socket file's device and inode, and then the Watch thread starts. Watch accepts connections,
 * keeps only those from the same user, reads each message within kMessageWaitMs, decodes it and
 * posts it to the window set by RegisterBringForwardTarget (guarded by g_targetMutex). The
 * destructor sets m_stop, wakes Watch by connecting to its own listener, joins it, and
 * ReleaseAddress removes the socket file only if it is still the one Bind made.
 */
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QEvent>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace {

std::mutex g_targetMutex;
QObject* g_target = nullptr;

// Fills sa and its exact length. For "@abc", length is offsetof(sun_path) + 1 + 3, with no
// terminator counted. For "/run/x", length is offsetof(sun_path) + 7, counting the NUL left by
// memset. An empty address, a bare "@" or a name too long for sun_path gives false.
bool MakeAddress(const std::string& address, sockaddr_un& sa, socklen_t& length)
{
    std::memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    if (address.empty())
        return false;
    if (address[0] == '@') {
        // Abstract namespace: a leading NUL, no terminator.
        std::string name = address.substr(1);
        if (name.empty() || name.size() + 1 > sizeof sa.sun_path)
            return false;
        std::memcpy(sa.sun_path + 1, name.data(), name.size());
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        return true;
    }
    if (address.size() >= sizeof sa.sun_path)
        return false;
    std::memcpy(sa.sun_path, address.data(), address.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() + 1);
    return true;
}

// Serialises set-up and clean-up of a socket file between processes, so a
// stale file is replaced by one start only.
class CAddressLock {
public:
    // Takes an exclusive flock on address + ".lock", blocking until free and retrying after EINTR.
    // Abstract addresses have no file to replace and take no lock; closing the descriptor releases
    // it.
    explicit CAddressLock(const std::string& address)
    {
        if (address.empty() || address[0] == '@')
            return;
        m_fd = ::open((address + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~CAddressLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CAddressLock(const CAddressLock&) = delete;
    CAddressLock& operator=(const CAddressLock&) = delete;

private:
    int m_fd = -1;
};

// Clamped at 0, so a passed deadline makes poll return at once.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Writes all of data to a non-blocking socket before the deadline.
bool SendAll(int fd, const std::string& data, std::chrono::steady_clock::time_point deadline)
{
    size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a peer that has closed into an EPIPE error instead of a SIGPIPE.
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        // Reached on EAGAIN or a zero-byte send: wait until writable or until the deadline, which
        // ends the send with false.
        pollfd p{fd, POLLOUT, 0};
        int left = MillisecondsLeft(deadline);
        if (left == 0 || (::poll(&p, 1, left) < 0 && errno != EINTR))
            return false;
    }
    return true;
}

// What a later start sent, until it closes, the limit or the deadline.
std::string ReceiveMessage(int fd, size_t limit, std::chrono::steady_clock::time_point deadline)
{
    std::string message;
    char buffer[8192];
    // The size is checked before each recv, so the result can exceed limit by less than one buffer
    // (8192 bytes).
    while (message.size() < limit) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        message.append(buffer, static_cast<size_t>(n));
    }
    return message;
}

bool IsOwnPrivateFolder(const char* path)
{
    // Accepts only an absolute path to an existing directory owned by this user, with no group or
    // other permission bits; null gives false.
    struct stat st {};
    return path && path[0] == '/' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 0077) == 0;
}

}  // namespace

void RegisterBringForwardTarget(QObject* window)
{
    std::lock_guard<std::mutex> lock(g_targetMutex);
    g_target = window;
}

bool PostBringForward(std::vector<std::string> files)
{
    // Posting under the lock: the window cannot be unregistered and destroyed
    // meanwhile, and its destruction discards what is still queued.
    std::lock_guard<std::mutex> lock(g_targetMutex);
    if (!g_target)
        return false;
    QCoreApplication::postEvent(g_target, new CBringForwardEvent(std::move(files)));
    return true;
}

std::string EncodeFileList(const std::vector<std::string>& files)
{
    // For {"/a", "", "/b"}, this gives "/a\0/b\0". An entry that would pass kMaxMessage is
    // skipped, but a shorter one after it may still fit.
    std::string message;
    for (const std::string& file : files) {
        // A NUL cannot be part of a path; what would not fit is left out whole.
        if (file.empty() || file.find('\0') != std::string::npos ||
            message.size() + file.size() + 1 > CSingleInstance::kMaxMessage)
            continue;
        message += file;
        message += '\0';
    }
    return message;
}

std::vector<std::string> DecodeFileList(const std::string& message)
{
    std::vector<std::string> files;
    size_t start = 0;
    // For "--encrypt\0/x\0rel\0/y", this keeps "--encrypt" and "/x". The relative "rel" is
    // dropped, and so is "/y", which has no NUL. kEncryptRequest counts only as the very first
    // entry.
    for (size_t end; (end = message.find('\0', start)) != std::string::npos; start = end + 1) {
        std::string file = message.substr(start, end - start);
        // The sender made its paths absolute: its working folder is not ours.
        if ((!file.empty() && file[0] == '/') || (start == 0 && file == kEncryptRequest))
            files.push_back(std::move(file));
    }
    return files;  // a cut-off last path has no NUL and is dropped
}

CSingleInstance::CSingleInstance() : CSingleInstance(DefaultAddress()) {}

CSingleInstance::CSingleInstance(std::string address) : m_address(std::move(address)) {}

CSingleInstance::~CSingleInstance()
{
    // Set before waking the watcher, so the connection made by SignalRunning below is closed and
    // ends the loop instead of bringing the window forward.
    m_stop = true;
    if (m_watcher.joinable()) {
        SignalRunning();
        // Also wakes the watcher when the socket file has gone missing.
        ::shutdown(m_listener, SHUT_RDWR);
        m_watcher.join();
    }
    ReleaseAddress();
}

std::string CSingleInstance::DefaultAddress()
{
    // With uid 1000 and a private runtime folder, the address is
    // "<runtime>/VARNHOLT_SINGLE_INSTANCE_HANDLE-1000", with a slash added if the folder lacks
    // one. Otherwise it is the same name after "@".
    std::string name = std::string(kBaseName) + "-" + std::to_string(::getuid());
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (IsOwnPrivateFolder(runtime)) {
        std::string path = std::string(runtime);
        if (path.back() != '/')
            path += '/';
        path += name;
        if (path.size() < sizeof(sockaddr_un::sun_path))
            return path;
    }
    return "@" + name;
}

// The socket is non-blocking, so a listener with a full backlog makes connect fail with EAGAIN
// instead of waiting. With a message, that case is retried every 20 ms until kMessageWaitMs
// passes. A failed SendAll still counts as answered. ECONNREFUSED (a leftover file) and ENOENT (no
// file) mean nobody listens.
int CSingleInstance::SignalRunning(const std::string& message) const
{
    sockaddr_un sa;
    socklen_t length = 0;
    if (!MakeAddress(m_address, sa, length))
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMessageWaitMs);
    for (;;) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return -1;
        int result = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), length);
        int error = errno;
        if (result == 0) {
            // An older instance closes without reading: it still comes forward.
            if (!message.empty())
                SendAll(fd, message, deadline);
            ::close(fd);
            return 1;
        }
        ::close(fd);
        if (error == EAGAIN || error == EINPROGRESS) {
            // A full queue still means somebody listens; files wait for room.
            if (message.empty() || MillisecondsLeft(deadline) == 0)
                return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (error == ECONNREFUSED || error == ENOENT)
            return 0;
        return -1;
    }
}

bool CSingleInstance::Bind()
{
    sockaddr_un sa;
    socklen_t length = 0;
    if (!MakeAddress(m_address, sa, length))
        return false;
    if (!InAbstractNamespace()) {
        // Nobody answered at this address: what is there was left by an
        // instance that ended without cleaning up.
        struct stat st {};
        // lstat removes a leftover symlink or socket itself, never its target; a directory is
        // left, and bind then fails.
        if (::lstat(m_address.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            ::unlink(m_address.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), length) != 0 || ::listen(fd, 16) != 0) {
        int error = errno;
        ::close(fd);
        // errno is restored after close so that SetUp can tell EADDRINUSE apart.
        errno = error;
        return false;
    }
    if (!InAbstractNamespace()) {
        struct stat st {};
        // If this stat fails, m_inode stays 0 and ReleaseAddress never unlinks the file.
        if (::stat(m_address.c_str(), &st) == 0) {
            m_device = st.st_dev;
            m_inode = st.st_ino;
        }
    }
    m_listener = fd;
    return true;
}

bool CSingleInstance::SetUp(const std::vector<std::string>& files)
{
    // A second call on an instance that already listens returns false.
    if (m_listener >= 0)
        return false;
    const std::string message = EncodeFileList(files);
    // Held until SetUp returns, so the look, the removal of a stale file and the bind happen as
    // one step across processes.
    CAddressLock lock(m_address);
    if (SignalRunning(message) != 0)
        return false;
    if (!Bind()) {
        // Another start bound the address between our look and our bind.
        if (errno == EADDRINUSE)
            SignalRunning(message);
        return false;
    }
    try {
        m_watcher = std::thread(&CSingleInstance::Watch, this);
    } catch (const std::system_error&) {
        // m_listener stays set while m_watcher is not joinable, so the destructor skips the join
        // and ReleaseAddress closes the socket.
        return false;  // the destructor frees the address
    }
    return true;
}

void CSingleInstance::Watch()
{
    while (!m_stop) {
        // Blocks until a connection arrives or the destructor's shutdown makes accept4 fail.
        int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (m_stop)
                break;
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Shortages of descriptors or memory may pass, so the loop waits 100 ms and tries
            // again; any other error ends the watcher.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            break;
        }
        if (m_stop) {
            ::close(connection);
            break;
        }
        // Only a start by the same user may raise the window or open files.
        ucred peer{};
        socklen_t size = sizeof peer;
        // If the credentials cannot be read, the peer is treated as another user, and its
        // connection is closed unread.
        bool sameUser = ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                        peer.uid == ::getuid();
        std::string message;
        if (sameUser)
            message = ReceiveMessage(connection, kMaxMessage,
                                     std::chrono::steady_clock::now() + std::chrono::milliseconds(kMessageWaitMs));
        ::close(connection);
        // Checked again after reading, because the destructor's wake-up connection must post
        // nothing.
        if (m_stop)
            break;
        if (sameUser)
            PostBringForward(DecodeFileList(message));
    }
}

void CSingleInstance::ReleaseAddress()
{
    if (m_listener < 0)
        return;
    if (!InAbstractNamespace()) {
        CAddressLock lock(m_address);
        struct stat st {};
        // Unlinks only when the path still names the file Bind made (same device and inode), under
        // the address lock. A later instance that has replaced it keeps its socket.
        if (m_inode != 0 && ::stat(m_address.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode)
            ::unlink(m_address.c_str());
    }
    ::close(m_listener);
    m_listener = -1;
}
