// encrypt, decrypt, inspect.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "services/BatchPlan.h"
#include "services/EncryptRun.h"
#include "services/CryptOutcome.h"
#include "services/ArchiveExtract.h"
#include "services/FileNames.h"
#include "services/FolderArchive.h"
#include "services/OutputRules.h"
#include "services/PublicKeyFetch.h"
#include "services/Recipients.h"
#include "services/Repository.h"
#include "cli/Cli.h"
#include "cli/KeyPin.h"
#include "cli/OutputFile.h"
#include "cli/Passphrase.h"
#include "cli/ProgressLine.h"
#include "crypto/ContainerData.h"
#include "crypto/EncryptedFile.h"
#include "crypto/FileCrypt.h"
#include "res/StringTable.h"
#include "util/FileUtil.h"
#include "util/TempFiles.h"

namespace {

// Runs report so that its messages name what the failure is about:
// "varnholt-cli: what: message". Without what, as they are.
template <class Report>
int About(CliContext& ctx, const std::string& what, Report report)
{
    if (what.empty())
        return report(ctx);
    std::ostringstream messages;
    CliContext named{ctx.in, ctx.out, messages};
    const int status = report(named);
    std::string text = messages.str();
    const std::string head = "varnholt-cli: ";
    if (text.rfind(head, 0) == 0)
        text.insert(head.size(), Printable(what) + ": ");
    ctx.err << text;
    return status;
}

// A file of the output's name that appeared while the work ran is reported
// as one that was there at the start.
int CryptFailure(CliContext& ctx, const Outcome& failure)
{
    if (failure.error == EEXIST)
        return ctx.Fail(Str::CliOutputExists);
    return ctx.Report(failure);
}

// True after reporting that path is a file this run has written already.
bool WrittenInRun(CliContext& ctx, const std::vector<std::string>& written, const std::string& path)
{
    for (const std::string& earlier : written) {
        if (earlier == path || SameFile(earlier, path)) {
            ctx.Fail(Str::CliWrittenInRun);
            return true;
        }
    }
    return false;
}

// The exit status of a run over several files.
int RunStatus(CliContext& ctx, size_t jobs, size_t written, size_t failed)
{
    if (failed == 0)
        return kExitOk;
    if (jobs > 1)
        ctx.FailText(FormatStrings(Str::CliSomeFailed, {std::to_string(failed), std::to_string(jobs)}));
    return written == 0 || jobs == 1 ? kExitFailure : kExitPartly;
}

// A destination of an encryption as the command line named it.
struct Recipient {
    std::string option;  // --to, --url or --key
    std::string value;
    std::string url;     // where the key is downloaded from; "" for --key
    std::string folderName;
    std::unique_ptr<CPublicKey> key;
    PendingPin pending;
};

// The destinations in the order given; false after reporting one that
// does not exist or that none was given.
bool NamedRecipients(const Args& args, CliContext& ctx, std::vector<Recipient>& recipients)
{
    size_t named = 0;
    for (const auto& given : args.given)
        named += given.first == "--to" || given.first == "--url" || given.first == "--key";
    for (const auto& [option, value] : args.given) {
        Recipient recipient{option, value, {}, {}, nullptr, {}};
        if (option == "--to") {
            CPelsundRepository* repository = ctx.Repository();
            if (!repository)
                return false;
            CDestinationList& list = repository->GetDestinationList();
            const int index = FindDestination(list, value);
            if (index < 0) {
                About(ctx, named > 1 ? value : "", [](CliContext& c) { return c.Fail(Str::CliNoDestination); });
                return false;
            }
            recipient.url = list.GetAt(index)->url;
            recipient.folderName = list.GetAt(index)->name;
        } else if (option == "--url") {
            recipient.url = value;
            recipient.folderName = UrlFolderName(value);
        } else if (option == "--key") {
            recipient.folderName = KeyFileFolderName(value);
        } else {
            continue;
        }
        recipients.push_back(std::move(recipient));
    }
    if (recipients.empty()) {
        ctx.FailText(LoadString(Str::CliOneRecipient));
        return false;
    }
    return true;
}

// Reads or downloads the recipient's key and checks a downloaded one
// against its pin; false after reporting why it cannot be used.
bool TakeRecipientKey(const Args& args, CliContext& ctx, Recipient& recipient)
{
    if (recipient.option == "--key") {
        ctx.Report(ReadRecipientKey(recipient.value, recipient.key));
        return recipient.key != nullptr;
    }
    if (ctx.Report(FetchRecipientKey(recipient.url, recipient.key)) != kExitOk)
        return false;
    if (recipient.key && !AcceptRecipientKey(args, ctx, recipient.url, *recipient.key, recipient.pending))
        recipient.key.reset();
    return recipient.key != nullptr;
}

// Each source for each destination, in the steps of an encryption run; a
// failure stops only what it concerns.
int Encrypt(const Args& args, CliContext& ctx)
{
    const auto out = args.Value("-o");
    const auto folder = args.Value("-d");
    if (out && folder)
        return ctx.FailText(LoadString(Str::CliOutputOrFolder));
    std::vector<Recipient> recipients;
    if (!NamedRecipients(args, ctx, recipients))
        return kExitFailure;
    if (out && (args.positional.size() > 1 || recipients.size() > 1))
        return ctx.FailText(LoadString(Str::CliOneOutputOnly));
    if (folder && !IsDirectory(*folder))
        return ctx.FailText(FormatString(Str::CliNoSuchFolder, Printable(*folder)));

    std::vector<std::string> folderNames;
    for (const Recipient& recipient : recipients)
        folderNames.push_back(recipient.folderName);
    CEncryptRun run(args.positional, folderNames, folder.value_or(""), args.Has("--force"));
    const std::vector<std::string>& sources = run.Sources();
    const std::vector<BatchJob>& jobs = run.Jobs();
    if (out)
        run.SetOutput(0, *out);
    const bool several = jobs.size() > 1;

    for (size_t s : run.DropUnreadableSources())
        About(ctx, several ? sources[s] : "", [](CliContext& named) { return named.Fail(Str::CliReadFailed); });
    std::vector<std::pair<size_t, Outcome>> refused = run.CheckOutputs();
    auto nextRefused = refused.begin();
    for (size_t j = 0; j < jobs.size(); ++j) {
        if (nextRefused != refused.end() && nextRefused->first == j) {
            About(ctx, several ? jobs[j].output : "", [&](CliContext& named) { return named.Report(nextRefused->second); });
            ++nextRefused;
        } else if (run.Pending(j) && jobs[j].renamed) {
            ctx.err << "varnholt-cli: "
                    << FormatStrings(Str::CliRenamedInRun, {Printable(sources[jobs[j].source]), Printable(jobs[j].output)})
                    << "\n";
        }
    }

    for (size_t d = 0; d < recipients.size(); ++d) {
        if (!run.Needs(d))
            continue;
        Recipient& recipient = recipients[d];
        const bool usable = About(ctx, recipients.size() > 1 ? recipient.value : "", [&](CliContext& named) -> int {
            return TakeRecipientKey(args, named, recipient) ? kExitOk : kExitFailure;
        }) == kExitOk;
        if (!usable)
            run.DropDestination(d);
    }

    bool pinFailed = false;
    // Where each file went, unless the user named it, once it is on disk:
    // with many files they go to disk in groups (a flush each would cost
    // more than a small file's encryption).
    run.SetGroupCommit(several);
    auto written = [&](size_t j) {
        if (!out)
            ctx.out << Printable(jobs[j].output) << "\n" << std::flush;
        Recipient& recipient = recipients[jobs[j].destination];
        if (run.FirstOfDestination(j) && !recipient.pending.url.empty()) {
            pinFailed = About(ctx, recipients.size() > 1 ? recipient.value : "", [&](CliContext& named) -> int {
                return SettlePendingPin(named, recipient.pending);
            }) != kExitOk || pinFailed;
            recipient.pending = {};
        }
    };
    auto report = [&](const std::vector<std::pair<size_t, Outcome>>& landed) {
        for (const auto& one : landed) {
            // Named, not bound: a structured binding cannot go into the lambda below.
            const size_t j = one.first;
            const Outcome& committed = one.second;
            if (committed.Ok())
                written(j);
            else
                About(ctx, jobs[j].output, [&](CliContext& named) { return CryptFailure(named, committed); });
        }
    };
    const size_t due = run.Due();
    size_t begun = 0;
    for (size_t j = 0; j < jobs.size(); ++j) {
        if (!run.Pending(j))
            continue;
        ++begun;
        const std::string& source = sources[jobs[j].source];
        Recipient& recipient = recipients[jobs[j].destination];
        const int status = About(ctx, several ? source : "", [&](CliContext& named) -> int {
            CCryptJob job;
            CProgressLine line(ctx.err, WantProgressLine(args, ctx));
            line.SetCount(begun, due);
            line.Attach(job);
            line.StartFile(source);
            const Outcome encrypted = run.Encrypt(j, *recipient.key, job);
            line.Finish();
            return encrypted.Ok() ? kExitOk : CryptFailure(named, encrypted);
        });
        if (status == kExitOk && !run.Skipped(j).empty()) {
            std::string left;
            for (const std::string& entry : run.Skipped(j))
                left += "\n  " + Printable(entry);
            ctx.err << "varnholt-cli: " << FormatString(Str::SkippedLinks, Printable(source)) << left << "\n";
        }
        if (status == kExitOk && run.StateOf(j) == CEncryptRun::State::Written)
            written(j);
        // The group before is told once it is on disk; this one goes meanwhile.
        if (run.CommitDue()) {
            report(run.FinishCommit());
            run.StartCommit();
        }
    }
    report(run.FinishCommit());
    report(run.CommitStaged());
    run.Finish();
    if (pinFailed && run.FailedCount() == 0)
        return jobs.size() == 1 ? kExitFailure : kExitPartly;
    return RunStatus(ctx, jobs.size(), run.WrittenCount(), run.FailedCount());
}

// Answers the decryption's question for the output path from the command line.
class CliSavePath : public ISavePathAsker {
public:
    CliSavePath(const Args& args, CliContext& ctx, std::string container, CProgressLine& line,
                const std::vector<std::string>& written, CPassphraseSource& passphrases)
        : m_args(args), m_ctx(ctx), m_container(std::move(container)), m_line(line), m_written(written),
          m_passphrases(passphrases)
    {
    }

    bool UnlockKeyPair(CKeyPair& pair) override { return m_passphrases.Unlock(pair); }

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
        // Two containers of one run that stored the same name: the first one's file stays.
        if (WrittenInRun(m_ctx, m_written, outputPath)) {
            m_status = kExitFailure;
            return false;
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
    // The path written to, either way.
    const std::string& OutputPath() const { return m_named.empty() ? *m_output : m_named; }

private:
    const Args& m_args;
    CliContext& m_ctx;
    std::string m_container;
    CProgressLine& m_line;
    const std::vector<std::string>& m_written;
    CPassphraseSource& m_passphrases;
    int m_status = kExitOk;
    std::string m_named;
    std::optional<std::string> m_output = m_args.Value("-o");
};

// A decrypted ZIP archive (a folder sent as one container) goes into a new
// folder beside it; the archive itself stays. Other files are left alone.
int ExtractIfArchive(CliContext& ctx, const std::string& output)
{
    if (!IsFolderArchiveName(output))
        return kExitOk;
    std::string folder;
    const Outcome extracted = ExtractArchive(output, "", folder);
    if (!extracted.Ok()) {
        std::string text = FormatString(extracted.message, Printable(output));
        if (!extracted.cause.empty())
            text += ": " + extracted.cause;
        return ctx.FailText(text);
    }
    ctx.out << Printable(folder) << "\n" << std::flush;
    return kExitOk;
}

int Decrypt(const Args& args, CliContext& ctx)
{
    const std::vector<std::string>& containers = args.positional;
    if (args.Value("-o") && args.Value("-d"))
        return ctx.FailText(LoadString(Str::CliOutputOrFolder));
    if (args.Value("-o") && containers.size() > 1)
        return ctx.FailText(LoadString(Str::CliOneOutputOnly));
    CPassphraseSource passphrases(args, ctx);
    if (!passphrases.Valid())
        return kExitUsage;
    CPelsundRepository* repository = ctx.Repository();
    if (!repository)
        return kExitFailure;
    const bool several = containers.size() > 1;
    std::vector<std::string> written;
    size_t failed = 0;
    for (size_t c = 0; c < containers.size(); ++c) {
        const std::string& container = containers[c];
        std::string output;
        const int status = About(ctx, several ? container : "", [&](CliContext& named) -> int {
            CCryptJob job;
            job.replaceExisting = args.Has("--force");
            CProgressLine line(ctx.err, WantProgressLine(args, ctx));
            line.SetCount(c + 1, containers.size());
            line.Attach(job);
            CliSavePath asker(args, named, container, line, written, passphrases);
            const bool decrypted = DecryptFile(container, asker, repository->GetKeyPairList(), &job);
            line.Finish();
            if (decrypted) {
                output = asker.OutputPath();
                // The user did not choose the name: say where the file went.
                if (!asker.NamedPath().empty())
                    ctx.out << Printable(asker.NamedPath()) << "\n" << std::flush;
                return args.Has("--extract") ? ExtractIfArchive(named, output) : kExitOk;
            }
            if (asker.Status() != kExitOk)
                return asker.Status();
            return CryptFailure(named, DecryptionFailure(job));
        });
        if (status == kExitOk)
            written.push_back(output);
        else
            ++failed;
    }
    return RunStatus(ctx, containers.size(), written.size(), failed);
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
         "(--to INDEX|NAME | --url URL | --key PUBLIC_KEY_FILE)... SOURCE... [-o OUT | -d DIR] [--force] "
         "[--accept-new-key] [--progress|--no-progress]",
         {"--to", "--url", "--key", "-o", "-d"}, {"--force", "--accept-new-key", "--progress", "--no-progress"}, 1,
         SIZE_MAX, Encrypt, {}, {"--key", "-o", "-d"}, true},
        {"", "decrypt",
         "CONTAINER... [-o OUT | -d DIR] [--force] [--extract] [--progress|--no-progress] [--passphrase-fd N]",
         {"-o", "-d", "--passphrase-fd"}, {"--force", "--extract", "--progress", "--no-progress"}, 1, SIZE_MAX, Decrypt, {}, {"-o", "-d"},
         true},
        {"", "inspect", "CONTAINER", {}, {}, 1, 1, Inspect, {0}},
    };
    return commands;
}
