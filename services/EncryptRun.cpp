/*
 * Carries out one encryption run of several sources for several destinations. The constructor
 * plans one job per source and destination. The caller can drop unusable sources and outputs, then
 * calls Encrypt job by job, in order, with each destination's key. A job is Pending until it ends
 * as Failed, Written or, with group commit, Staged in a CCommitGroup that CommitStaged or a
 * background Flight writes in batches. With group commit, small files are also encrypted ahead on
 * worker lanes. Finish stops lane work, settles a flight and removes empty subfolders the run
 * made.
 */
#include "services/EncryptRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "services/CryptOutcome.h"
#include "services/FolderArchive.h"
#include "services/OutputRules.h"
#include "res/StringTable.h"
#include "util/FileUtil.h"

namespace {

std::vector<std::string> WithoutTrailingSlash(std::vector<std::string> sources)
{
    // Trailing slashes are removed, so FolderOf and the planned names see "photos/" as "photos"; a
    // lone "/" is kept.
    for (std::string& source : sources)
        while (source.size() > 1 && source.back() == '/')
            source.pop_back();
    return sources;
}

// An output by its folder's identity and its name: the same file however the
// path spells it, known before the file is there (a staged one has no name
// yet), and one stat per file where comparing with each earlier output
// would cost a run of many files a stat per pair. "" for a folder not there
// (no output of this run is in it).
std::string OutputIdentity(const std::string& output)
{
    const std::string folder = FolderOf(output);
    struct stat st {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0)
        return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + output.substr(folder.size());
}

}  // namespace

CEncryptRun::CEncryptRun(std::vector<std::string> sources, const std::vector<std::string>& destinationFolders,
                         const std::string& folder, bool replaceExisting)
    : m_sources(WithoutTrailingSlash(std::move(sources))),
      m_jobs(PlanEncryption(m_sources, destinationFolders, folder)),
      m_states(m_jobs.size(), State::Pending),
      m_skipped(m_jobs.size()),
      m_destinations(destinationFolders.size()),
      m_replace(replaceExisting)
{
}

CEncryptRun::~CEncryptRun()
{
    // Lane work is stopped and waited for, and any flight is joined, before the members those
    // threads use are destroyed.
    DropAhead(0, m_jobs.size());
    FinishCommit();
}

void CEncryptRun::Fail(size_t job)
{
    DropAhead(job, job + 1);
    if (m_states[job] == State::Pending)
        m_states[job] = State::Failed;
}

std::vector<size_t> CEncryptRun::DropUnreadableSources()
{
    std::vector<size_t> dropped;
    for (size_t s = 0; s < m_sources.size(); ++s) {
        // A source that is neither a regular file nor a folder, missing ones included, fails every
        // job it has, one per destination.
        if (IsRegularFile(m_sources[s]) || IsDirectory(m_sources[s]))
            continue;
        dropped.push_back(s);
        for (size_t j = 0; j < m_jobs.size(); ++j)
            if (m_jobs[j].source == s)
                Fail(j);
    }
    return dropped;
}

std::vector<std::pair<size_t, Outcome>> CEncryptRun::CheckOutputs()
{
    std::vector<std::pair<size_t, Outcome>> refused;
    for (size_t j = 0; j < m_jobs.size(); ++j) {
        if (!Pending(j))
            continue;
        // Not over its own source (the only plain copy), nor over a file of ours.
        const Outcome check = CheckOutput(m_jobs[j].output, m_replace, m_sources[m_jobs[j].source]);
        if (!check.Ok()) {
            Fail(j);
            refused.emplace_back(j, check);
        }
    }
    return refused;
}

std::vector<size_t> CEncryptRun::ExistingOutputs() const
{
    std::vector<size_t> existing;
    for (size_t j = 0; j < m_jobs.size(); ++j)
        if (Pending(j) && PathExists(m_jobs[j].output))
            existing.push_back(j);
    return existing;
}

bool CEncryptRun::Needs(size_t destination) const
{
    for (size_t j = 0; j < m_jobs.size(); ++j)
        if (Pending(j) && m_jobs[j].destination == destination)
            return true;
    return false;
}

void CEncryptRun::DropDestination(size_t destination)
{
    for (size_t j = 0; j < m_jobs.size(); ++j)
        if (m_jobs[j].destination == destination)
            Fail(j);
}

size_t CEncryptRun::Due() const
{
    return static_cast<size_t>(std::count(m_states.begin(), m_states.end(), State::Pending));
}

// One job encrypted on a lane. key is a twin of the destination's key, and group stages the
// container until Await hands it to the run's group. done and total carry progress from the lane
// to Await, and stop is what the job's cancelled returns.
struct CEncryptRun::Ahead {
    size_t index = 0;
    std::string identity;
    std::unique_ptr<CPublicKey> key;
    CCryptJob job;
    CCommitGroup group;
    CWorkerPool::Round round = 0;
    bool encrypted = false;  // set with finished, under the run's lane mutex
    bool finished = false;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> done{0};
    std::atomic<uint64_t> total{0};
};

Outcome CEncryptRun::Prepare(size_t index, std::string& identity)
{
    const std::string& output = m_jobs[index].output;
    // Two sources of one run that came to the same output: the first one's container stays.
    identity = OutputIdentity(output);
    // An empty identity, from a folder that is not there yet, skips this check, since no output of
    // the run can be in that folder.
    if (!identity.empty() && (m_written.count(identity) != 0 || m_flying.count(identity) != 0))
        return Outcome::Fail(Str::CliWrittenInRun);
    // Each destination's subfolder, made when its first container is due.
    const std::string subfolder = FolderOf(output);
    // With several destinations the subfolder is made on demand, and the mode adds execute bits so
    // it can be entered. EEXIST here means something that is not a folder holds the name, so
    // ENOTDIR is reported instead.
    if (m_destinations > 1 && !ResolvesToFolder(subfolder)) {
        if (::mkdir(subfolder.c_str(), kSharedFileMode | 0111) != 0) {
            FileFailure failure;
            const int error = errno == EEXIST ? ENOTDIR : errno;
            failure.Set(error, subfolder);
            return Outcome::Fail(Str::CliWriteFailed, failure.Text(), error);
        }
        m_madeFolders.push_back(subfolder);
        // The folder did not exist when the identity was first taken, so the identity is taken
        // again now that it does.
        identity = OutputIdentity(output);
    }
    return {};
}

Outcome CEncryptRun::Record(size_t index, Outcome outcome, const std::string& identity)
{
    if (!outcome.Ok()) {
        m_states[index] = State::Failed;
        return outcome;
    }
    // The identity is recorded as soon as encryption succeeds, staged or not, so a later job for
    // the same file is refused.
    m_written.insert(identity);
    if (!m_group) {
        m_states[index] = State::Written;
        return outcome;
    }
    // The first staged container starts the clock that CommitDue measures its wait from.
    if (m_staged.empty())
        m_firstStaged = std::chrono::steady_clock::now();
    m_staged.push_back(index);
    m_states[index] = State::Staged;
    return outcome;
}

Outcome CEncryptRun::Encrypt(size_t index, CPublicKey& key, CCryptJob& job)
{
    const size_t destination = m_jobs[index].destination;
    // The key is kept as a raw pointer for LaunchAhead to twin, so it must stay alive while later
    // jobs of its destination may still be launched.
    if (m_keys.size() <= destination)
        m_keys.resize(destination + 1, nullptr);
    m_keys[destination] = &key;
    // Files encrypted ahead that the caller passed over are not wanted.
    DropAhead(0, index);
    if (TakesLane(index)) {
        // Cancelled before its turn: neither this file nor those ahead of it are written.
        if (job.cancelled && job.cancelled()) {
            DropAhead(0, m_jobs.size());
            job.wasCancelled = true;
            return Record(index, EncryptionFailure(job), {});
        }
        Ahead* ahead = nullptr;
        // After the drop, any front entry has an index of at least this one; when it is this job,
        // its lane is already at work.
        if (!m_ahead.empty() && m_ahead.front().index == index) {
            ahead = &m_ahead.front();
        } else {
            std::string identity;
            const Outcome ready = Prepare(index, identity);
            if (!ready.Ok())
                return Record(index, ready, identity);
            ahead = Launch(index, identity);
        }
        // Later files are launched before the wait, so lanes work on them while this one finishes.
        LaunchAhead(index);
        return Await(*ahead, job);
    }

    const std::string& source = m_sources[m_jobs[index].source];
    std::string identity;
    Outcome outcome = Prepare(index, identity);
    if (outcome.Ok()) {
        // Files too large for a lane, folders, and runs without group commit are encrypted here on
        // the calling thread. With group commit, the result is staged in the run's group.
        job.replaceExisting = m_replace;
        job.commitGroup = m_group ? &m_commitGroup : nullptr;
        const std::string& output = m_jobs[index].output;
        const bool encrypted = IsDirectory(source) ? EncryptFolder(source, output, key, &job, &m_skipped[index])
                                                   : EncryptFile(source, output, key, &job);
        if (!encrypted)
            outcome = EncryptionFailure(job);
    }
    return Record(index, outcome, identity);
}

bool CEncryptRun::TakesLane(size_t index) const
{
    // Larger files keep every core busy on their own; a lane would give them one.
    constexpr uint64_t kLaneBytes = 16ull << 20;
    // Lanes need group commit and at least two lanes (16 << 20 is 16 MiB). A failed stat keeps the
    // file on the calling thread.
    if (!m_group || m_laneCount < 2)
        return false;
    struct stat st {};
    return ::stat(m_sources[m_jobs[index].source].c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<uint64_t>(st.st_size) <= kLaneBytes;
}

CEncryptRun::Ahead* CEncryptRun::Launch(size_t index, const std::string& identity)
{
    Ahead& ahead = m_ahead.emplace_back();
    ahead.index = index;
    ahead.identity = identity;
    if (!identity.empty())
        m_flying.insert(identity);
    // Each lane gets its own twin of the key and its own commit group, so no key or group is used
    // by two lanes. oneThread keeps each lane to one thread.
    ahead.key = m_keys[m_jobs[index].destination]->Twin();
    ahead.job.replaceExisting = m_replace;
    ahead.job.commitGroup = &ahead.group;
    ahead.job.oneThread = true;
    Ahead* a = &ahead;
    ahead.job.progress = [a](uint64_t done, uint64_t total) {
        a->done = done;
        a->total = total;
    };
    ahead.job.cancelled = [a] { return a->stop.load(); };
    if (!m_lanes)
        m_lanes = std::make_unique<CWorkerPool>(m_laneCount);
    ahead.round = m_lanes->Start(1, [this, a, source = m_sources[m_jobs[index].source],
                                     output = m_jobs[index].output](size_t, size_t) {
        const bool encrypted = EncryptFile(source, output, *a->key, &a->job);
        // finished is set under m_laneMutex and Await waits for it, so encrypted is read only once
        // it is final.
        std::lock_guard<std::mutex> lock(m_laneMutex);
        a->encrypted = encrypted;
        a->finished = true;
        m_laneDone.notify_all();
    });
    return a;
}

void CEncryptRun::LaunchAhead(size_t after)
{
    // One more than there are lanes, so that a lane that finishes finds the next file waiting.
    for (size_t j = (m_ahead.empty() ? after : m_ahead.back().index) + 1;
         j < m_jobs.size() && m_ahead.size() < m_laneCount + 1; ++j) {
        if (m_states[j] != State::Pending)
            continue;
        const size_t destination = m_jobs[j].destination;
        // break, not continue: a job whose key is not known yet, one too large for a lane, or one
        // Prepare refuses stops the launching. What is launched are therefore consecutive pending
        // jobs.
        if (destination >= m_keys.size() || m_keys[destination] == nullptr || !TakesLane(j))
            break;
        std::string identity;
        // A refusal is told when the job's turn comes.
        if (!Prepare(j, identity).Ok())
            break;
        Launch(j, identity);
    }
}

Outcome CEncryptRun::Await(Ahead& ahead, CCryptJob& job)
{
    uint64_t toldDone = 0;
    uint64_t toldTotal = 0;
    auto tell = [&] {
        const uint64_t total = ahead.total;
        const uint64_t done = ahead.done;
        if (job.progress && total > 0 && (done != toldDone || total != toldTotal)) {
            job.progress(done, total);
            toldDone = done;
            toldTotal = total;
        }
    };
    std::unique_lock<std::mutex> lock(m_laneMutex);
    while (!ahead.finished) {
        // Wakes at least every 100 ms to pass on progress and cancellation, both with the mutex
        // released. A cancel stops every entry ahead, not only this one.
        m_laneDone.wait_for(lock, std::chrono::milliseconds(100));
        if (ahead.finished)
            break;
        lock.unlock();
        tell();
        if (job.cancelled && job.cancelled())
            for (Ahead& each : m_ahead)
                each.stop = true;
        lock.lock();
    }
    lock.unlock();
    m_lanes->Wait(ahead.round);
    if (ahead.encrypted)
        tell();
    // The lane's failure details are copied into the caller's job, so EncryptionFailure and the
    // caller see them as if the work had run here.
    job.wasCancelled = ahead.job.wasCancelled;
    job.cause = ahead.job.cause;
    job.systemError = ahead.job.systemError;
    job.failedPath = ahead.job.failedPath;
    job.failureKind = ahead.job.failureKind;
    job.identifier = ahead.job.identifier;
    const size_t index = ahead.index;
    const std::string identity = ahead.identity;
    const Outcome outcome = ahead.encrypted ? Outcome{} : EncryptionFailure(job);
    if (ahead.encrypted)
        m_commitGroup.Take(ahead.group);
    m_flying.erase(identity);
    m_ahead.pop_front();
    return Record(index, outcome, identity);
}

void CEncryptRun::DropAhead(size_t from, size_t to)
{
    bool any = false;
    for (Ahead& ahead : m_ahead)
        if (ahead.index >= from && ahead.index < to) {
            ahead.stop = true;
            any = true;
        }
    if (!any)
        return;
    for (auto it = m_ahead.begin(); it != m_ahead.end();) {
        if (it->index < from || it->index >= to) {
            ++it;
            continue;
        }
        m_lanes->Wait(it->round);
        m_flying.erase(it->identity);
        it = m_ahead.erase(it);  // its staged container goes with it
    }
}

void CEncryptRun::SetGroupCommit(bool group)
{
    m_group = group;
    // Lanes are at most four and at most the usable CPUs. Without group commit there are none, so
    // TakesLane is then always false.
    m_laneCount = group ? std::min<size_t>(CWorkerPool::UsableCpus(), 4) : 0;
}

bool CEncryptRun::CommitDue() const
{
    // Few enough that little work waits unseen and that the descriptors
    // (and the fallback's table of named files) suffice.
    constexpr size_t kFiles = 256;
    constexpr uint64_t kBytes = 64ull << 20;
    constexpr auto kWait = std::chrono::milliseconds(300);
    if (m_staged.empty())
        return false;
    // With no flight, or one that has landed, anything staged is due at once. While a flight is in
    // the air, staging goes on until 256 files, 64 MiB, or 300 ms since the first staged file.
    if (!m_flight || m_flight->landed)
        return true;
    return m_staged.size() >= kFiles || m_commitGroup.Bytes() >= kBytes ||
           std::chrono::steady_clock::now() - m_firstStaged >= kWait;
}

std::vector<std::pair<size_t, Outcome>> CEncryptRun::Settle(const std::vector<size_t>& jobs,
                                                          const std::vector<FileFailure>& failures)
{
    std::vector<std::pair<size_t, Outcome>> committed;
    for (size_t k = 0; k < jobs.size(); ++k) {
        const size_t index = jobs[k];
        // Failures line up with jobs by position, and a job past the end of the list fails as EIO
        // on its output: with 3 jobs and 2 entries, the third gets EIO.
        const FileFailure failure = k < failures.size() ? failures[k] : FileFailure{EIO, m_jobs[index].output};
        if (failure.IsSet()) {
            m_states[index] = State::Failed;
            committed.emplace_back(index, Outcome::Fail(Str::CliWriteFailed, failure.Text(), failure.error));
        } else {
            m_states[index] = State::Written;
            committed.emplace_back(index, Outcome{});
        }
    }
    return committed;
}

std::vector<std::pair<size_t, Outcome>> CEncryptRun::CommitStaged()
{
    // A flight still in the air is settled first, so its containers reach disk before the next
    // group and its results come first.
    std::vector<std::pair<size_t, Outcome>> committed = FinishCommit();
    const std::vector<FileFailure> failures = m_commitGroup.Commit();
    for (auto& one : Settle(m_staged, failures))
        committed.push_back(std::move(one));
    m_staged.clear();
    return committed;
}

void CEncryptRun::StartCommit()
{
    // One flight at a time. Its results come back through FinishCommit or CommitStaged.
    if (m_flight)
        return;
    if (m_staged.empty())
        return;
    auto flight = std::make_unique<Flight>();
    flight->group = std::move(m_commitGroup);
    m_commitGroup = CCommitGroup();
    flight->jobs = std::move(m_staged);
    m_staged.clear();
    Flight* f = flight.get();
    try {
        f->thread = std::thread([f] {
            f->failures = f->group.Commit();
            f->landed = true;
        });
    } catch (const std::system_error&) {
        // No thread to be had: the group goes to disk here and now.
        f->failures = f->group.Commit();
    }
    m_flight = std::move(flight);
}

std::vector<std::pair<size_t, Outcome>> CEncryptRun::FinishCommit()
{
    if (!m_flight)
        return {};
    if (m_flight->thread.joinable())
        m_flight->thread.join();
    std::unique_ptr<Flight> flight = std::move(m_flight);
    return Settle(flight->jobs, flight->failures);
}

bool CEncryptRun::FirstOfDestination(size_t index) const
{
    for (size_t j = 0; j < index; ++j)
        if (m_jobs[j].destination == m_jobs[index].destination && m_states[j] == State::Written)
            return false;
    return m_states[index] == State::Written;
}

void CEncryptRun::Finish()
{
    DropAhead(0, m_jobs.size());
    // A group on its way is on disk once it has landed: its states say so.
    FinishCommit();
    // Containers staged but not committed are discarded, and their jobs are failed.
    m_commitGroup.Discard();
    for (size_t index : m_staged)
        m_states[index] = State::Failed;
    m_staged.clear();
    // rmdir keeps a subfolder that holds something.
    for (const std::string& made : m_madeFolders)
        ::rmdir(made.c_str());
    m_madeFolders.clear();
}

size_t CEncryptRun::WrittenCount() const
{
    return static_cast<size_t>(std::count(m_states.begin(), m_states.end(), State::Written));
}

size_t CEncryptRun::FailedCount() const
{
    return static_cast<size_t>(std::count(m_states.begin(), m_states.end(), State::Failed));
}

CEncryptRun::Result CEncryptRun::Tally() const
{
    const size_t written = WrittenCount();
    // An empty job list counts as AllWritten.
    if (written == m_jobs.size())
        return Result::AllWritten;
    return written == 0 ? Result::NoneWritten : Result::SomeWritten;
}

uint64_t SourceBytes(const std::string& source)
{
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0)
        return 0;
    // A missing source counts as 0, and so does anything that is neither a folder nor a regular
    // file.
    if (!S_ISDIR(st.st_mode))
        return S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    // Links are not followed: the archive stores them as links.
    uint64_t sum = 0;
    std::error_code error;
    namespace fs = std::filesystem;
    for (fs::recursive_directory_iterator it(source, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        std::error_code sizeError;
        // is_regular_file follows links, so is_symlink keeps a link to a file from being counted;
        // a file whose size cannot be read adds nothing.
        if (it->is_regular_file(sizeError) && !it->is_symlink(sizeError)) {
            const uintmax_t size = it->file_size(sizeError);
            if (!sizeError)
                sum += size;
        }
    }
    return sum;
}
