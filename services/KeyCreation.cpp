#include "services/KeyCreation.h"

#include <cstdio>
#include <cstring>

#include "crypto/KeyGenerator.h"
#include "crypto/OsslPtr.h"
#include "config/KeyPairList.h"
#include "net/FtpUpload.h"
#include "net/HttpDownload.h"
#include "res/StringTable.h"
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
    if (input.ftpUrl.empty())
        return {50, 100, 100};
    if (input.url.empty())
        return {33, 66, 100};
    return {25, 50, 75};
}

KeyCreationResult Failure(int message, KeyCreationField focus = KeyCreationField::None)
{
    return {false, message, focus, {}};
}

}  // namespace

CKeyCreation::CKeyCreation(CKeyGenerator& generator, const CKeyPairList& keyPairs)
    : m_generator(generator), m_keyPairs(keyPairs)
{
}

std::string CKeyCreation::GetKeyFileName() const
{
    return m_created ? m_created->GetIdentifier() + ".key" : std::string();
}

KeyCreationResult CKeyCreation::Run(const KeyCreationInput& input)
{
    m_created = nullptr;
    if (input.name.empty())
        return Failure(Str::NameRequired, KeyCreationField::Name);
    std::string published;
    std::string downloaded;
    std::string keyFile;  // set once this run has written it
    KeyCreationResult result;
    result.ok = Create(input, result, published, downloaded, keyFile);
    if (!published.empty())
        DeleteFileForce(published);
    if (!downloaded.empty())
        DeleteFileForce(downloaded);
    if (!result.ok) {
        // A key file without an entry would never be listed; only the file
        // this run wrote goes (a file already there was refused, not ours).
        if (!keyFile.empty()) {
            DeleteFileForce(keyFile);
            UnmarkKeyFile(BaseName(keyFile));
        }
        return result;
    }
    m_created = m_generator.GetKeyPair();
    return result;
}

bool CKeyCreation::Create(const KeyCreationInput& input, KeyCreationResult& result,
                          std::string& published, std::string& downloaded, std::string& keyFile)
{
    m_stage = 0;
    m_percent = -1;
    SetPercent(0);
    const StageMarks marks = MarksFor(input);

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

    SetStage(Str::StageLocalKeyFile);
    const std::string& path = pair->GetKeyFilePath();
    // Announced first: a run killed from here on leaves a file the next run removes.
    if (path.empty() || !MarkKeyFile(BaseName(path))) {
        result = Failure(Str::KeyCreateFailed);
        return false;
    }
    if (!pair->SaveToFile(path)) {
        // A file already there was refused, not ours to delete.
        UnmarkKeyFile(BaseName(path));
        result = Failure(Str::KeyCreateFailed);
        return false;
    }
    keyFile = path;
    TestStopPoint("key-file");
    SetPercent(marks.afterKeyFile);

    if (!input.ftpUrl.empty()) {
        SetStage(Str::StageFtpSend);
        if (!pair->WriteToTempFile(published)) {
            result = Failure(Str::PublicKeyTempFailed);
            return false;
        }
        const std::string user = input.anonymous ? "anonymous" : input.user;
        std::string why;
        if (!FtpUpload(input.ftpUrl, user, input.password, published, why)) {
            result = Failure(Str::FtpUploadFailed);
            result.detail = why;
            return false;
        }
    }
    SetPercent(marks.afterUpload);

    if (!input.ftpUrl.empty() && !input.url.empty()) {
        SetStage(Str::StageHttpReceive);
        std::string why;
        if (!HttpDownload(input.url, downloaded, why)) {
            result = Failure(Str::HttpDownloadFailed);
            result.detail = why;
            return false;
        }
        if (!FilesEqual(downloaded, published)) {
            result = Failure(Str::UrlMayBeWrong);
            return false;
        }
    }

    SetStage(Str::StageKeyDone);
    SetPercent(100);
    result = KeyCreationResult{true, 0, KeyCreationField::None, {}};
    return true;
}

void CKeyCreation::SetStage(int stageText)
{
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
        if (countA != sizeof bufferA)
            return true;
    }
}
