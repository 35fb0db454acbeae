// A desktop keyring of the test's own: a session bus and gnome-keyring-daemon
// serving the Secret Service on it, in a scratch home that outlives a Stop,
// so a keyring can go away and come back with what it held.
#pragma once

#include <string>
#include <vector>

class TestKeyring {
public:
    TestKeyring();  // starts it
    ~TestKeyring();
    TestKeyring(const TestKeyring&) = delete;
    TestKeyring& operator=(const TestKeyring&) = delete;

    bool Start();
    void Stop();
    bool Running() const { return m_keyringPid > 0; }
    // Why it does not run (a missing tool, a daemon that did not come up).
    const std::string& Why() const { return m_why; }

    // What a child process needs to reach it (NAME=value).
    std::vector<std::string> Environment() const;
    // This process reaches it from now on.
    void UseHere() const;
    // Locks the login keyring: a store then wants an unlock prompt, which
    // cannot be shown here, and fails.
    bool Lock() const;

private:
    std::string m_root;
    std::string m_address;
    int m_busPid = -1;
    int m_keyringPid = -1;
    std::string m_why;
};

// This process and the children it starts have no session bus from now on.
void UseNoSessionBus();
// The environment assignment that gives a child no session bus.
std::string NoSessionBusEnvironment();
