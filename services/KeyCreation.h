// Creating a key pair and, when asked, publishing its public key by FTP and
// reading it back by HTTP(S). Shared by the key creator dialog and the
// command-line companion; it shows nothing itself: stage texts and progress go
// to a callback, a failure comes back as the message to show. It touches no
// shared state besides the generator it is given and files, so it may run off
// the user-interface thread while the caller leaves the list and generator alone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/SftpUpload.h"

class CKeyGenerator;
class CKeyPair;
class CKeyPairList;
class CPelsundRepository;

struct KeyCreationInput {
    std::string name;      // display name of the new pair
    std::string ftpUrl;    // ftp://, ftpes://, ftps:// or sftp:// URL of the file to publish; empty: no publishing
    std::string url;       // http(s):// URL that serves it; read back only with ftpUrl
    std::string user;      // FTP user ID
    std::string password;  // FTP password, sent also for an anonymous login
    bool anonymous = false;
    bool acceptHostKey = false;  // sftp://: an unknown host key is recorded and trusted
    std::string passphrase;      // seals the private key; empty: none
};

// The input field a failure points at.
enum class KeyCreationField { None, Name, FtpUrl, Url, User, Password };

struct KeyCreationResult {
    bool ok = false;
    int message = 0;  // string-table id of the failure (Str::...); 0 on success and after Cancel
    KeyCreationField focus = KeyCreationField::None;
    std::string detail;  // why the upload or read-back failed, as the network says; else ""
    bool cancelled = false;  // stopped on request: nothing to say
    // SftpHostUnknown: the key refused, which the user may accept (RecordHostKey) before a retry.
    std::optional<SshHostKey> unknownHostKey;
};

// Where a public key is published: the FTP location with its login, and the
// public URL that serves it (read back only when given).
struct PublishTarget {
    std::string ftpUrl;
    std::string url;
    std::string user;
    std::string password;
    bool anonymous = false;
    bool acceptHostKey = false;
};

// Uploads the public-key file of pair by FTP and, when the target has a URL,
// reads it back and compares it byte for byte. stage gets the stage texts
// (136 FTP, 137 HTTP) as they begin; cancelled, polled while the network is
// waited for, stops the work. Leaves no temporary file; what reached the
// server stays there.
KeyCreationResult PublishPublicKey(CKeyPair& pair, const PublishTarget& target,
                                   const std::function<void(int stageText)>& stage = {},
                                   const std::function<bool()>& cancelled = {});

class CKeyCreation {
public:
    // Called after every change of the status text or the progress, with
    // both: the status text's id (0: none yet in this run, keep what shows)
    // and the progress (0..100). A run starts with (0, 0).
    using ProgressCallback = std::function<void(int stageText, int percent)>;

    CKeyCreation(CKeyGenerator& generator, const CKeyPairList& keyPairs);

    void SetProgressCallback(ProgressCallback callback) { m_progress = std::move(callback); }
    // Polled between the stages and while the network is waited for; true
    // stops the run, which then fails with cancelled set.
    void SetCancelPoll(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }

    // One complete run with a new key pair: name check, generation, key file,
    // then upload and read-back as the URLs ask. On success the key file is
    // in the keys folder and the caller enters the pair in the list (name and
    // GetKeyFileName()). On failure nothing of the run remains: no temporary
    // file and no key file. An empty name fails at once (NameRequired), so
    // does an FTP URL of another scheme (FtpSettingWrong).
    KeyCreationResult Run(const KeyCreationInput& input);

    // The pair of the last successful run, borrowed from the generator until
    // its next generation; nullptr after a failure.
    CKeyPair* GetCreatedKeyPair() const { return m_created; }
    // Its key pair file name relative to the keys folder (identifier + ".key").
    std::string GetKeyFileName() const;

private:
    bool Create(const KeyCreationInput& input, KeyCreationResult& result, std::string& keyFile);
    bool Cancelled(KeyCreationResult& result) const;
    void SetStage(int stageText);
    void SetPercent(int percent);

    CKeyGenerator& m_generator;
    const CKeyPairList& m_keyPairs;
    ProgressCallback m_progress;
    std::function<bool()> m_cancelled;
    CKeyPair* m_created = nullptr;
    int m_stage = 0;
    int m_percent = 0;
};

// True when both files can be read and hold the same bytes.
bool FilesEqual(const std::string& first, const std::string& second);

// The pair at index of the key pair list and where the internet settings
// publish it; 0, else the failure's message (PublishNoFtp without an FTP
// location, PublicKeyTempFailed when the pair cannot be read). With
// PublishPublicKey, what publishing a pair again takes (the key property
// dialog; a command could do the same).
int PreparePublishing(CPelsundRepository& repository, int index, std::unique_ptr<CKeyPair>& pair,
                      PublishTarget& target);
