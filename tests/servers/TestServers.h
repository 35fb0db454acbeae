// Real servers for the tests: FTP (pyftpdlib), HTTP and HTTPS (Python's
// http.server) over a folder, each on a free port of 127.0.0.1, started and
// stopped by the test. The scripts beside this file describe the HTTP server's
// extra endpoints (redirects, empty, oversized, cut-short and stalled bodies).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// One server script run as a child process; stopped by Stop or the destructor.
class CServerProcess {
public:
    CServerProcess() = default;
    ~CServerProcess();
    CServerProcess(const CServerProcess&) = delete;
    CServerProcess& operator=(const CServerProcess&) = delete;

    bool Running() const { return m_pid > 0; }
    std::uint16_t Port() const { return m_port; }
    void Stop();
    // What the server logged, one entry a line, oldest first.
    std::vector<std::string> LogLines() const;
    void ClearLog() const;

protected:
    // Runs the script with the arguments plus "--log <file>" and reads the
    // port from its first line of output.
    bool Launch(const std::string& script, std::vector<std::string> args);
    // Makes the work folder (log and error output) of the next server.
    std::string NewWorkFolder();
    // Runs argv, which listens on port and logs to LogFile(); true once the
    // port takes connections.
    bool LaunchListening(const std::vector<std::string>& argv, std::uint16_t port);
    std::string LogFile() const { return m_workFolder + "/server.log"; }

private:
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
    std::string m_workFolder;  // log and error output, removed by Stop
};

struct FtpAccount {
    std::string user;
    std::string password;  // may be empty
};

class CFtpTestServer : public CServerProcess {
public:
    // Serves root with write access for each account and, when anonymous is
    // set, for "anonymous" with any password.
    // loginFolder is where a login lands ("/a/b"; it must exist below root).
    // stallStore: every STOR is received and never answered.
    bool Start(const std::string& root, const std::vector<FtpAccount>& accounts, bool anonymous,
               const std::string& loginFolder = "/", bool stallStore = false);
    // "ftp://127.0.0.1:<port>/" followed by path.
    std::string Url(const std::string& path) const;
    // The command lines the server received (USER, PASS, CWD, MKD, STOR ...).
    std::vector<std::string> Commands() const { return LogLines(); }
};

enum class TlsMode {
    None,       // plain HTTP
    Trusted,    // certificate for 127.0.0.1 from the test CA
    UnknownCa,  // certificate for 127.0.0.1 from a CA nobody trusts
    WrongHost,  // certificate from the test CA for another host name
};

class CHttpTestServer : public CServerProcess {
public:
    // Serves root by HTTP, or by HTTPS with the given certificate. Also makes
    // 127.0.0.1 bypass any proxy configured in the environment.
    bool Start(const std::string& root, TlsMode tls = TlsMode::None);
    // "http://127.0.0.1:<port>/" (or https) followed by path.
    std::string Url(const std::string& path) const;
    // The request lines received, e.g. "GET /a.key?dummy=1700000000 HTTP/1.1".
    std::vector<std::string> RequestLines() const { return LogLines(); }

private:
    bool m_tls = false;
};

enum class FtpTls {
    Explicit,  // AUTH TLS on the FTP port: ftpes://
    Implicit,  // TLS from the first byte: ftps://
};

// vsftpd over TLS. It needs root (it enters a chroot and takes the "ftp"
// user's identity for an anonymous login), so it serves anonymous logins only:
// any named user is refused at USER, which stands in for a wrong login.
// Everything is written into root's folder "pub"; root itself must not be
// writable by the "ftp" user, or vsftpd refuses every login.
class CVsftpdTestServer : public CServerProcess {
public:
    // Why the server cannot run here ("" when it can): not root, no vsftpd.
    static std::string Unavailable();
    // Serves root (its mode is set to 0755; "pub" below it is made writable
    // by anyone) with the certificate that certificate names.
    bool Start(const std::string& root, FtpTls tls, TlsMode certificate);
    // "ftpes://127.0.0.1:<port>/" (or ftps) followed by path.
    std::string Url(const std::string& path) const;
    // The FTP command lines the server received ("USER anonymous", "STOR k.key").
    std::vector<std::string> Commands() const;

private:
    FtpTls m_tls = FtpTls::Explicit;
};

// OpenSSH's sshd serving SFTP (internal-sftp) for the user running the tests,
// with its own configuration, host key and port. It needs root: it changes to
// the logged-in user and checks passwords itself.
class CSshdTestServer : public CServerProcess {
public:
    // Why the server cannot run here ("" when it can): not root, no sshd.
    static std::string Unavailable();
    // Listens with the private host key hostKey and lets in the public keys of
    // authorizedKeys (an authorized_keys file), and passwords.
    bool Start(const std::string& hostKey, const std::string& authorizedKeys);
    // "sftp://127.0.0.1:<port>/" followed by path.
    std::string Url(const std::string& path) const;
    // sshd's log ("Accepted publickey for ...", "Failed password ...").
    std::string Log() const;
};

// A key pair without a passphrase made by ssh-keygen: path and path.pub.
// type: "ed25519", "ecdsa", "rsa".
bool MakeSshKey(const std::string& type, const std::string& path);
// The fingerprint ssh-keygen -l shows for a key file ("SHA256:..."); "" on failure.
std::string SshKeyFingerprint(const std::string& keyFile);

// Points HOME at home and unsets SSH_AUTH_SOCK while it lives, so that the
// program's ~/.ssh is the test's and no agent of the user's joins in.
class CSshHomeScope {
public:
    explicit CSshHomeScope(const std::string& home);
    ~CSshHomeScope();
    CSshHomeScope(const CSshHomeScope&) = delete;
    CSshHomeScope& operator=(const CSshHomeScope&) = delete;

private:
    bool m_homeSet = false;
    std::string m_home;
    bool m_agentSet = false;
    std::string m_agent;
};

// What a publishing test over SFTP starts from: HOME points at folder/home,
// whose .ssh holds a new ed25519 key of the user and no known_hosts, and an
// sshd with a new ed25519 host key (folder/host_ed25519) lets that key in.
class CSshTestSite {
public:
    explicit CSshTestSite(const std::string& folder);
    bool Started() const { return m_started; }
    CSshdTestServer& Server() { return m_server; }
    const std::string& Home() const { return m_home; }
    std::string HostKey() const { return m_folder + "/host_ed25519"; }
    // The server as known_hosts names it: "[127.0.0.1]:<port>".
    std::string Place() const { return "[127.0.0.1]:" + std::to_string(m_server.Port()); }

private:
    std::string m_folder;
    std::string m_home;
    CSshHomeScope m_scope;
    CSshdTestServer m_server;
    bool m_started = false;
};

// A port of 127.0.0.1 that never answers. AcceptAndIgnore: connections are
// made (by the kernel) and then nothing is ever sent. NeverAccept: the queue
// of the listening socket is full, so connecting hangs.
class CSilentServer {
public:
    enum class Mode { AcceptAndIgnore, NeverAccept };
    CSilentServer() = default;
    ~CSilentServer();
    CSilentServer(const CSilentServer&) = delete;
    CSilentServer& operator=(const CSilentServer&) = delete;

    bool Start(Mode mode);
    std::uint16_t Port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    std::uint16_t m_port = 0;
};

// A port of 127.0.0.1 that nothing listens on (free a moment ago).
std::uint16_t UnusedPort();

// The certificate file of the test CA (made with openssl once per process);
// "" when it could not be made.
const std::string& TestCaFile();
// A folder holding the test CA under its hash name, for SSL_CERT_DIR.
const std::string& TestCaFolder();

// Points SSL_CERT_FILE at the test CA and clears SSL_CERT_DIR while it lives,
// so HTTPS trusts the test CA and nothing else.
class CTestCaScope {
public:
    CTestCaScope();
    ~CTestCaScope();
    CTestCaScope(const CTestCaScope&) = delete;
    CTestCaScope& operator=(const CTestCaScope&) = delete;

private:
    struct Saved {
        bool set = false;
        std::string value;
    };
    Saved m_file;
    Saved m_dir;
};
