// Encrypting several files, or a folder, for one or more destinations in one
// go: every key is downloaded and accepted first, then the files are
// encrypted in one task with one progress dialog, and a summary says what was
// written and what was not. One file for one destination keeps its save dialog.
#include <QApplication>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <memory>

#include "app/DoneNotice.h"
#include "app/PelsundDlg.h"
#include "res/StringTable.h"
#include "services/BatchPlan.h"
#include "services/CryptOutcome.h"
#include "services/EncryptRun.h"
#include "services/FileNames.h"
#include "services/FolderArchive.h"
#include "services/LongTask.h"
#include "services/OutputRules.h"
#include "services/Repository.h"
#include "ui/DestinationChooser.h"
#include "ui/DialogSupport.h"
#include "ui/FileDialogFolder.h"
#include "ui/Prompter.h"
#include "ui/TaskProgressDlg.h"
#include "util/FileUtil.h"

namespace {

// Copies of the entries at rows: what the user chose, kept while the list
// may be read again.
std::vector<CDestination> DestinationsAt(const CDestinationList& list, const std::vector<int>& rows)
{
    std::vector<CDestination> destinations;
    for (int row : rows)
        if (const CDestination* entry = list.GetAt(row))
            destinations.emplace_back(entry->name, entry->url);
    return destinations;
}

// "東京支店, Bob" or, for many, "東京支店, Bob ほか 3 件".
std::string NamesOf(const std::vector<CDestination>& destinations)
{
    std::string names;
    const size_t shown = destinations.size() > 3 ? 2 : destinations.size();
    for (size_t i = 0; i < shown; ++i)
        names += (i ? ", " : "") + destinations[i].name;
    if (shown < destinations.size())
        return FormatStrings(Str::DestinationNames, {names, std::to_string(destinations.size() - shown)});
    return names;
}

// The lines of a failure's description, under its file in the summary.
std::string Indented(const std::string& text)
{
    std::string out = "    ";
    for (char c : text) {
        out += c;
        if (c == '\n')
            out += "    ";
    }
    return out;
}

}  // namespace

std::vector<CDestination> CPelsundDlg::ChosenDestinations() const
{
    CDestinationList* list = Destinations();
    return list ? DestinationsAt(*list, m_list->SelectedLines()) : std::vector<CDestination>{};
}

void CPelsundDlg::OnEncrypt()
{
    const std::vector<CDestination> destinations = ChosenDestinations();
    if (!m_busy && !destinations.empty())
        EncryptFor(destinations, {}, false);
}

void CPelsundDlg::OnEncryptFolderCommand()
{
    if (m_busy)
        return;
    // Nothing chosen in the list: the chooser asks first, so that the folder
    // dialog can name the destinations.
    std::vector<CDestination> destinations = ChosenDestinations();
    if (destinations.empty())
        destinations = AskDestinations(1);
    EncryptFor(destinations, {}, true);
}

void CPelsundDlg::EncryptFor(const std::vector<CDestination>& destinations, std::vector<std::string> sources,
                             bool askFolder)
{
    CPelsundRepository* repository = GetRepository();
    if (m_busy || destinations.empty() || !repository)
        return;
    CBusyScope busy(m_busy);

    // Each key once, before any file: the downloaded files are gone before
    // any dialog opens, and a key is pinned only once a file was encrypted with it.
    std::vector<ReadyDestination> ready;
    for (const CDestination& destination : destinations) {
        ReadyDestination one{destination, nullptr, {}};
        std::unique_ptr<CPublicKey> key = DownloadDestinationKey(destination.url);
        if (!key)
            continue;
        if (!AcceptDestinationKey(*repository, destination.name, destination.url, *key, one.check))
            continue;
        one.key = std::move(key);
        ready.push_back(std::move(one));
    }
    if (ready.empty())
        return;
    std::vector<CDestination> accepted;
    for (const ReadyDestination& one : ready)
        accepted.push_back(one.destination);

    if (sources.empty()) {
        FileDialogSpec open;
        QStringList chosen;
        if (askFolder) {
            open.folders = true;
            open.title = ToQt(FormatString(Str::EncryptFolderTitle, NamesOf(accepted)));
            QString folder;
            if (!ChooseFile(this, open, folder))
                return;
            chosen = QStringList{folder};
        } else {
            open.title = ToQt(FormatString(Str::EncryptOpenTitle, NamesOf(accepted)));
            if (!ChooseFiles(this, open, chosen))
                return;
        }
        for (const QString& path : chosen)
            sources.push_back(LocalPath(path));
    }

    if (sources.size() == 1 && ready.size() == 1) {
        EncryptOne(ready[0], sources[0]);
        return;
    }

    // Several containers: they go into a folder the user picks, each
    // destination's into a subfolder of its name.
    FileDialogSpec where;
    where.folders = true;
    where.title = ToQt(LoadString(Str::EncryptOutputFolderTitle));
    where.folder = DisplayPath(FolderOf(sources[0]));
    QString outputFolder;
    if (!ChooseFile(this, where, outputFolder))
        return;

    std::vector<std::string> folderNames;
    for (const ReadyDestination& one : ready)
        folderNames.push_back(one.destination.name);
    CEncryptRun run(sources, folderNames, LocalPath(outputFolder), false);
    const std::vector<BatchJob>& jobs = run.Jobs();
    std::vector<std::string> why(jobs.size());
    const std::string unreadable = LoadString(Str::CliReadFailed);
    for (size_t s : run.DropUnreadableSources())
        for (size_t j = 0; j < jobs.size(); ++j)
            if (jobs[j].source == s)
                why[j] = unreadable;

    // Replacing asks once for all of them; No keeps them and writes the others.
    const std::vector<size_t> existing = run.ExistingOutputs();
    if (!existing.empty()) {
        std::string list;
        for (size_t j : existing)
            list += jobs[j].output + "\n";
        const MsgResult answer =
            Prompter().ShowMessage(this, ToQt(FormatString(Str::ReplaceExistingQuestion, std::to_string(existing.size()))),
                                   MsgIcon::Question, MsgButtons::YesNoDefaultNo, ToQt(list));
        if (answer == MsgResult::Yes) {
            run.SetReplaceExisting(true);
        } else {
            for (size_t j : existing) {
                run.Fail(j);
                why[j] = LoadString(Str::SummarySkippedExisting);
            }
        }
    }
    for (const auto& [j, refusal] : run.CheckOutputs())
        why[j] = LoadString(refusal.message) + (refusal.cause.empty() ? "" : ": " + refusal.cause);

    RunEncryption(run, ready, why);
}

void CPelsundDlg::RunEncryption(CEncryptRun& run, std::vector<ReadyDestination>& ready, std::vector<std::string>& why)
{
    CPelsundRepository* repository = GetRepository();
    const std::vector<BatchJob>& jobs = run.Jobs();
    const std::vector<std::string>& sources = run.Sources();
    std::vector<uint64_t> bytes(jobs.size(), 0);
    uint64_t total = 0;
    for (size_t j = 0; j < jobs.size(); ++j) {
        if (!run.Pending(j))
            continue;
        bytes[j] = SourceBytes(sources[jobs[j].source]);
        total += bytes[j];
    }
    const size_t due = run.Due();
    bool stopped = false;

    // The window waits for the work: what it reads stays here meanwhile.
    auto work = [&](CTaskState& state) -> bool {
        size_t step = 0;
        uint64_t base = 0;
        state.ReportProgress(0, total);
        for (size_t j = 0; j < jobs.size(); ++j) {
            if (!run.Pending(j))
                continue;
            if (state.CancelRequested()) {
                stopped = true;
                break;
            }
            const std::string& source = sources[jobs[j].source];
            state.SetStep(++step, due, source);
            CCryptJob job;
            const uint64_t planned = bytes[j];
            // A folder's archive is a little larger than its files: its share is scaled.
            job.progress = [&state, base, planned, total](uint64_t done, uint64_t all) {
                const uint64_t share =
                    all == 0 ? 0 : static_cast<uint64_t>(static_cast<long double>(planned) * std::min(done, all) / all);
                // Through the task's own job: its report is what the progress shows.
                state.Job().progress(std::min(base + share, total), total);
            };
            job.cancelled = [&state] { return state.CancelRequested(); };
            const Outcome outcome = run.Encrypt(j, *ready[jobs[j].destination].key, job);
            base += planned;
            if (job.wasCancelled) {
                stopped = true;
                why[j] = LoadString(Str::SummaryNotStarted);
                break;
            }
            if (outcome.Ok())
                continue;
            // A refusal of the run's own has no job behind it.
            if (job.failureKind != CryptFailureKind::Unknown || !job.cause.empty()) {
                const CryptFailureReport report = DescribeEncryptionFailure(source, job);
                why[j] = report.text + (report.detail.empty() ? "" : "\n" + report.detail);
            } else {
                why[j] = LoadString(outcome.message) + (outcome.cause.empty() ? "" : ": " + outcome.cause);
            }
        }
        return true;
    };
    CLongTask task(TaskKind::Encrypt, sources.empty() ? std::string() : sources[0], work);
    task.SetExpectedTotal(total);
    RunLongTask(this, task);
    for (size_t j = 0; j < jobs.size(); ++j) {
        if (run.Pending(j)) {
            run.Fail(j);
            why[j] = LoadString(Str::SummaryNotStarted);
        }
    }
    run.Finish();

    // Each destination's new key is pinned once a container holds a file for it.
    for (size_t d = 0; d < ready.size(); ++d) {
        bool used = false;
        for (size_t j = 0; j < jobs.size(); ++j)
            used = used || (jobs[j].destination == d && run.StateOf(j) == CEncryptRun::State::Written);
        if (used && repository)
            SettleDestinationKey(*repository, ready[d].destination.url, ready[d].check);
    }
    ShowRunSummary(run, why, stopped, task.Duration());
}

void CPelsundDlg::ShowRunSummary(const CEncryptRun& run, const std::vector<std::string>& why, bool cancelled,
                                 std::chrono::milliseconds took)
{
    const std::vector<BatchJob>& jobs = run.Jobs();
    const std::string all = std::to_string(jobs.size());
    const std::string written = std::to_string(run.WrittenCount());
    std::string text;
    MsgIcon icon = MsgIcon::Exclamation;
    if (cancelled) {
        text = FormatStrings(Str::RunSummaryCancelled, {all, written});
    } else if (run.Tally() == CEncryptRun::Result::AllWritten) {
        text = FormatString(Str::RunSummaryAll, written);
        icon = MsgIcon::Information;
    } else if (run.Tally() == CEncryptRun::Result::SomeWritten) {
        text = FormatStrings(Str::RunSummarySome, {all, written});
    } else {
        text = LoadString(Str::RunSummaryNone);
        icon = MsgIcon::Error;
    }
    std::string detail;
    if (run.WrittenCount() > 0) {
        detail += LoadString(Str::SummaryWritten) + "\n";
        for (size_t j = 0; j < jobs.size(); ++j) {
            if (run.StateOf(j) != CEncryptRun::State::Written)
                continue;
            detail += "  " + jobs[j].output + "\n";
            if (jobs[j].renamed)
                detail += "    " + FormatString(Str::SummaryRenamed, BaseName(run.Sources()[jobs[j].source])) + "\n";
            if (!run.Skipped(j).empty()) {
                detail += "    " + FormatString(Str::SkippedLinks, BaseName(run.Sources()[jobs[j].source])) + "\n";
                for (const std::string& entry : run.Skipped(j))
                    detail += "      " + entry + "\n";
            }
        }
    }
    if (run.FailedCount() > 0) {
        detail += (detail.empty() ? "" : "\n") + LoadString(Str::SummaryNotWritten) + "\n";
        for (size_t j = 0; j < jobs.size(); ++j) {
            if (run.StateOf(j) != CEncryptRun::State::Failed)
                continue;
            detail += "  " + jobs[j].output + "\n" + Indented(why[j]) + "\n";
        }
    }
    // Before the box takes the focus: was the user here when the run ended?
    const bool active = QApplication::activeWindow() != nullptr;
    if (run.WrittenCount() > 0 && ShouldNotify(took, active))
        NotifyDesktop(ToQt(LoadString(Str::NotifyEncrypted)), ToQt(text));
    Prompter().ShowMessage(this, ToQt(text), icon, MsgButtons::Ok, ToQt(detail));
}

void CPelsundDlg::EncryptGiven(const std::vector<std::string>& sources)
{
    if (m_busy || sources.empty())
        return;
    const std::vector<CDestination> destinations = AskDestinations(static_cast<int>(sources.size()));
    EncryptFor(destinations, sources, false);
}

std::vector<CDestination> CPelsundDlg::AskDestinations(int fileCount)
{
    CDestinationList* list = Destinations();
    if (!list)
        return {};
    // A destination added meanwhile by another process is offered too.
    list->Refresh();
    if (list->GetCount() == 0) {
        Prompter().ShowMessage(this, ToQt(LoadString(Str::NoDestinationToChoose)), MsgIcon::Exclamation,
                               MsgButtons::Ok);
        return {};
    }
    std::vector<std::string> names;
    for (int row = 0; row < list->GetCount(); ++row)
        names.push_back(list->GetAt(row)->name);
    std::vector<int> chosen;
    if (!ChooseDestinations(this, names, fileCount, chosen))
        return {};
    return DestinationsAt(*list, chosen);
}
