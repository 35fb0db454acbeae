// Files being written: built where a killed process leaves nothing, and given
// their name only when complete, without replacing anything unless asked to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// Why a file operation failed: the system's error and the path it concerns.
struct FileFailure {
    int error = 0;
    std::string path;

    bool IsSet() const { return error != 0; }
    void Set(int err, const std::string& where);
    // "/x/out.bin: No space left on device"; "" when unset.
    std::string Text() const;
};

// A file that appears at its target only when committed. It is an unnamed
// file in the target's folder (O_TMPFILE), so a killed process leaves nothing
// behind; where the file system has no unnamed files, a hidden named one in
// the same folder, deleted on failure and on SIGINT, SIGTERM and SIGHUP. One
// left by SIGKILL goes with the next staged file made in that folder (a
// second or more after the last sweep of it by this process).
class CStagedFile {
public:
    CStagedFile() = default;
    // An uncommitted file is discarded.
    ~CStagedFile();
    CStagedFile(const CStagedFile&) = delete;
    CStagedFile& operator=(const CStagedFile&) = delete;

    bool Create(const std::string& target, mode_t mode);
    int Fd() const { return m_fd; }
    const std::string& Target() const { return m_target; }
    // Flushes the file to disk and gives it the target's name. Without
    // replace an existing file is never touched and the commit fails with
    // EEXIST; with it the old file is replaced atomically.
    bool Commit(bool replace);
    void Discard();
    // Starts writing what was written so far to disk, without waiting, so
    // that the flush of the commit has little left to do. Waits until a few
    // MiB have gathered: each start costs the disk a round of requests.
    void StartWriteback();
    const FileFailure& Failure() const { return m_failure; }
    // Records a write failure of the caller against the target.
    void Fail(int error) { m_failure.Set(error, m_target); }

private:
    friend class CCommitGroup;
    bool LinkUnnamed(const std::string& name);
    // Gives the file its name without flushing it, and closes it.
    bool Name(bool replace);

    int m_fd = -1;
    off_t m_writtenBack = 0;
    std::string m_target;
    std::string m_named;  // the hidden file of the fallback, "" for an unnamed one
    FileFailure m_failure;
};

// Staged files that get their names together, for a run of many files: one
// flush for the group instead of two per file. Each file is complete when
// added and keeps no name until Commit has put it on disk, so a crash or a
// kill before then leaves nothing under its name; after Commit its name is
// on disk too.
class CCommitGroup {
public:
    CCommitGroup() = default;
    // What was not committed is discarded.
    ~CCommitGroup() { Discard(); }
    CCommitGroup(const CCommitGroup&) = delete;
    CCommitGroup& operator=(const CCommitGroup&) = delete;
    CCommitGroup(CCommitGroup&&) = default;
    CCommitGroup& operator=(CCommitGroup&&) = default;

    // Takes a complete staged file (replace as for CStagedFile::Commit); one
    // that failed fails in Commit.
    void Add(std::unique_ptr<CStagedFile> file, bool replace);
    size_t Size() const { return m_files.size(); }
    uint64_t Bytes() const { return m_bytes; }
    // Flushes every file, names each, then flushes each folder once. One
    // failure per file in the order added (unset: the file is on disk under
    // its name); a file whose flush failed gets no name. The group is empty
    // afterwards.
    std::vector<FileFailure> Commit();
    void Discard();
    // Moves other's files behind this group's, in their order.
    void Take(CCommitGroup& other);

private:
    struct Member {
        std::unique_ptr<CStagedFile> file;
        bool replace = false;
    };
    std::vector<Member> m_files;
    uint64_t m_bytes = 0;
};

// An unnamed scratch file in folder (deleted when closed, or at once when
// the file system needs a name); -1 on failure.
int OpenScratchFile(const std::string& folder);

// Named temporary files of this process, deleted by the signal handlers.
// Registering is best effort: a full table leaves the stale sweep to it.
void RegisterTempPath(const std::string& path);
void UnregisterTempPath(const std::string& path);
// SIGINT, SIGTERM and SIGHUP delete the registered files and end the
// process with 128 + the signal's number.
void InstallTempCleanupOnSignals();

// The name part of a temporary file made by this process: "tmp<pid>-".
std::string TempNamePrefix();
// Deletes the temporary files in folder ("tmp<pid>-XXXXXX.tmp", hidden or
// not) whose process is no longer running and that belong to this user.
// Returns how many went.
int RemoveStaleTempFiles(const std::string& folder);
// The same for the hidden files of the staged fallback only
// (".tmp<pid>-xxxxxx.tmp", six hexadecimal digits) in a target's folder,
// which CStagedFile::Create sweeps before it makes its own.
int RemoveStaleStagedFiles(const std::string& folder);

// Test hooks. The named fallback in place of unnamed files (also set by
// VARNHOLT_TEST_NAMED_TEMP=1 in the environment).
void SetNamedTempFilesForTesting(bool named);
// VARNHOLT_TEST_FAIL_FLUSH=1 makes the flush of a CCommitGroup fail (EIO).
// VARNHOLT_TEST_STOP_AT=<stage> stops the process (SIGSTOP) the first time it
// reaches that stage, so that a test can kill it at a known point.
void TestStopPoint(const char* stage);
