// The data folder's lock. Every change of a store is one read-modify-write
// under it, so that changes made by several processes (the window, the
// command-line companion, a second desktop session) never overwrite each
// other. Readers take no lock: saves replace files by atomic renames.
#pragma once

#include <chrono>
#include <string>

class CStoreLock {
public:
    // Takes the lock of folder, waiting up to the lock wait when another
    // process holds it. Re-entrant within this process: a change made while
    // this process already holds the lock of the same folder does not wait.
    explicit CStoreLock(const std::string& folder);
    ~CStoreLock();
    CStoreLock(const CStoreLock&) = delete;
    CStoreLock& operator=(const CStoreLock&) = delete;

    bool IsHeld() const { return m_held; }
    // Why the lock was not had: ETIMEDOUT when another process kept it for
    // the whole wait, else the errno of opening or locking the lock file.
    int Error() const { return m_error; }

    // The name of the lock file inside the data folder.
    static constexpr const char* kFileName = "lock";
    // How long a change waits for another process; tests shorten it.
    static void SetWait(std::chrono::milliseconds wait);
    static std::chrono::milliseconds Wait();

private:
    bool m_held = false;
    int m_error = 0;
};
