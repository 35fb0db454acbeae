/*
 * Starts local servers for tests, either as child processes (Python FTP and HTTP scripts, vsftpd,
 * sshd) or as in-process sockets that never answer, each child with its own scratch folder under
 * /tmp. CServerProcess holds the child's pid, port and folder: Start builds arguments or a config
 * file, then Launch learns the port from the script's first line of output, while LaunchListening
 * waits until a chosen port accepts connections; Stop kills the child and deletes the folder. Test
 * certificates are made once per process on first use and shared by every TLS server. The scope
 * classes set environment variables on construction and restore them on destruction.
 */
#include "tests/servers/TestServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "util/FileUtil.h"

namespace {

// Folder holding the server scripts and make_certs.sh, fixed at build time.
const char kScriptFolder[] = VARNHOLT_TEST_SERVERS_DIR;
const char kPython[] = "/usr/bin/python3";

std::string MakeScratchFolder(const char* what)
{
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the buffer is passed and the
    // pattern is returned; failure yields an empty string, which callers treat as failure.
    std::string pattern = std::string("/tmp/varnholt-") + what + "-XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

void RemoveTree(const std::string& folder)
{
    // Skips the empty path left when mkdtemp failed or after Stop cleared the folder.
    if (!folder.empty())
        DeleteFolderTree(folder);
}

// Runs argv[0] with stdout to outFd (unless -1) and stderr to errPath; the
// child is killed if the test process dies first.
pid_t SpawnChild(const std::vector<std::string>& argv, int outFd, int closeFd,
                 const std::string& errPath)
{
    // The char* array is built before fork so the child need not allocate; the pointers stay valid
    // because argv outlives execv.
    std::vector<char*> raw;
    for (const std::string& arg : argv)
        raw.push_back(const_cast<char*>(arg.c_str()));
    raw.push_back(nullptr);
    // Taken before fork so the child can tell whether the parent died before PR_SET_PDEATHSIG took
    // effect.
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A different parent means the test process is already gone, so the child exits rather than
    // run unsupervised.
    if (::getppid() != parent)
        ::_exit(127);
    if (closeFd >= 0)
        ::close(closeFd);
    // dup2 clears close-on-exec on the new descriptor, so stdout survives execv even though the
    // pipe was made with O_CLOEXEC.
    if (outFd >= 0)
        ::dup2(outFd, STDOUT_FILENO);
    // If the error file cannot be opened, the child keeps the parent's stderr.
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (err >= 0)
        ::dup2(err, STDERR_FILENO);
    ::execv(raw[0], raw.data());
    ::_exit(127);
}

// Reads one line from fd, waiting at most the deadline.
std::string ReadLine(int fd, std::chrono::milliseconds wait)
{
    // One deadline for the whole line, so many bytes cannot stretch the wait beyond it.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string line;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // A timeout, a poll error or EOF returns an empty string and discards any partial line;
        // Launch then reads port 0 and fails.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char c;
        // One byte per read so nothing past the newline is taken from the pipe.
        if (::read(fd, &c, 1) != 1)
            return {};
        if (c == '\n')
            return line;
        line += c;
    }
}

// The folder is kept even when the script fails, so the destructor still removes it; an empty
// caFile is the failure signal callers check.
struct CertificateFolder {
    std::string folder;
    std::string caFile;
    std::string caFolder;

    CertificateFolder()
    {
        std::string made = MakeScratchFolder("certs");
        if (made.empty())
            return;
        pid_t pid = SpawnChild({"/bin/sh", std::string(kScriptFolder) + "/make_certs.sh", made}, -1,
                               -1, made + "/make_certs.err");
        int status = 0;
        // Success needs a normal exit with status 0.
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
            WEXITSTATUS(status) == 0) {
            caFile = made + "/ca.pem";
            caFolder = made + "/cadir";
        }
        folder = made;
    }
    ~CertificateFolder() { RemoveTree(folder); }
};

const CertificateFolder& Certificates()
{
    // A function-local static: certificates are made on first use, initialised once even across
    // threads, and deleted at program exit.
    static const CertificateFolder certificates;
    return certificates;
}

void SaveVariable(const char* name, bool& set, std::string& value)
{
    const char* current = std::getenv(name);
    // set separates an unset variable from an empty one, so RestoreVariable can unset it again.
    set = current != nullptr;
    value = current ? current : "";
}

void RestoreVariable(const char* name, bool set, const std::string& value)
{
    if (set)
        ::setenv(name, value.c_str(), 1);
    else
        ::unsetenv(name);
}

}  // namespace

// ---------------------------------------------------------------------------

CServerProcess::~CServerProcess()
{
    Stop();
}

std::string CServerProcess::NewWorkFolder()
{
    // Stopping first ends any earlier child and deletes its folder, so each launch starts in a
    // fresh folder.
    Stop();
    m_workFolder = MakeScratchFolder("server");
    return m_workFolder;
}

bool CServerProcess::LaunchListening(const std::vector<std::string>& argv, std::uint16_t port)
{
    m_pid = SpawnChild(argv, -1, -1, m_workFolder + "/server.err");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Tries a loopback connect every 20 ms for up to 20 s; if the child exits first, waitpid reaps
    // it and the loop ends with m_pid at -1.
    while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            break;
        }
        // A new socket for each try, since a failed connect leaves the old one unusable.
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool open = probe >= 0 &&
                          ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (probe >= 0)
            ::close(probe);
        if (open) {
            m_port = port;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On timeout or early exit, Stop kills any child and removes the work folder.
    Stop();
    return false;
}

bool CServerProcess::Launch(const std::string& script, std::vector<std::string> args)
{
    if (NewWorkFolder().empty())
        return false;
    int out[2];
    // The write end becomes the child's stdout through SpawnChild; close-on-exec keeps both ends
    // out of other children.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> argv = {kPython, std::string(kScriptFolder) + "/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--log");
    argv.push_back(m_workFolder + "/server.log");
    m_pid = SpawnChild(argv, out[1], out[0], m_workFolder + "/server.err");
    ::close(out[1]);
    const std::string line = ReadLine(out[0], std::chrono::seconds(20));
    ::close(out[0]);
    // The script's first line is its port; atoi turns a missing line into 0, and the range check
    // comes before the narrowing cast.
    const int port = std::atoi(line.c_str());
    if (m_pid <= 0 || port <= 0 || port > 65535) {
        Stop();
        return false;
    }
    m_port = static_cast<std::uint16_t>(port);
    return true;
}

void CServerProcess::Stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        // SIGTERM, then polls every 20 ms; after 50 polls (about 1 s) it sends SIGKILL, and after
        // 100 it stops waiting.
        for (int i = 0; i < 100 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i) {
            if (i == 50)
                ::kill(m_pid, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_pid = -1;
    }
    // Port and folder are reset even when no child ran, so Stop can be called repeatedly, as
    // NewWorkFolder and the destructor do.
    m_port = 0;
    RemoveTree(m_workFolder);
    m_workFolder.clear();
}

std::vector<std::string> CServerProcess::LogLines() const
{
    std::vector<std::string> lines;
    // The file the script was told to write with --log; a missing file gives an empty list.
    std::ifstream in(m_workFolder + "/server.log", std::ios::binary);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void CServerProcess::ClearLog() const
{
    // The temporary stream truncates the file to zero length and closes at the end of the
    // statement.
    std::ofstream(m_workFolder + "/server.log", std::ios::binary | std::ios::trunc);
}

// ---------------------------------------------------------------------------

bool CFtpTestServer::Start(const std::string& root, const std::vector<FtpAccount>& accounts,
                           bool anonymous, const std::string& loginFolder, bool stallStore)
{
    std::vector<std::string> args = {"--root", root, "--login-folder", loginFolder};
    for (const FtpAccount& account : accounts) {
        // Each account goes out as one --user option of the form user:password.
        args.push_back("--user");
        args.push_back(account.user + ":" + account.password);
    }
    if (anonymous)
        args.push_back("--anonymous");
    if (stallStore)
        args.push_back("--stall-store");
    return Launch("ftp_server.py", args);
}

std::string CFtpTestServer::Url(const std::string& path) const
{
    return "ftp://127.0.0.1:" + std::to_string(Port()) + "/" + path;
}

bool CHttpTestServer::Start(const std::string& root, TlsMode tls)
{
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    std::vector<std::string> args = {"--root", root};
    m_tls = tls != TlsMode::None;
    if (m_tls) {
        const std::string& folder = Certificates().folder;
        if (Certificates().caFile.empty())
            return false;
        // Picks the certificate base name: Trusted uses server, UnknownCa uses foreign, and any
        // other mode uses wronghost.
        const char* name = tls == TlsMode::Trusted     ? "server"
                           : tls == TlsMode::UnknownCa ? "foreign"
                                                       : "wronghost";
        args.insert(args.end(), {"--cert", folder + "/" + name + ".pem", "--key",
                                 folder + "/" + name + ".key"});
    }
    return Launch("http_server.py", args);
}

std::string CHttpTestServer::Url(const std::string& path) const
{
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port()) +
           "/" + path;
}

// ---------------------------------------------------------------------------

namespace {
const char kVsftpd[] = "/usr/sbin/vsftpd";
}

std::string CVsftpdTestServer::Unavailable()
{
    // An empty result means vsftpd can run; otherwise the text gives the reason.
    if (::access(kVsftpd, X_OK) != 0)
        return "vsftpd is not installed (scripts/install-deps.sh installs it)";
    if (::geteuid() != 0)
        return "vsftpd needs root: it enters a chroot and becomes the ftp user for a login";
    if (!::getpwnam("ftp"))
        return "there is no user \"ftp\" for vsftpd's anonymous logins";
    return {};
}

bool CVsftpdTestServer::Start(const std::string& root, FtpTls tls, TlsMode certificate)
{
    const CertificateFolder& certificates = Certificates();
    if (!Unavailable().empty() || certificates.caFile.empty())
        return false;
    m_tls = tls;
    // Here any mode other than WrongHost and UnknownCa, Trusted included, uses the server
    // certificate.
    const char* name = certificate == TlsMode::WrongHost   ? "wronghost"
                       : certificate == TlsMode::UnknownCa ? "foreign"
                                                           : "server";
    // A root the ftp user may write is refused; pub is where uploads go.
    const std::string pub = root + "/pub";
    ::mkdir(pub.c_str(), 0777);
    // chmod sets the modes exactly, because the mode given to mkdir is reduced by the umask and
    // pub may already exist.
    if (::chmod(root.c_str(), 0755) != 0 || ::chmod(pub.c_str(), 0777) != 0)
        return false;
    // Another process may take the port between the probe and vsftpd's bind.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Each attempt stops the previous vsftpd, takes a fresh folder and a fresh port, for at
        // most 3 attempts.
        const std::string work = NewWorkFolder();
        const std::uint16_t port = UnusedPort();
        // An empty folder for vsftpd's secure_chroot_dir.
        const std::string empty = work + "/empty";
        if (work.empty() || port == 0 || ::mkdir(empty.c_str(), 0755) != 0)
            return false;
        std::ofstream config(work + "/vsftpd.conf", std::ios::binary);
        // Anonymous logins only, TLS forced on control and data, implicit TLS only for
        // FtpTls::Implicit; background=NO keeps vsftpd in the foreground so m_pid stays the
        // server's pid.
        config << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << port << "\n"
               << "background=NO\nseccomp_sandbox=NO\nsecure_chroot_dir=" << empty << "\n"
               << "local_enable=NO\nanonymous_enable=YES\nno_anon_password=YES\n"
               << "anon_root=" << root << "\nwrite_enable=YES\nanon_upload_enable=YES\n"
               << "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\nanon_umask=022\n"
               << "connect_from_port_20=NO\n"
               << "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\n"
               << "force_anon_data_ssl=YES\nrequire_ssl_reuse=NO\n"
               << "implicit_ssl=" << (tls == FtpTls::Implicit ? "YES" : "NO") << "\n"
               << "rsa_cert_file=" << certificates.folder << "/" << name << ".pem\n"
               << "rsa_private_key_file=" << certificates.folder << "/" << name << ".key\n"
               << "vsftpd_log_file=" << LogFile() << "\nxferlog_enable=YES\nlog_ftp_protocol=YES\n";
        config.close();
        // Checking after close also catches write errors that only appear when the buffer is
        // flushed.
        if (!config)
            return false;
        // A false result, for example when vsftpd exits because the port was taken, leads to the
        // next attempt.
        if (LaunchListening({kVsftpd, work + "/vsftpd.conf"}, port))
            return true;
    }
    return false;
}

std::string CVsftpdTestServer::Url(const std::string& path) const
{
    return std::string(m_tls == FtpTls::Implicit ? "ftps" : "ftpes") + "://127.0.0.1:" +
           std::to_string(Port()) + "/" + path;
}

std::vector<std::string> CVsftpdTestServer::Commands() const
{
    // vsftpd's lines: ... FTP command: Client "127.0.0.1", "USER anonymous"
    const std::string mark = "FTP command: Client \"127.0.0.1\", \"";
    std::vector<std::string> commands;
    for (const std::string& line : LogLines()) {
        const std::size_t at = line.find(mark);
        // The text after the mark, minus the final character: a line ending in "USER anonymous"
        // followed by a closing quote yields USER anonymous; lines with nothing after the mark are
        // skipped.
        if (at != std::string::npos && line.size() > at + mark.size())
            commands.push_back(line.substr(at + mark.size(), line.size() - at - mark.size() - 1));
    }
    return commands;
}

// ---------------------------------------------------------------------------

CSilentServer::~CSilentServer()
{
    if (m_filler >= 0)
        ::close(m_filler);
    if (m_listener >= 0)
        ::close(m_listener);
}

bool CSilentServer::Start(Mode mode)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binds port 0 on loopback so the kernel picks a free port, read back with getsockname.
    // Neither mode ever calls accept.
    const int backlog = mode == Mode::NeverAccept ? 0 : 64;
    if (m_listener < 0 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, backlog) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    m_port = ntohs(address.sin_port);
    if (mode == Mode::NeverAccept) {
        // One connection fills a queue of length 0; later ones wait for ever.
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_filler < 0 ||
            ::connect(m_filler, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
    }
    return true;
}

std::uint16_t UnusedPort()
{
    // The probe's destructor closes the listener on return, freeing the port; another process may
    // still take it before it is used.
    CSilentServer probe;
    return probe.Start(CSilentServer::Mode::AcceptAndIgnore) ? probe.Port() : 0;
}

// ---------------------------------------------------------------------------

const std::string& TestCaFile()
{
    return Certificates().caFile;
}

const std::string& TestCaFolder()
{
    return Certificates().caFolder;
}

// SSL_CERT_FILE and SSL_CERT_DIR are read by OpenSSL; pointing the first at the test CA and
// unsetting the second leaves the test CA as the only source of trust from the environment.
CTestCaScope::CTestCaScope()
{
    SaveVariable("SSL_CERT_FILE", m_file.set, m_file.value);
    SaveVariable("SSL_CERT_DIR", m_dir.set, m_dir.value);
    ::setenv("SSL_CERT_FILE", TestCaFile().c_str(), 1);
    ::unsetenv("SSL_CERT_DIR");
}

CTestCaScope::~CTestCaScope()
{
    RestoreVariable("SSL_CERT_FILE", m_file.set, m_file.value);
    RestoreVariable("SSL_CERT_DIR", m_dir.set, m_dir.value);
}

// ---------------------------------------------------------------------------

namespace {
const char kSshd[] = "/usr/sbin/sshd";
const char kSshKeygen[] = "/usr/bin/ssh-keygen";

// Runs argv to its end; true when it succeeded, with its standard output.
bool RunTool(const std::vector<std::string>& argv, std::string& output)
{
    // stderr goes to /dev/null; only stdout is captured.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = SpawnChild(argv, out[1], out[0], "/dev/null");
    ::close(out[1]);
    output.clear();
    char buffer[512];
    ssize_t got;
    // Reads until EOF or an error, then reaps the child.
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

std::string CSshdTestServer::Unavailable()
{
    // An empty result means sshd can run; otherwise the text gives the reason.
    if (::access(kSshd, X_OK) != 0 || ::access(kSshKeygen, X_OK) != 0)
        return "OpenSSH is not installed (scripts/install-deps.sh installs openssh-server)";
    if (::geteuid() != 0)
        return "sshd needs root: it becomes the logged-in user and checks passwords itself";
    return {};
}

bool CSshdTestServer::Start(const std::string& hostKey, const std::string& authorizedKeys)
{
    if (!Unavailable().empty())
        return false;
    // sshd refuses to start without its privilege separation folder.
    ::mkdir("/run/sshd", 0755);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string work = NewWorkFolder();
        const std::uint16_t port = UnusedPort();
        if (work.empty() || port == 0)
            return false;
        std::ofstream config(work + "/sshd_config", std::ios::binary);
        // -D keeps sshd in the foreground and -e sends its log to stderr, which SpawnChild writes
        // to server.err in the work folder.
        config << "ListenAddress 127.0.0.1\nPort " << port << "\nHostKey " << hostKey << "\n"
               << "PidFile none\nUsePAM no\nStrictModes no\nAuthorizedKeysFile " << authorizedKeys << "\n"
               << "PermitRootLogin yes\nPubkeyAuthentication yes\nPasswordAuthentication yes\n"
               << "KbdInteractiveAuthentication no\nSubsystem sftp internal-sftp\nLogLevel VERBOSE\n";
        config.close();
        if (!config)
            return false;
        if (LaunchListening({kSshd, "-D", "-e", "-f", work + "/sshd_config"}, port))
            return true;
    }
    return false;
}

std::string CSshdTestServer::Url(const std::string& path) const
{
    return "sftp://127.0.0.1:" + std::to_string(Port()) + "/" + path;
}

std::string CSshdTestServer::Log() const
{
    // sshd's -e output lands in server.err, in the same folder as LogFile().
    std::ifstream in(LogFile().substr(0, LogFile().rfind('/')) + "/server.err", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool MakeSshKey(const std::string& type, const std::string& path)
{
    std::string output;
    ::unlink(path.c_str());
    ::unlink((path + ".pub").c_str());
    return RunTool({kSshKeygen, "-q", "-t", type, "-N", "", "-C", "varnholt-test", "-f", path}, output);
}

std::string SshKeyFingerprint(const std::string& keyFile)
{
    // "256 SHA256:abc... comment (ED25519)"
    std::string output;
    // From the example line, the second space-separated field is returned: start is the first
    // space and end the next, so "256 SHA256:abc... comment" gives "SHA256:abc...".
    if (!RunTool({kSshKeygen, "-l", "-E", "sha256", "-f", keyFile}, output))
        return {};
    const std::size_t start = output.find(' ');
    const std::size_t end = output.find(' ', start + 1);
    return start == std::string::npos || end == std::string::npos ? std::string()
                                                                   : output.substr(start + 1, end - start - 1);
}

CSshHomeScope::CSshHomeScope(const std::string& home)
{
    // HOME points the ssh client at the test home's .ssh folder, and unsetting SSH_AUTH_SOCK keeps
    // agent keys out of the logins.
    SaveVariable("HOME", m_homeSet, m_home);
    SaveVariable("SSH_AUTH_SOCK", m_agentSet, m_agent);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("SSH_AUTH_SOCK");
}

CSshHomeScope::~CSshHomeScope()
{
    RestoreVariable("HOME", m_homeSet, m_home);
    RestoreVariable("SSH_AUTH_SOCK", m_agentSet, m_agent);
}

// m_scope is built from m_home, so m_home must be declared before it.
CSshTestSite::CSshTestSite(const std::string& folder)
    : m_folder(folder), m_home(folder + "/home"), m_scope(m_home)
{
    const std::string userKey = m_home + "/.ssh/id_ed25519";
    // The chain stops at the first failure; the server trusts the user's public key through its
    // authorized keys file.
    m_started = EnsureFolder(m_folder) && EnsureFolder(m_home) && EnsureFolder(m_home + "/.ssh") &&
                MakeSshKey("ed25519", userKey) && MakeSshKey("ed25519", HostKey()) &&
                m_server.Start(HostKey(), userKey + ".pub");
}
