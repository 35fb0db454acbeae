/*
 * Handles the SSH side of publishing: it finds the user's home, key files and known_hosts, records
 * a host key there, and stores a file through libcurl's sftp. SftpUpload builds the URL once, then
 * runs the list from LoginAttempts in order, each on a fresh easy handle. OnHostKey hands each
 * server key to the caller's HostKeyCheck through a KeyWatch and marks a refusal there, so the
 * result of Perform can be classed afterwards. Only a denied login moves on to the next attempt.
 */
#include "net/SftpUpload.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "net/CurlHandle.h"
#include "net/FtpUpload.h"
#include "net/ServerUrl.h"
#include "util/FileUtil.h"

namespace {

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    // The password database of the effective user is the fallback when HOME is unset or empty.
    // When neither gives a folder the result is "", which KnownHostsPath and SshKeyFiles turn into
    // no path and no key files.
    const passwd* entry = ::getpwuid(::geteuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// ssh's login name when the settings give none.
std::string LoginName()
{
    const passwd* entry = ::getpwuid(::geteuid());
    return entry && entry->pw_name ? entry->pw_name : "";
}

std::string Base64(const std::string& bytes)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Whole three-byte groups come first, four digits each. One leftover byte gives two digits and
    // "==", two give three digits and "=", so 4 bytes come out as 8 characters.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 | static_cast<unsigned char>(bytes[i + 2]);
        out += {kDigits[v >> 18], kDigits[v >> 12 & 63], kDigits[v >> 6 & 63], kDigits[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {kDigits[v >> 18], kDigits[v >> 12 & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += {kDigits[v >> 18], kDigits[v >> 12 & 63], kDigits[v >> 6 & 63], '='};
    }
    return out;
}

// How known_hosts names the server: the port joins the name unless it is 22.
std::string HostField(const SshHostKey& key)
{
    return key.port == 22 ? key.host : "[" + key.host + "]:" + std::to_string(key.port);
}

// Filled once per connection; refused lets SftpUpload tell a rejected key apart from the other
// failures of Perform.
struct KeyWatch {
    const HostKeyCheck* check;
    std::string host;
    std::uint16_t port;
    bool refused = false;
};

// libcurl has compared the key with known_hosts (hashed names included);
// the verdict is the caller's.
int OnHostKey(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match, void* data)
{
    auto* watch = static_cast<KeyWatch*>(data);
    SshHostKey key;
    key.host = watch->host;
    key.port = watch->port;
    // found is the key the server presented. An absent or empty one is always rejected, whatever
    // the check would say.
    if (found && found->key && found->len > 0)
        key.blob.assign(found->key, found->len);
    // Any libcurl verdict other than OK or MISMATCH, such as a missing entry, counts as Unknown.
    key.match = match == CURLKHMATCH_OK         ? HostKeyMatch::Known
                : match == CURLKHMATCH_MISMATCH ? HostKeyMatch::Changed
                                                : HostKeyMatch::Unknown;
    const bool go = !key.blob.empty() &&
                    (*watch->check ? (*watch->check)(key) : key.match == HostKeyMatch::Known);
    watch->refused = !go;
    return go ? CURLKHSTAT_FINE : CURLKHSTAT_REJECT;
}

// One way of logging in, on a connection of its own.
struct LoginAttempt {
    long methods;
    std::string keyFile;
};

std::vector<LoginAttempt> LoginAttempts(const std::string& password)
{
    std::vector<LoginAttempt> attempts;
    const char* agent = std::getenv("SSH_AUTH_SOCK");
    // The agent rides along only on the first key-file connection. With an agent, keys id_ed25519
    // and id_rsa and password "x", the attempts are agent+id_ed25519, then id_rsa, then password.
    long first = agent && *agent ? CURLSSH_AUTH_AGENT : 0;
    for (const std::string& key : SshKeyFiles()) {
        attempts.push_back({CURLSSH_AUTH_PUBLICKEY | first, key});
        first = 0;
    }
    // The agent is tried alone when no key file exists.
    if (first != 0)
        attempts.push_back({first, {}});
    // An empty password is still sent when nothing else could be tried.
    if (!password.empty() || attempts.empty())
        attempts.push_back({CURLSSH_AUTH_PASSWORD, {}});
    return attempts;
}

}  // namespace

std::string KnownHostsPath()
{
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.ssh/known_hosts";
}

std::vector<std::string> SshKeyFiles()
{
    std::vector<std::string> files;
    const std::string home = HomeFolder();
    if (home.empty())
        return files;
    for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
        const std::string path = home + "/.ssh/" + name;
        if (IsRegularFile(path))
            files.push_back(path);
    }
    return files;
}

std::string HostKeyType(const std::string& blob)
{
    if (blob.size() < 4)
        return {};
    // A big-endian 32-bit length leads the blob: bytes 00 00 00 0B followed by "ssh-ed25519" give
    // that 11-byte name. Blobs under 4 bytes return early, so blob.size() - 4 cannot wrap.
    const std::size_t length = static_cast<unsigned char>(blob[0]) << 24 | static_cast<unsigned char>(blob[1]) << 16 |
                               static_cast<unsigned char>(blob[2]) << 8 | static_cast<unsigned char>(blob[3]);
    if (length == 0 || length > blob.size() - 4 || length > 64)
        return {};
    std::string type = blob.substr(4, length);
    for (char c : type) {
        // Blanks, control bytes and bytes outside printable ASCII would break the known_hosts
        // line, so they reject the type.
        if (c <= ' ' || c > '~')
            return {};
    }
    return type;
}

bool AppendKnownHost(const SshHostKey& key, std::string& why)
{
    const std::string type = HostKeyType(key.blob);
    const std::string path = KnownHostsPath();
    if (type.empty() || path.empty()) {
        why = type.empty() ? "unreadable host key" : "no home folder";
        return false;
    }
    const std::string folder = path.substr(0, path.rfind('/'));
    // An existing folder is accepted as it is. The mode 0700 applies only when the folder is made
    // here, and the process umask can narrow it.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = folder + ": " + std::strerror(errno);
        return false;
    }
    // O_APPEND puts every write at the current end, even if the file grew after it was opened. The
    // mode 0600 applies only to a newly created file.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    // A last line without its newline would swallow ours.
    std::string line = HostField(key) + " " + type + " " + Base64(key.blob) + "\n";
    struct stat info {};
    char last = '\n';
    // A failed fstat or pread leaves last at '\n', so no extra newline is added.
    if (::fstat(fd, &info) == 0 && info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n')
        line.insert(0, "\n");
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
    if (!written)
        why = path + ": " + std::strerror(errno);
    return ::close(fd) == 0 && written;
}

bool SftpUpload(const ServerUrl& address, const std::string& user, const std::string& password, std::FILE* file,
                long long size, std::string& errorText, FtpFailure& failure,
                const std::function<bool()>& cancelled, const HostKeyCheck& hostKey)
{
    // Only the path is escaped, and "/" is kept: "a b/c" goes out as "a%20b/c".
    const std::string url = "sftp://" + address.host + ":" + std::to_string(address.port) + "/" +
                            PercentEncode(address.path, "/");
    // An empty user takes the effective user's name from the password database.
    const std::string login = user.empty() ? LoginName() : user;
    const std::string knownHosts = KnownHostsPath();
    for (const LoginAttempt& attempt : LoginAttempts(password)) {
        CCurlEasy easy("sftp", CurlBound::Whole);
        easy.Watch({}, cancelled);
        KeyWatch watch{&hostKey, address.host, address.port};
        const std::string publicKey = attempt.keyFile + ".pub";
        CURL* h = easy.Get();
        // The rewind lets every attempt read file from its first byte, whatever earlier attempts
        // did. An empty CURLOPT_PROXY turns off proxies, including those named in environment
        // variables.
        const bool ready =
            easy.Valid() && std::fseek(file, 0, SEEK_SET) == 0 &&
            Curl().easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
            Curl().easy_setopt(h, CURLOPT_USERNAME, login.c_str()) == CURLE_OK &&
            Curl().easy_setopt(h, CURLOPT_PASSWORD, password.c_str()) == CURLE_OK &&
            Curl().easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK &&
            Curl().easy_setopt(h, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK &&
            Curl().easy_setopt(h, CURLOPT_UPLOAD, 1L) == CURLE_OK &&
            Curl().easy_setopt(h, CURLOPT_READDATA, file) == CURLE_OK &&
            Curl().easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size)) == CURLE_OK &&
            Curl().easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR)) ==
                CURLE_OK &&
            Curl().easy_setopt(h, CURLOPT_NEW_FILE_PERMS, 0644L) == CURLE_OK &&
            Curl().easy_setopt(h, CURLOPT_NEW_DIRECTORY_PERMS, 0755L) == CURLE_OK &&
            Curl().easy_setopt(h, CURLOPT_SSH_KNOWNHOSTS, knownHosts.c_str()) == CURLE_OK &&
            Curl().easy_setopt(h, CURLOPT_SSH_KEYFUNCTION, &OnHostKey) == CURLE_OK &&
            Curl().easy_setopt(h, CURLOPT_SSH_KEYDATA, &watch) == CURLE_OK &&
            Curl().easy_setopt(h, CURLOPT_SSH_AUTH_TYPES, attempt.methods) == CURLE_OK &&
            // Without a key file named libcurl would pick ~/.ssh/id_rsa itself.
            (attempt.keyFile.empty() ||
             (Curl().easy_setopt(h, CURLOPT_SSH_PRIVATE_KEYFILE, attempt.keyFile.c_str()) == CURLE_OK &&
              // "": libssh2 derives the public half from the private one.
              Curl().easy_setopt(h, CURLOPT_SSH_PUBLIC_KEYFILE,
                                 IsRegularFile(publicKey) ? publicKey.c_str() : "") == CURLE_OK));
        // A setup failure ends the whole upload rather than trying the next way in.
        if (!ready) {
            errorText = CurlCodeText(CURLE_FAILED_INIT);
            failure = FtpFailure::Server;
            return false;
        }
        const CURLcode result = easy.Perform();
        if (result == CURLE_OK)
            return true;
        errorText = easy.ErrorText(result);
        // Order matters here: a cancel or a refused host key is reported as such, even though
        // libcurl returns its own error code for it.
        if (easy.WasCancelled()) {
            failure = FtpFailure::Cancelled;
            return false;
        }
        if (watch.refused) {
            failure = FtpFailure::HostKey;
            return false;
        }
        // Only a denied login goes on to the next attempt; any other error stops at once.
        if (result != CURLE_LOGIN_DENIED) {
            failure = FtpFailure::Server;
            return false;
        }
        failure = FtpFailure::Login;
    }
    // This is reached only when every attempt was denied. failure is then Login and errorText
    // holds the last attempt's text; LoginAttempts always gives at least one attempt.
    return false;
}
