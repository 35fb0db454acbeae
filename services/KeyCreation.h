// Creating a key pair and, when asked, publishing its public key by FTP and
// reading it back by HTTP(S). Shared by the key creator dialog and the
// command-line companion; it shows nothing itself: stage texts and progress go
// to a callback, a failure comes back as the message to show. It touches no
// shared state besides the generator it is given and files, so it may run off
// the user-interface thread while the caller leaves the list and generator alone.
#pragma once

#include <functional>
#include <string>

class CKeyGenerator;
class CKeyPair;
class CKeyPairList;

struct KeyCreationInput {
    std::string name;      // display name of the new pair
    std::string ftpUrl;    // ftp:// URL of the file to publish; empty: no publishing
    std::string url;       // http(s):// URL that serves it; read back only with ftpUrl
    std::string user;      // FTP user ID
    std::string password;  // FTP password, sent also for an anonymous login
    bool anonymous = false;
};

// The input field a failure points at.
enum class KeyCreationField { None, Name };

struct KeyCreationResult {
    bool ok = false;
    int message = 0;  // string-table id of the failure (Str::...); 0 on success
    KeyCreationField focus = KeyCreationField::None;
    std::string detail;  // why the upload or read-back failed, as the network says; else ""
};

class CKeyCreation {
public:
    // Called after every change of the status text or the progress, with
    // both: the status text's id (0: none yet in this run, keep what shows)
    // and the progress (0..100). A run starts with (0, 0).
    using ProgressCallback = std::function<void(int stageText, int percent)>;

    CKeyCreation(CKeyGenerator& generator, const CKeyPairList& keyPairs);

    void SetProgressCallback(ProgressCallback callback) { m_progress = std::move(callback); }

    // One complete run with a new key pair: name check, generation, key file,
    // then upload and read-back as the URLs ask. On success the key file is
    // in the keys folder and the caller enters the pair in the list (name and
    // GetKeyFileName()). On failure nothing of the run remains: no temporary
    // file and no key file. An empty name fails at once (NameRequired).
    KeyCreationResult Run(const KeyCreationInput& input);

    // The pair of the last successful run, borrowed from the generator until
    // its next generation; nullptr after a failure.
    CKeyPair* GetCreatedKeyPair() const { return m_created; }
    // Its key pair file name relative to the keys folder (identifier + ".key").
    std::string GetKeyFileName() const;

private:
    bool Create(const KeyCreationInput& input, KeyCreationResult& result, std::string& published,
                std::string& downloaded, std::string& keyFile);
    void SetStage(int stageText);
    void SetPercent(int percent);

    CKeyGenerator& m_generator;
    const CKeyPairList& m_keyPairs;
    ProgressCallback m_progress;
    CKeyPair* m_created = nullptr;
    int m_stage = 0;
    int m_percent = 0;
};

// True when both files can be read and hold the same bytes.
bool FilesEqual(const std::string& first, const std::string& second);
