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
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace {

std::mutex g_targetMutex;
QObject* g_target = nullptr;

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

bool IsOwnPrivateFolder(const char* path)
{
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

bool PostBringForward()
{
    // Posting under the lock: the window cannot be unregistered and destroyed
    // meanwhile, and its destruction discards what is still queued.
    std::lock_guard<std::mutex> lock(g_targetMutex);
    if (!g_target)
        return false;
    QCoreApplication::postEvent(g_target, new QEvent(static_cast<QEvent::Type>(kBringForwardEvent)));
    return true;
}

CSingleInstance::CSingleInstance() : CSingleInstance(DefaultAddress()) {}

CSingleInstance::CSingleInstance(std::string address) : m_address(std::move(address)) {}

CSingleInstance::~CSingleInstance()
{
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

int CSingleInstance::SignalRunning() const
{
    sockaddr_un sa;
    socklen_t length = 0;
    if (!MakeAddress(m_address, sa, length))
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int result = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), length);
    int error = errno;
    ::close(fd);
    // A full queue still means somebody listens.
    if (result == 0 || error == EAGAIN || error == EINPROGRESS)
        return 1;
    if (error == ECONNREFUSED || error == ENOENT)
        return 0;
    return -1;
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
        if (::lstat(m_address.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            ::unlink(m_address.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), length) != 0 || ::listen(fd, 16) != 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    if (!InAbstractNamespace()) {
        struct stat st {};
        if (::stat(m_address.c_str(), &st) == 0) {
            m_device = st.st_dev;
            m_inode = st.st_ino;
        }
    }
    m_listener = fd;
    return true;
}

bool CSingleInstance::SetUp()
{
    if (m_listener >= 0)
        return false;
    CAddressLock lock(m_address);
    if (SignalRunning() != 0)
        return false;
    if (!Bind()) {
        // Another start bound the address between our look and our bind.
        if (errno == EADDRINUSE)
            SignalRunning();
        return false;
    }
    try {
        m_watcher = std::thread(&CSingleInstance::Watch, this);
    } catch (const std::system_error&) {
        return false;  // the destructor frees the address
    }
    return true;
}

void CSingleInstance::Watch()
{
    while (!m_stop) {
        int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (m_stop)
                break;
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            break;
        }
        // Only a start by the same user may raise the window.
        ucred peer{};
        socklen_t size = sizeof peer;
        bool sameUser = ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                        peer.uid == ::getuid();
        ::close(connection);
        if (m_stop)
            break;
        if (sameUser)
            PostBringForward();
    }
}

void CSingleInstance::ReleaseAddress()
{
    if (m_listener < 0)
        return;
    if (!InAbstractNamespace()) {
        CAddressLock lock(m_address);
        struct stat st {};
        if (m_inode != 0 && ::stat(m_address.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode)
            ::unlink(m_address.c_str());
    }
    ::close(m_listener);
    m_listener = -1;
}
