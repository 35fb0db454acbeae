// encrypt, decrypt, inspect.
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>

#include "services/CryptOutcome.h"
#include "services/FileNames.h"
#include "services/PublicKeyFetch.h"
#include "services/Recipients.h"
#include "services/Repository.h"
#include "cli/Cli.h"
#include "cli/KeyPin.h"
#include "cli/OutputFile.h"
#include "cli/ProgressLine.h"
#include "crypto/ContainerData.h"
#include "crypto/EncryptedFile.h"
#include "crypto/FileCrypt.h"
#include "res/StringTable.h"
#include "util/FileUtil.h"

namespace {

// The public key named by --to, --url or --key, and the pin to make once it
// was used; nullptr after reporting why.
std::unique_ptr<CPublicKey> RecipientKey(const Args& args, CliContext& ctx, PendingPin& pending)
{
    int given = (args.Value("--to") ? 1 : 0) + (args.Value("--url") ? 1 : 0) + (args.Value("--key") ? 1 : 0);
    if (given != 1) {
        ctx.FailText(LoadString(Str::CliOneRecipient));
        return nullptr;
    }
    std::unique_ptr<CPublicKey> key;
    if (auto file = args.Value("--key")) {
        ctx.Report(ReadRecipientKey(*file, key));
        return key;
    }
    std::string url;
    if (auto to = args.Value("--to")) {
        CPelsundRepository* repository = ctx.Repository();
        if (!repository)
            return nullptr;
        CDestinationList& list = repository->GetDestinationList();
        const int index = FindDestination(list, *to);
        if (index < 0) {
            ctx.Fail(Str::CliNoDestination);
            return nullptr;
        }
        url = list.GetAt(index)->url;
    } else {
        url = *args.Value("--url");
    }
    if (ctx.Report(FetchRecipientKey(url, key)) != kExitOk)
        return nullptr;
    if (key && !AcceptRecipientKey(args, ctx, url, *key, pending))
        return nullptr;
    return key;
}

// A file of the output's name that appeared while the work ran is reported
// as one that was there at the start.
int CryptFailure(CliContext& ctx, const Outcome& failure)
{
    if (failure.error == EEXIST)
        return ctx.Fail(Str::CliOutputExists);
    return ctx.Report(failure);
}

int Encrypt(const Args& args, CliContext& ctx)
{
    const std::string& source = args.positional[0];
    if (!IsRegularFile(source))
        return ctx.Fail(Str::CliReadFailed);
    std::string out = args.Value("-o").value_or(FolderOf(source) + ProposeEncryptedName(source));
    if (int status = CheckOutputPath(ctx, out, args.Has("--force"), source))
        return status;
    PendingPin pending;
    auto key = RecipientKey(args, ctx, pending);
    if (!key)
        return kExitFailure;
    CCryptJob job;
    job.replaceExisting = args.Has("--force");
    CProgressLine line(ctx.err, WantProgressLine(args, ctx));
    line.Attach(job);
    line.StartFile(source);
    bool encrypted = EncryptFile(source, out, *key, &job);
    line.Finish();
    return encrypted ? SettlePendingPin(ctx, pending) : CryptFailure(ctx, EncryptionFailure(job));
}

// Answers the decryption's question for the output path from the command line.
class CliSavePath : public ISavePathAsker {
public:
    CliSavePath(const Args& args, CliContext& ctx, std::string container, CProgressLine& line)
        : m_args(args), m_ctx(ctx), m_container(std::move(container)), m_line(line)
    {
    }

    bool AskSavePath(const std::string& proposedName, std::string& outputPath) override
    {
        if (auto out = m_args.Value("-o")) {
            outputPath = *out;
        } else {
            // The sender chose this name: no dotfile, nothing for the terminal.
            std::string name = SafeOutputName(proposedName);
            if (name.empty()) {
                m_status = m_ctx.Fail(Str::CliNeedOutput);
                return false;
            }
            outputPath = JoinPath(m_args.Value("-d").value_or(""), name);
            m_named = outputPath;
        }
        m_status = CheckOutputPath(m_ctx, outputPath, m_args.Has("--force"), m_container);
        if (m_status != kExitOk)
            return false;
        // The data's work starts now; no message of ours can follow.
        m_line.StartFile(m_container);
        return true;
    }

    // The status of a refusal of ours, 0 when the path was given.
    int Status() const { return m_status; }
    // The path made from the stored name, "" with -o.
    const std::string& NamedPath() const { return m_named; }

private:
    const Args& m_args;
    CliContext& m_ctx;
    std::string m_container;
    CProgressLine& m_line;
    int m_status = kExitOk;
    std::string m_named;
};

int Decrypt(const Args& args, CliContext& ctx)
{
    if (args.Value("-o") && args.Value("-d"))
        return ctx.FailText(LoadString(Str::CliOutputOrFolder));
    CPelsundRepository* repository = ctx.Repository();
    if (!repository)
        return kExitFailure;
    const std::string& container = args.positional[0];
    CCryptJob job;
    job.replaceExisting = args.Has("--force");
    CProgressLine line(ctx.err, WantProgressLine(args, ctx));
    line.Attach(job);
    CliSavePath asker(args, ctx, container, line);
    bool decrypted = DecryptFile(container, asker, repository->GetKeyPairList(), &job);
    line.Finish();
    if (decrypted) {
        // The user did not choose the name: say where the file went.
        if (!asker.NamedPath().empty())
            ctx.out << Printable(asker.NamedPath()) << "\n";
        return kExitOk;
    }
    if (asker.Status() != kExitOk)
        return asker.Status();
    return CryptFailure(ctx, DecryptionFailure(job));
}

std::string TimeText(const CTimeRecord& t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u UTC", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.milliseconds);
    return text;
}

int Damaged(CliContext& ctx, const std::string& what, long long offset)
{
    return ctx.FailText(LoadString(Str::CliContainerDamaged) + ": " + what + " (offset " + std::to_string(offset) +
                        ")");
}

int Inspect(const Args& args, CliContext& ctx)
{
    CEncryptedFile file;
    if (!file.OpenForReading(args.positional[0]))
        return ctx.Fail(Str::CliReadFailed);
    CTimeRecord time;
    if (!file.ReadHeader(time))
        return Damaged(ctx, LoadString(Str::CliDamagedHeader), file.GetReadOffset());
    ctx.out << "IDENTIFIER=" << file.GetIdentifier() << "\n"
            << "NAME=" << Printable(file.GetSourceName()) << "\n"
            << "TIME=" << TimeText(time) << "\n";

    auto entry = std::make_unique<unsigned char[]>(CEncryptedFile::kMaxKeyEntry);
    std::string lengths;
    for (;;) {
        int length = file.ReadKeyEntry(entry.get());
        if (length == 0)
            break;
        if (length < 0)
            return Damaged(ctx, LoadString(Str::CliDamagedKeyBlock), file.GetReadOffset());
        lengths += (lengths.empty() ? "" : ",") + std::to_string(length);
    }
    ctx.out << "KEY_ENTRIES=" << lengths << "\n";

    const ContainerDataWalk walk = WalkContainerData(file);
    const std::string failedBlock = std::to_string(walk.blocks);
    if (walk.result == ContainerDataWalk::BadBlock)
        return Damaged(ctx, FormatString(Str::CliDamagedDataBlock, failedBlock), file.GetReadOffset());
    if (walk.result == ContainerDataWalk::BadRecord)
        return Damaged(ctx, FormatString(Str::CliDamagedRecord, failedBlock), file.GetReadOffset());
    const long long blocks = static_cast<long long>(walk.blocks);
    const long long records = static_cast<long long>(walk.records);
    const long long ciphertext = static_cast<long long>(walk.ciphertext);
    ctx.out << "DATA_BLOCKS=" << blocks << "\n"
            << "RECORDS=" << records << "\n"
            << "CIPHERTEXT=" << ciphertext << "\n";
    // Each chunk's padding is 1 to 16 bytes: only the last chunk is short.
    long long plainMax = records == 0 ? 0 : ciphertext - (records - 1) * 16 - 1;
    long long plainMin = records == 0 ? 0 : plainMax - 15;
    ctx.out << "PLAINTEXT=" << plainMin;
    if (plainMax != plainMin)
        ctx.out << ".." << plainMax;
    ctx.out << "\n";
    file.Close();
    return kExitOk;
}

}  // namespace

const std::vector<CommandSpec>& CryptCommands()
{
    static const std::vector<CommandSpec> commands = {
        {"", "encrypt",
         "(--to INDEX|NAME | --url URL | --key PUBLIC_KEY_FILE) SOURCE [-o OUT] [--force] [--accept-new-key] "
         "[--progress|--no-progress]",
         {"--to", "--url", "--key", "-o"}, {"--force", "--accept-new-key", "--progress", "--no-progress"}, 1, 1,
         Encrypt, {0}, {"--key", "-o"}},
        {"", "decrypt", "CONTAINER [-o OUT | -d DIR] [--force] [--progress|--no-progress]", {"-o", "-d"},
         {"--force", "--progress", "--no-progress"}, 1, 1, Decrypt, {0}, {"-o", "-d"}},
        {"", "inspect", "CONTAINER", {}, {}, 1, 1, Inspect, {0}},
    };
    return commands;
}
