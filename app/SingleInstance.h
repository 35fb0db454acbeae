// One running copy per user. The first start listens on a per-user local
// socket; a later start connects to it, which asks the first to come to the
// front, and ends.
#pragma once

#include <atomic>
#include <string>
#include <sys/types.h>
#include <thread>

class QObject;

// Posted to the main window when a second start asks for it.
constexpr int kBringForwardEvent = 1030;

// The window that receives the bring-forward (nullptr: none, and signals are
// dropped). Safe to call while the watcher runs.
void RegisterBringForwardTarget(QObject* window);
// Posts kBringForwardEvent to the registered window; false when there is none.
bool PostBringForward();

class CSingleInstance {
public:
    static constexpr const char* kBaseName = "VARNHOLT_SINGLE_INSTANCE_HANDLE";

    // The address of DefaultAddress().
    CSingleInstance();
    // A path in the file system, or "@name" for the abstract namespace.
    explicit CSingleInstance(std::string address);
    // Stops and joins the watcher and frees the address.
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // True when this process is the only instance and the watcher runs; false
    // when another instance answered (it has been signalled) or the socket or
    // thread cannot be made.
    bool SetUp();

    // "$XDG_RUNTIME_DIR/VARNHOLT_SINGLE_INSTANCE_HANDLE-<uid>" when the runtime
    // folder is the user's own, else the same name in the abstract namespace.
    static std::string DefaultAddress();

private:
    bool InAbstractNamespace() const { return !m_address.empty() && m_address[0] == '@'; }
    // 1: an instance answered (and has been signalled), 0: nobody listens, -1: error.
    int SignalRunning() const;
    bool Bind();
    void Watch();
    void ReleaseAddress();

    std::string m_address;
    int m_listener = -1;
    std::thread m_watcher;
    std::atomic<bool> m_stop{false};
    // The socket file we made, so that shutdown never removes a successor's.
    dev_t m_device = 0;
    ino_t m_inode = 0;
};
