// One running copy per user. The first start listens on a per-user local
// socket; a later start connects to it, which asks the first to come to the
// front, hands over the files it was given, and ends.
//
// What a later start sends: nothing (a bare bring-forward, as older copies
// do), or absolute paths, each followed by a NUL byte; first of them
// "--encrypt" when the files are to be encrypted whatever they hold.
#pragma once

#include <QEvent>

#include <atomic>
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

class QObject;

// The first entry of a file list whose files are all to be encrypted.
inline constexpr const char* kEncryptRequest = "--encrypt";

// Posted to the main window when a second start asks for it.
constexpr int kBringForwardEvent = 1030;

// The bring-forward, with the files the later start was given (often none).
class CBringForwardEvent : public QEvent {
public:
    explicit CBringForwardEvent(std::vector<std::string> files = {})
        : QEvent(static_cast<QEvent::Type>(kBringForwardEvent)), m_files(std::move(files))
    {
    }
    const std::vector<std::string>& Files() const { return m_files; }

private:
    std::vector<std::string> m_files;
};

// The window that receives the bring-forward (nullptr: none, and signals are
// dropped). Safe to call while the watcher runs.
void RegisterBringForwardTarget(QObject* window);
// Posts a CBringForwardEvent to the registered window; false when there is none.
bool PostBringForward(std::vector<std::string> files = {});

// The message a later start sends for these files, and back again; the
// reading keeps only absolute paths, and kEncryptRequest at the start.
std::string EncodeFileList(const std::vector<std::string>& files);
std::vector<std::string> DecodeFileList(const std::string& message);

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
    // when another instance answered (it has been signalled and given the
    // files, which must be absolute paths) or the socket or thread cannot be
    // made.
    bool SetUp(const std::vector<std::string>& files = {});

    // The most a later start may send, and how long the watcher waits for it.
    static constexpr size_t kMaxMessage = 1 << 20;
    static constexpr int kMessageWaitMs = 2000;

    // "$XDG_RUNTIME_DIR/VARNHOLT_SINGLE_INSTANCE_HANDLE-<uid>" when the runtime
    // folder is the user's own, else the same name in the abstract namespace.
    static std::string DefaultAddress();

private:
    bool InAbstractNamespace() const { return !m_address.empty() && m_address[0] == '@'; }
    // 1: an instance answered (and has been signalled, and sent the message
    // when there is one), 0: nobody listens, -1: error.
    int SignalRunning(const std::string& message = {}) const;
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
