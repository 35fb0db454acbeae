/*
 * Creates a key pair and optionally publishes its public key. Run checks the input, Create goes
 * through generation, the key file and publishing while SetStage and SetPercent report each
 * change, and Run deletes the key file again on failure. Publish uploads the public key, reads it
 * back by HTTP when a URL is given and compares the two with FilesEqual. PublishPublicKey wraps
 * Publish so its temporary files go whatever the result, and PreparePublishing builds the pair and
 * target from the stored settings.
 */
#include "services/KeyCreation.h"

#include <cstdio>
#include <cstring>

#include "crypto/KeyGenerator.h"
#include "crypto/OsslPtr.h"
#include "config/KeyPairList.h"
#include "net/FtpUpload.h"
#include "net/HttpDownload.h"
#include "res/StringTable.h"
#include "services/HostKeys.h"
#include "services/NetCause.h"
#include "services/Repository.h"
#include "services/Settings.h"
#include "util/FileUtil.h"
#include "util/TempFiles.h"

namespace {

struct StageMarks {
    int afterGeneration;
    int afterKeyFile;
    int afterUpload;
};

// The bar's share of each stage depends on which network stages follow.
StageMarks MarksFor(const KeyCreationInput& input)
{
    // For example, FTP without a URL gives thirds: generation 33, key file 66, upload 100; FTP
    // with a URL gives quarters, leaving the last quarter to the read-back.
    if (input.ftpUrl.empty())
        return {50, 100, 100};
    if (input.url.empty())
        return {33, 66, 100};
    return {25, 50, 75};
}

// ok and cancelled stay false, detail empty.
KeyCreationResult Failure(int message, KeyCreationField focus = KeyCreationField::None)
{
    KeyCreationResult result;
    result.message = message;
    result.focus = focus;
    return result;
}

KeyCreationResult Succeeded()
{
    KeyCreationResult result;
    result.ok = true;
    return result;
}

KeyCreationResult Stopped()
{
    KeyCreationResult result;
    result.cancelled = true;
    return result;
}

// The field to correct after a failed upload.
KeyCreationField UploadField(FtpFailure failure, bool anonymous)
{
    switch (failure) {
    // An anonymous login always sends the user "anonymous", so only the password can be wrong
    // there.
    case FtpFailure::Login: return anonymous ? KeyCreationField::Password : KeyCreationField::User;
    case FtpFailure::LocalFile: return KeyCreationField::None;
    default: return KeyCreationField::FtpUrl;
    }
}

KeyCreationResult Publish(CKeyPair& pair, const PublishTarget& target, std::string& published,
                          std::string& downloaded, const std::function<void(int)>& stage,
                          const std::function<bool()>& cancelled)
{
    if (stage)
        stage(Str::StageFtpSend);
    // published gets the temporary path, which PublishPublicKey deletes afterwards.
    if (!pair.WriteToTempFile(published))
        return Failure(Str::PublicKeyTempFailed);
    const std::string user = target.anonymous ? "anonymous" : target.user;
    std::string why;
    FtpFailure failure = FtpFailure::None;
    // Lives on the stack until FtpUpload returns, as the callable from Check() refers to it.
    CHostKeyRule hostKeys(target.acceptHostKey);
    if (!FtpUpload(target.ftpUrl, user, target.password, published, why, failure, cancelled, hostKeys.Check())) {
        if (failure == FtpFailure::Cancelled)
            return Stopped();
        // unknownHostKey lets the caller ask the user, record the key with RecordHostKey and run
        // again.
        if (failure == FtpFailure::HostKey) {
            KeyCreationResult result = Failure(hostKeys.Message(), KeyCreationField::FtpUrl);
            result.detail = hostKeys.Detail();
            result.unknownHostKey = hostKeys.Unknown();
            return result;
        }
        KeyCreationResult result = Failure(Str::FtpUploadFailed, UploadField(failure, target.anonymous));
        // Only an SFTP login failure gets the key-file explanation; every other failure goes
        // through ExplainNetFailure.
        result.detail = failure == FtpFailure::Login && IsSftpUrl(target.ftpUrl) ? ExplainSftpLogin(why)
                                                                                  : ExplainNetFailure(why);
        return result;
    }
    if (target.url.empty())
        return Succeeded();
    // Polled between the upload and the read-back as well.
    if (cancelled && cancelled())
        return Stopped();
    if (stage)
        stage(Str::StageHttpReceive);
    DownloadWatch watch;
    watch.cancelled = cancelled;
    if (!HttpDownload(target.url, downloaded, why, watch)) {
        // A download that failed after a stop request is reported as stopped, not as a network
        // error.
        if (cancelled && cancelled())
            return Stopped();
        KeyCreationResult result = Failure(Str::HttpDownloadFailed, KeyCreationField::Url);
        result.detail = ExplainNetFailure(why);
        return result;
    }
    // Unequal or unreadable files mean the URL served something other than what was uploaded.
    if (!FilesEqual(downloaded, published))
        return Failure(Str::UrlMayBeWrong, KeyCreationField::Url);
    return Succeeded();
}

}  // namespace

CKeyCreation::CKeyCreation(CKeyGenerator& generator, const CKeyPairList& keyPairs)
    : m_generator(generator), m_keyPairs(keyPairs)
{
}

std::string CKeyCreation::GetKeyFileName() const
{
    // Empty until a run has succeeded.
    return m_created ? m_created->GetIdentifier() + ".key" : std::string();
}

KeyCreationResult CKeyCreation::Run(const KeyCreationInput& input)
{
    // Reset first so a failed or refused run leaves GetCreatedKeyPair() at nullptr.
    m_created = nullptr;
    if (input.name.empty())
        return Failure(Str::NameRequired, KeyCreationField::Name);
    // Refused before a key is made for nothing.
    if (!input.ftpUrl.empty() && !IsPublishUrl(input.ftpUrl))
        return Failure(Str::FtpSettingWrong, KeyCreationField::FtpUrl);
    std::string keyFile;  // set once this run has written it
    KeyCreationResult result;
    // keyFile is set only once SaveToFile has succeeded, so the cleanup below never touches a file
    // this run did not write.
    result.ok = Create(input, result, keyFile);
    if (!result.ok) {
        // A key file without an entry would never be listed; only the file
        // this run wrote goes (a file already there was refused, not ours).
        if (!keyFile.empty()) {
            DeleteFileForce(keyFile);
            // Drops the announcement Create made before writing the file.
            UnmarkKeyFile(BaseName(keyFile));
        }
        return result;
    }
    // Borrowed: the generator keeps ownership.
    m_created = m_generator.GetKeyPair();
    return result;
}

bool CKeyCreation::Cancelled(KeyCreationResult& result) const
{
    // Without a poll the run cannot be stopped.
    if (!m_cancelled || !m_cancelled())
        return false;
    result = Stopped();
    return true;
}

bool CKeyCreation::Create(const KeyCreationInput& input, KeyCreationResult& result, std::string& keyFile)
{
    // -1 makes SetPercent(0) differ from the stored value, so every run's first callback is (0,
    // 0).
    m_stage = 0;
    m_percent = -1;
    SetPercent(0);
    const StageMarks marks = MarksFor(input);

    // Checked before generation so that a taken name costs no key.
    if (m_keyPairs.NameExists(CKeyPairOfConf(input.name, ""), -1)) {
        result = Failure(Str::NameExists, KeyCreationField::Name);
        return false;
    }

    SetStage(Str::StageKeyPairStart);
    CKeyPair* pair = m_generator.Generate() ? m_generator.GetKeyPair() : nullptr;
    if (!pair) {
        result = Failure(Str::KeyCreateFailed);
        return false;
    }
    SetStage(Str::StageKeyPairDone);
    SetPercent(marks.afterGeneration);
    if (Cancelled(result))
        return false;

    SetStage(Str::StageLocalKeyFile);
    const std::string& path = pair->GetKeyFilePath();
    // Announced first: a run killed from here on leaves a file the next run removes.
    if (path.empty() || !MarkKeyFile(BaseName(path))) {
        result = Failure(Str::KeyCreateFailed);
        return false;
    }
    if (!pair->SaveToFile(path, input.passphrase)) {
        // A file already there was refused, not ours to delete.
        UnmarkKeyFile(BaseName(path));
        result = Failure(Str::KeyCreateFailed);
        return false;
    }
    keyFile = path;
    TestStopPoint("key-file");
    SetPercent(marks.afterKeyFile);

    if (!input.ftpUrl.empty()) {
        if (Cancelled(result))
            return false;
        PublishTarget target{input.ftpUrl, input.url, input.user, input.password, input.anonymous,
                             input.acceptHostKey};
        // The bar reaches the upload's mark before the read-back begins.
        auto stage = [&](int text) {
            if (text == Str::StageHttpReceive)
                SetPercent(marks.afterUpload);
            SetStage(text);
        };
        // On failure keyFile is already set, so Run deletes the key file of an unpublished pair.
        result = PublishPublicKey(*pair, target, stage, m_cancelled);
        if (!result.ok)
            return false;
    }
    // Without publishing afterUpload is already 100.
    SetPercent(marks.afterUpload);

    SetStage(Str::StageKeyDone);
    SetPercent(100);
    result = Succeeded();
    return true;
}

void CKeyCreation::SetStage(int stageText)
{
    // Repeated values produce no callback.
    if (stageText == m_stage)
        return;
    m_stage = stageText;
    if (m_progress)
        m_progress(m_stage, m_percent);
}

void CKeyCreation::SetPercent(int percent)
{
    if (percent == m_percent)
        return;
    m_percent = percent;
    if (m_progress)
        m_progress(m_stage, m_percent);
}

// Compares in 1023-byte blocks until a short read. Two 2000-byte files read 1023 then 977 bytes
// each; the second count is short, so true. Two empty files read 0 each, compare no bytes and
// return true.
bool FilesEqual(const std::string& first, const std::string& second)
{
    FilePtr a(OpenFileStream(first, "rb"));
    FilePtr b(OpenFileStream(second, "rb"));
    if (!a || !b)
        return false;
    char bufferA[1023];
    char bufferB[1023];
    for (;;) {
        const size_t countA = std::fread(bufferA, 1, sizeof bufferA, a.get());
        const size_t countB = std::fread(bufferB, 1, sizeof bufferB, b.get());
        // A read error is no proof of equality.
        if (countA != countB || std::ferror(a.get()) || std::ferror(b.get()) ||
            std::memcmp(bufferA, bufferB, countA) != 0)
            return false;
        // A short count with no error set means both files ended at the same point.
        if (countA != sizeof bufferA)
            return true;
    }
}

KeyCreationResult PublishPublicKey(CKeyPair& pair, const PublishTarget& target, const std::function<void(int)>& stage,
                                   const std::function<bool()>& cancelled)
{
    std::string published;
    std::string downloaded;
    KeyCreationResult result = Publish(pair, target, published, downloaded, stage, cancelled);
    // Deleted also after a failure or a stop.
    if (!published.empty())
        DeleteFileForce(published);
    if (!downloaded.empty())
        DeleteFileForce(downloaded);
    return result;
}

int PreparePublishing(CPelsundRepository& repository, int index, std::unique_ptr<CKeyPair>& pair,
                      PublishTarget& target)
{
    const CInternetSetting& setting = ReadSettings(repository);
    if (setting.ftp.empty())
        return Str::PublishNoFtp;
    pair = repository.GetKeyPairList().LoadAt(index);
    if (!pair)
        return Str::PublicKeyTempFailed;
    // acceptHostKey is false: publishing again never records an unknown host key without the user
    // being asked.
    target = {setting.ftp, setting.url, setting.user, setting.password, setting.anonymous != 0, false};
    return 0;
}
