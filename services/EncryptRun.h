// One encryption of several sources (files and folders) for several
// destinations, taken step by step so that each front end tells what happens
// in its own way. The steps come in this order, and a failure stops only what
// it concerns:
//   1. DropUnreadableSources: a source that is neither a file nor a folder;
//   2. CheckOutputs: an output that exists (unless replacing) or is a file of ours;
//   3. each destination still Needed gets its key once, before any file is
//      encrypted (the front end reads or downloads it and checks its pin);
//      DropDestination when it cannot be used;
//   4. Encrypt every job still pending, in order; a destination's new key is
//      pinned after its first container (FirstOfDestination). With group
//      commit, containers wait Staged and CommitStaged writes them when
//      CommitDue says so and after the last one;
//   5. Finish: the subfolders the run made and left empty go again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "crypto/FileCrypt.h"
#include "crypto/WorkerPool.h"
#include "services/BatchPlan.h"
#include "services/Outcome.h"
#include "util/TempFiles.h"

class CEncryptRun {
public:
    // Staged: complete and waiting for CommitStaged (group commit only).
    enum class State { Pending, Written, Failed, Staged };
    enum class Result { AllWritten, NoneWritten, SomeWritten };

    // destinationFolders: each destination's name as its subfolder should
    // read (used with more than one destination); folder: where the
    // containers go, "" for beside each source. A trailing "/" of a source
    // goes: "Photos/" is the folder Photos, and its container Photos.enj.
    CEncryptRun(std::vector<std::string> sources, const std::vector<std::string>& destinationFolders,
                const std::string& folder, bool replaceExisting);

    // Waits for a group still on its way to disk.
    ~CEncryptRun();
    CEncryptRun(const CEncryptRun&) = delete;
    CEncryptRun& operator=(const CEncryptRun&) = delete;

    const std::vector<std::string>& Sources() const { return m_sources; }
    const std::vector<BatchJob>& Jobs() const { return m_jobs; }
    size_t Destinations() const { return m_destinations; }
    // The one job's output as the user named it (-o, a save dialog).
    void SetOutput(size_t job, std::string output) { m_jobs[job].output = std::move(output); }
    // Existing outputs may be replaced (asked for, or answered yes).
    void SetReplaceExisting(bool replace) { m_replace = replace; }

    State StateOf(size_t job) const { return m_states[job]; }
    bool Pending(size_t job) const { return m_states[job] == State::Pending; }
    // Sets a pending job aside: it will not be written.
    void Fail(size_t job);

    // Step 1: the sources that are neither a file nor a folder (missing,
    // unreadable kinds); their jobs fail.
    std::vector<size_t> DropUnreadableSources();
    // Step 2: each pending job whose output may not be written, with why; those jobs fail.
    std::vector<std::pair<size_t, Outcome>> CheckOutputs();
    // The pending jobs whose output exists (to ask before replacing).
    std::vector<size_t> ExistingOutputs() const;
    // Step 3: whether a pending job is for the destination; DropDestination
    // fails all of them.
    bool Needs(size_t destination) const;
    void DropDestination(size_t destination);
    // The jobs still pending.
    size_t Due() const;

    // Step 4: encrypts the job's source for key into its output (a folder as
    // its ZIP archive). Refused: an output this run has written already.
    // With several destinations the destination's subfolder is made first,
    // with the usual mode of a new folder: it holds files to hand on.
    // job.replaceExisting is set from the run. On failure the Outcome is the
    // refusal or EncryptionFailure(job) (see job.wasCancelled).
    Outcome Encrypt(size_t index, CPublicKey& key, CCryptJob& job);
    // What a folder's archive left out (links that lead out, FIFOs...).
    const std::vector<std::string>& Skipped(size_t index) const { return m_skipped[index]; }
    // Whether the job just written is the first container of its destination.
    bool FirstOfDestination(size_t index) const;

    // Group commit, for runs of many files: a flush of the disk per
    // container costs more than a small file's encryption. Encrypt then
    // leaves its container Staged, with no name yet; CommitStaged gives the
    // staged ones their names with one flush for all. A container is on disk
    // under its name once it is Written, either way.
    // With group commit on a machine of several cores, Encrypt also starts
    // the next small files of the run (those of a destination whose key it
    // has been given), one per core: a small file gives its own workers too
    // little to share, and two files side by side keep every core busy. A
    // file encrypted ahead waits, staged, for its own Encrypt call, which
    // reports it as if it ran then; one never asked for leaves nothing.
    void SetGroupCommit(bool group);
    // Whether the staged containers should be committed now: the disk is
    // free (no group on its way), or enough of them wait, or the first has
    // waited long enough (the user sees them only then). A group that goes
    // as soon as the last has landed leaves the least for the end of the run.
    bool CommitDue() const;
    // Commits the staged containers: each becomes Written or Failed. Returns
    // them in order, each with Ok or why it failed (as Encrypt's failures).
    std::vector<std::pair<size_t, Outcome>> CommitStaged();
    // The same in two halves, so that the next containers are encrypted
    // while the disk takes the last group: StartCommit hands the staged ones
    // to a thread of their own (at most one group at a time; it waits for
    // the group before), FinishCommit waits for it and returns them as
    // CommitStaged does (none when no group is under way).
    void StartCommit();
    std::vector<std::pair<size_t, Outcome>> FinishCommit();

    // Step 5. Containers still staged are dropped and fail.
    void Finish();

    size_t WrittenCount() const;
    size_t FailedCount() const;
    Result Tally() const;

private:
    std::vector<std::string> m_sources;
    std::vector<BatchJob> m_jobs;
    std::vector<State> m_states;
    std::vector<std::vector<std::string>> m_skipped;
    size_t m_destinations = 0;
    bool m_replace = false;
    std::set<std::string> m_written;  // the identities of the outputs written
    std::vector<std::string> m_madeFolders;
    bool m_group = false;
    CCommitGroup m_commitGroup;
    std::vector<size_t> m_staged;  // the jobs in m_commitGroup, in order
    std::chrono::steady_clock::time_point m_firstStaged;
    // The group on its way to disk, its jobs, and what its commit said.
    struct Flight {
        CCommitGroup group;
        std::vector<size_t> jobs;
        std::vector<FileFailure> failures;
        std::thread thread;
        std::atomic<bool> landed{false};
    };
    std::unique_ptr<Flight> m_flight;
    std::vector<std::pair<size_t, Outcome>> Settle(const std::vector<size_t>& jobs,
                                                   const std::vector<FileFailure>& failures);

    // A job encrypted ahead, on a lane of its own.
    struct Ahead;
    std::unique_ptr<CWorkerPool> m_lanes;
    size_t m_laneCount = 0;
    std::list<Ahead> m_ahead;  // in job order
    std::set<std::string> m_flying;  // the outputs of m_ahead, as OutputIdentity
    std::vector<CPublicKey*> m_keys;  // each destination's, once Encrypt was given it
    std::mutex m_laneMutex;
    std::condition_variable m_laneDone;

    // The run's own checks before a job is encrypted; makes its subfolder.
    Outcome Prepare(size_t index, std::string& identity);
    // Records how the job ended; its container is in group when staged.
    Outcome Record(size_t index, Outcome outcome, const std::string& identity);
    bool TakesLane(size_t index) const;
    void LaunchAhead(size_t after);
    Ahead* Launch(size_t index, const std::string& identity);
    Outcome Await(Ahead& ahead, CCryptJob& job);
    // Stops and drops the jobs encrypted ahead whose index is in [from, to).
    void DropAhead(size_t from, size_t to);
};

// The bytes a source brings to a run: a file's size; for a folder the sizes
// of the files in it (links not followed), which its archive slightly exceeds.
uint64_t SourceBytes(const std::string& source);
