#include "net/FtpUpload.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "net/CurlHandle.h"
#include "net/ServerUrl.h"
#include "net/UploadScheme.h"
#include "util/FileUtil.h"
#include "util/Handles.h"

namespace {

struct RemoteTarget {
    std::vector<std::string> folders;  // outermost first
    std::string name;
};

// Splits at every "/"; a "/" that ends the path stays on the last element.
RemoteTarget SplitRemotePath(const std::string& path)
{
    RemoteTarget target;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos || slash + 1 == path.size()) {
            target.name = path.substr(start);
            return target;
        }
        target.folders.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
}

// One control connection, kept open by the easy handle between the steps.
class CFtpSession {
public:
    CFtpSession(const UploadScheme& scheme, const ServerUrl& address, const std::string& user,
                const std::string& password, const std::function<bool()>& cancelled)
        : m_base(std::string(scheme.curlScheme) + "://" + address.host + ":" +
                 std::to_string(address.port) + "/"),
          m_security(scheme.security),
          m_user(user),
          m_password(password),
          m_easy("ftp,ftps", CurlBound::Step),
          m_cancelled(cancelled)
    {
        m_easy.Watch({}, cancelled);
    }

    bool Open()
    {
        if (!m_easy.Valid())
            return false;
        CURL* h = m_easy.Get();
        return Curl().easy_setopt(h, CURLOPT_USERNAME, m_user.c_str()) == CURLE_OK &&
               Curl().easy_setopt(h, CURLOPT_PASSWORD, m_password.c_str()) == CURLE_OK &&
               // Straight to the server: an HTTP proxy cannot carry active mode.
               Curl().easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK &&
               SetSecurity(h) &&
               // Dot segments removed here would take the "%2F" with them and
               // store relative to the login folder, elsewhere than the walk went.
               Curl().easy_setopt(h, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK &&
               Curl().easy_setopt(h, CURLOPT_HEADERFUNCTION, &CFtpSession::OnReply) == CURLE_OK &&
               Curl().easy_setopt(h, CURLOPT_HEADERDATA, this) == CURLE_OK &&
               // Paths go out whole and absolute; the handle never changes folder itself.
               Curl().easy_setopt(h, CURLOPT_FTP_FILEMETHOD,
                                static_cast<long>(CURLFTPMETHOD_NOCWD)) == CURLE_OK;
    }

    // Plain FTP works in active mode. Over TLS the data connection is the
    // client's: a NAT router cannot read the encrypted PORT command to open a
    // way back in, and libcurl cannot take TLS on a connection it accepted.
    // A server that does not take AUTH TLS ends the session before the
    // login, so the password never goes out in clear.
    bool SetSecurity(CURL* h) const
    {
        if (m_security == UploadSecurity::Plain)
            return Curl().easy_setopt(h, CURLOPT_FTPPORT, "-") == CURLE_OK;
        return Curl().easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL)) == CURLE_OK &&
               Curl().easy_setopt(h, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS)) == CURLE_OK &&
               SetTlsVerification(h);
    }

    // Sends one command and tells whether the server accepted it (2xx). A
    // refusal keeps the connection ("*" prefix); a broken one sets Broken().
    bool Command(const std::string& command)
    {
        if (Cancelled())
            return false;
        CURL* h = m_easy.Get();
        CCurlList quote({"*" + command});
        // "%2F" makes the handle's own path "/", which it never changes to.
        const std::string url = m_base + "%2F";
        long reply = 0;
        if (!quote.Ok() || Curl().easy_setopt(h, CURLOPT_URL, url.c_str()) != CURLE_OK ||
            Curl().easy_setopt(h, CURLOPT_UPLOAD, 0L) != CURLE_OK ||
            Curl().easy_setopt(h, CURLOPT_NOBODY, 1L) != CURLE_OK ||
            Curl().easy_setopt(h, CURLOPT_QUOTE, quote.Get()) != CURLE_OK) {
            m_broken = true;
            return false;
        }
        CURLcode result = m_easy.Perform();
        m_lastCode = result;
        Curl().easy_setopt(h, CURLOPT_QUOTE, nullptr);
        if (result != CURLE_OK ||
            Curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply) != CURLE_OK) {
            m_error = m_easy.ErrorText(result == CURLE_OK ? CURLE_FTP_WEIRD_SERVER_REPLY : result);
            if (result == CURLE_USE_SSL_FAILED)
                m_error += ": " + m_lastReply;  // AUTH TLS refused, in the server's words
            m_broken = true;
            return false;
        }
        if (reply >= 200 && reply < 300)
            return true;
        m_error = command + ": " + m_lastReply;
        return false;
    }

    bool Broken() const { return m_broken; }
    // Why the last failed step failed.
    const std::string& Error() const { return m_error; }
    FtpFailure Failure() const
    {
        if (m_stopped || m_easy.WasCancelled())
            return FtpFailure::Cancelled;
        return m_lastCode == CURLE_LOGIN_DENIED ? FtpFailure::Login : FtpFailure::Server;
    }

    // Stores the open file under the absolute remote path.
    bool Store(const std::string& remotePath, FILE* file, curl_off_t size)
    {
        if (Cancelled())
            return false;
        CURL* h = m_easy.Get();
        const std::string url = m_base + "%2F" + PercentEncode(remotePath.substr(1), "/");
        CURLcode result = Curl().easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                                  Curl().easy_setopt(h, CURLOPT_NOBODY, 0L) == CURLE_OK &&
                                  Curl().easy_setopt(h, CURLOPT_UPLOAD, 1L) == CURLE_OK &&
                                  Curl().easy_setopt(h, CURLOPT_READDATA, file) == CURLE_OK &&
                                  Curl().easy_setopt(h, CURLOPT_INFILESIZE_LARGE, size) == CURLE_OK
                              ? m_easy.Perform()
                              : CURLE_FAILED_INIT;
        m_lastCode = result;
        if (result == CURLE_OK)
            return true;
        // libcurl keeps only its first complaint of a transfer, which may be a
        // harmless one from setting up the data connection: a refusal by the
        // server is told in the server's words.
        long reply = 0;
        if (result == CURLE_USE_SSL_FAILED)
            m_error = m_easy.ErrorText(result) + ": " + m_lastReply;  // AUTH TLS refused
        else if (Curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply) == CURLE_OK && reply >= 400)
            m_error = "STOR " + remotePath + ": " + m_lastReply;
        else
            m_error = m_easy.ErrorText(result);
        return false;
    }

private:
    // Asked to stop before the next step.
    bool Cancelled()
    {
        if (!m_stopped && m_cancelled && m_cancelled()) {
            m_stopped = true;
            m_error = "Cancelled";
            m_broken = true;
        }
        return m_stopped;
    }

    // Every reply line of the server passes here; the last one says why a
    // command was refused.
    static size_t OnReply(char* data, size_t size, size_t count, void* self)
    {
        std::string line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        static_cast<CFtpSession*>(self)->m_lastReply = line;
        return size * count;
    }

    std::string m_base;
    UploadSecurity m_security;
    std::string m_user;
    std::string m_password;
    CCurlEasy m_easy;
    std::function<bool()> m_cancelled;
    bool m_stopped = false;
    CURLcode m_lastCode = CURLE_OK;
    bool m_broken = false;
    std::string m_lastReply;
    std::string m_error;
};

// Changes to the folder, creating it when the change fails.
bool EnterFolder(CFtpSession& session, const std::string& path)
{
    if (session.Command("CWD " + path))
        return true;
    return !session.Broken() && session.Command("MKD " + path) && session.Command("CWD " + path);
}

}  // namespace

bool FtpUpload(const std::string& url, const std::string& user, const std::string& password,
               const std::string& localPath)
{
    std::string errorText;
    return FtpUpload(url, user, password, localPath, errorText);
}

bool FtpUpload(const std::string& url, const std::string& user, const std::string& password,
               const std::string& localPath, std::string& errorText)
{
    FtpFailure failure;
    return FtpUpload(url, user, password, localPath, errorText, failure);
}

bool FtpUpload(const std::string& url, const std::string& user, const std::string& password,
               const std::string& localPath, std::string& errorText, FtpFailure& failure,
               const std::function<bool()>& cancelled, const HostKeyCheck& hostKey)
{
    errorText.clear();
    failure = FtpFailure::None;
    ServerUrl address;
    const UploadScheme* scheme = FindUploadScheme(url);
    if (!scheme || !SplitServerUrl(url, scheme->prefix, scheme->defaultPort, address)) {
        errorText = CurlCodeText(CURLE_URL_MALFORMAT);
        failure = FtpFailure::BadUrl;
        return false;
    }
    FilePtr file(IsRegularFile(localPath) ? OpenFileStream(localPath, "rb") : nullptr);
    struct stat info {};
    if (!file || ::fstat(fileno(file.get()), &info) != 0) {
        errorText = CurlCodeText(CURLE_READ_ERROR);
        failure = FtpFailure::LocalFile;
        return false;
    }
    // Newlines in a name would end the command early.
    for (char c : user + password) {
        if (c == '\r' || c == '\n') {
            errorText = CurlCodeText(CURLE_LOGIN_DENIED);
            failure = FtpFailure::Login;
            return false;
        }
    }

    if (scheme->security == UploadSecurity::Ssh)
        return SftpUpload(address, user, password, file.get(), static_cast<long long>(info.st_size), errorText,
                          failure, cancelled, hostKey);

    const RemoteTarget target = SplitRemotePath(address.path);
    CFtpSession session(*scheme, address, user, password, cancelled);
    if (!session.Open()) {
        errorText = CurlCodeText(CURLE_FAILED_INIT);
        failure = FtpFailure::Server;
        return false;
    }
    std::string remotePath;
    for (const std::string& folder : target.folders) {
        remotePath += "/" + folder;
        if (!EnterFolder(session, remotePath)) {
            errorText = session.Error();
            failure = session.Failure();
            return false;
        }
    }
    remotePath += "/" + target.name;
    if (!session.Store(remotePath, file.get(), static_cast<curl_off_t>(info.st_size))) {
        errorText = session.Error();
        failure = session.Failure();
        return false;
    }
    return true;
}
