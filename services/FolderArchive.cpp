/*
 * Packs a folder into a ZIP archive held in an unnamed scratch file, then encrypts that archive as
 * one file. ArchiveFolder opens the folder and a scratch file, and drives CFolderWriter, which
 * walks the tree through directory descriptors in sorted order and writes each entry through
 * libarchive; entries it will not store go to out.skipped. Cancellation is polled before each
 * entry and each read piece. EncryptFolder hands the archive's /proc/self/fd path to EncryptFile
 * under the archive's name, and MakeEncryptFolderTask wraps that in a long task.
 */
#include "services/FolderArchive.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "res/StringTable.h"
#include "services/ArchiveExtract.h"
#include "util/FdIo.h"
#include "util/FileUtil.h"
#include "util/TempFiles.h"

namespace {

// Each read from a file is at most 1 MiB into one reused buffer, so a large file is never held
// whole.
constexpr size_t kReadPiece = 1 << 20;

struct ArchiveCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};

// Keeps references to the caller's folder, cancel callback and result, so it must not outlive
// them; the first error is kept in failure.
class CFolderWriter {
public:
    CFolderWriter(archive* a, const std::string& folder, const std::function<bool()>& cancelled,
                  FolderArchive& out)
        : m_a(a), m_folder(folder), m_cancelled(cancelled), m_out(out)
    {
    }

    // Adds what dirFd holds; rel is its path inside the folder ("" or "a/b/").
    bool AddTree(int dirFd, const std::string& rel)
    {
        // Names are gathered and the listing closed before recursing, so at each depth only the
        // directory descriptor stays open.
        std::vector<std::string> names;
        {
            // fdopendir takes over the descriptor and closedir closes it; the duplicate keeps
            // dirFd open for the fstatat and openat calls below.
            int listFd = ::dup(dirFd);
            DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
            if (dir == nullptr) {
                if (listFd >= 0)
                    ::close(listFd);
                return FailSystem(errno, rel);
            }
            // readdir returns null both at the end and on error; only errno, cleared here, tells
            // them apart.
            errno = 0;
            while (dirent* entry = ::readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.emplace_back(entry->d_name);
            }
            int error = errno;
            ::closedir(dir);
            if (error != 0)
                return FailSystem(error, rel);
        }
        // Sorting gives the same entry order for the same tree, whatever order readdir returns.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (Cancelled())
                return false;
            const std::string path = rel + name;
            struct stat st {};
            // With AT_SYMLINK_NOFOLLOW a link is seen as itself, not its target, so it reaches
            // AddLink.
            if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return FailSystem(errno, path);
            if (S_ISDIR(st.st_mode)) {
                // O_NOFOLLOW and O_DIRECTORY make the open fail if the entry became a link or a
                // non-folder since fstatat.
                CUniqueFd sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!sub.Valid())
                    return FailSystem(errno, path);
                // The folder's own entry precedes its contents, named with a trailing "/" and size
                // 0, e.g. "a/b/".
                if (!WriteHeader(path + "/", AE_IFDIR, st, 0) || !AddTree(sub.Get(), path + "/"))
                    return false;
            } else if (S_ISREG(st.st_mode)) {
                if (!AddFile(dirFd, name, path))
                    return false;
            } else if (S_ISLNK(st.st_mode)) {
                if (!AddLink(dirFd, name, path, st))
                    return false;
            } else {
                // FIFOs, sockets and devices are not stored but listed; the walk goes on.
                m_out.skipped.push_back(path);
            }
        }
        return true;
    }

    // Set before AddTree returns false for an error; left as is when it stops on cancel.
    Outcome failure;

private:
    // Also marks out.cancelled, which lets ArchiveFolder tell a cancel from a failure.
    bool Cancelled()
    {
        if (m_cancelled && m_cancelled()) {
            m_out.cancelled = true;
            return true;
        }
        return false;
    }

    bool FailSystem(int error, const std::string& rel)
    {
        FileFailure f;
        f.Set(error, JoinPath(m_folder, rel));
        failure = Outcome::Fail(Str::FolderArchiveFailed, f.Text(), error);
        return false;
    }

    bool FailArchive()
    {
        int error = archive_errno(m_a);
        const char* text = archive_error_string(m_a);
        // When libarchive gives no positive errno, EIO is reported.
        failure = Outcome::Fail(Str::FolderArchiveFailed, text ? text : "libarchive", error > 0 ? error : EIO);
        return false;
    }

    bool WriteHeader(const std::string& path, mode_t type, const struct stat& st, int64_t size,
                     const std::string& linkTarget = {})
    {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, path.c_str());
        archive_entry_set_filetype(entry, type);
        // Only permission bits are kept: setuid, setgid and sticky bits are masked out.
        archive_entry_set_perm(entry, st.st_mode & 0777);
        archive_entry_set_mtime(entry, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        archive_entry_set_size(entry, size);
        if (type == AE_IFLNK)
            archive_entry_set_symlink_utf8(entry, linkTarget.c_str());
        int r = archive_write_header(m_a, entry);
        archive_entry_free(entry);
        // Anything but ARCHIVE_OK, warnings included, records the archive's error and yields
        // false.
        return r == ARCHIVE_OK || FailArchive();
    }

    bool AddFile(int dirFd, const std::string& name, const std::string& path)
    {
        // The size and type used come from fstat on the open descriptor, so they belong to the
        // file actually read.
        CUniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0)
            return FailSystem(errno, path);
        // Replaced by something else between the look and the open.
        if (!S_ISREG(st.st_mode))
            return FailSystem(EAGAIN, path);
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        if (!WriteHeader(path, AE_IFREG, st, static_cast<int64_t>(size)))
            return false;
        m_buffer.resize(kReadPiece);
        uint64_t done = 0;
        while (done < size) {
            if (Cancelled())
                return false;
            // A 2.5 MiB file is read as 1 MiB, 1 MiB, then 0.5 MiB; growth after fstat is not
            // read.
            size_t want = static_cast<size_t>(std::min<uint64_t>(kReadPiece, size - done));
            FdIoResult read = PreadFull(fd.Get(), m_buffer.data(), want, static_cast<off_t>(done));
            if (read.Failed())
                return FailSystem(read.error, path);
            // The header already holds the size: a file cut short meanwhile
            // would make a broken entry.
            if (read.bytes < want) {
                failure = Outcome::Fail(Str::FolderArchiveFailed,
                                        FormatString(Str::ArchiveFileChanged, JoinPath(m_folder, path)), ENODATA);
                return false;
            }
            if (archive_write_data(m_a, m_buffer.data(), want) < 0)
                return FailArchive();
            done += want;
        }
        return true;
    }

    bool AddLink(int dirFd, const std::string& name, const std::string& path, const struct stat& st)
    {
        // Room for the target as lstat sized it plus 256 bytes; readlinkat adds no NUL, and the
        // resize keeps exactly n bytes.
        std::string target(static_cast<size_t>(std::max<off_t>(st.st_size, 0)) + 256, '\0');
        ssize_t n = ::readlinkat(dirFd, name.c_str(), target.data(), target.size());
        if (n < 0)
            return FailSystem(errno, path);
        target.resize(static_cast<size_t>(n));
        // A link is stored only if its text passes LinkStaysInside and it resolves inside the
        // folder now; otherwise it is skipped without failing the archive.
        if (!LinkStaysInside(path, target) || !LeadsInside(path)) {
            m_out.skipped.push_back(path);
            return true;
        }
        return WriteHeader(path, AE_IFLNK, st, 0, target);
    }

    // Followed to its end, the link is at something inside the folder (a
    // dangling one is not: the extraction refuses what it cannot check).
    bool LeadsInside(const std::string& path)
    {
        char root[PATH_MAX];
        char end[PATH_MAX];
        if (::realpath(m_folder.c_str(), root) == nullptr ||
            ::realpath(JoinPath(m_folder, path).c_str(), end) == nullptr)
            return false;
        // Matching against root plus "/" keeps /data/photos2 from passing for root /data/photos;
        // the first test accepts a link to the root itself.
        const std::string inside = std::string(root) + "/";
        return std::string(end) + "/" == inside || std::string(end).compare(0, inside.size(), inside) == 0;
    }

    archive* m_a;
    const std::string& m_folder;
    const std::function<bool()>& m_cancelled;
    FolderArchive& m_out;
    std::vector<char> m_buffer;
};

std::string WithoutTrailingSlashes(std::string path)
{
    // A lone "/" is kept; "Photos//" becomes "Photos".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

std::string ArchiveNameOf(const std::string& folder)
{
    // "Photos/" gives "Photos.zip".
    return BaseName(WithoutTrailingSlashes(folder)) + ".zip";
}

Outcome ArchiveFolder(const std::string& folder, const std::string& scratchFolder, FolderArchive& out,
                      const std::function<bool()>& cancelled)
{
    // Cleared so nothing from an earlier use of out survives into this one.
    out = FolderArchive{};
    out.storedName = ArchiveNameOf(folder);
    // Every failure goes through here: the scratch file is released and the path cleared, so a
    // failed out never names a partial archive.
    auto fail = [&out](Outcome outcome) {
        out.file.Reset();
        out.path.clear();
        return outcome;
    };
    auto failSystem = [&](int error, const std::string& path) {
        FileFailure f;
        f.Set(error, path);
        return fail(Outcome::Fail(Str::FolderArchiveFailed, f.Text(), error));
    };

    CUniqueFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid())
        return failSystem(errno, folder);
    // The scratch file goes in scratchFolder; an empty one is shown as "." in the error.
    out.file.Reset(OpenScratchFile(scratchFolder));
    if (!out.file.Valid())
        return failSystem(errno, scratchFolder.empty() ? std::string(".") : scratchFolder);

    CUtf8Names names;
    std::unique_ptr<archive, ArchiveCloser> a(archive_write_new());
    // hdrcharset stores entry names as UTF-8.
    if (!a || archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
        archive_write_set_option(a.get(), "zip", "hdrcharset", "UTF-8") != ARCHIVE_OK ||
        // No padding after the central directory: some readers look for its end there.
        archive_write_set_bytes_in_last_block(a.get(), 1) != ARCHIVE_OK ||
        archive_write_open_fd(a.get(), out.file.Get()) != ARCHIVE_OK) {
        const char* text = a ? archive_error_string(a.get()) : nullptr;
        return fail(Outcome::Fail(Str::FolderArchiveFailed, text ? text : "libarchive", EIO));
    }

    CFolderWriter writer(a.get(), folder, cancelled, out);
    if (!writer.AddTree(root.Get(), ""))
        return fail(out.cancelled ? Outcome::Fail(Str::FolderArchiveFailed) : writer.failure);
    // Closing writes the ZIP's central directory; only then is the archive complete.
    if (archive_write_close(a.get()) != ARCHIVE_OK) {
        int error = archive_errno(a.get());
        const char* text = archive_error_string(a.get());
        return fail(Outcome::Fail(Str::FolderArchiveFailed, text ? text : "", error > 0 ? error : EIO));
    }
    struct stat st {};
    // The size is taken from the finished file, and the descriptor is rewound to its start for
    // reading.
    if (::fstat(out.file.Get(), &st) != 0 || ::lseek(out.file.Get(), 0, SEEK_SET) != 0)
        return failSystem(errno, scratchFolder);
    out.size = static_cast<uint64_t>(st.st_size);
    // The /proc path reaches the scratch file through its descriptor, so it works only while
    // out.file stays open.
    out.path = "/proc/self/fd/" + std::to_string(out.file.Get());
    return Outcome::Success();
}

bool EncryptFolder(const std::string& folder, const std::string& output, CPublicKey& key, CCryptJob* job,
                   std::vector<std::string>* skipped)
{
    CCryptJob local;
    // With no job given a local one takes the results, so the code below can always write into j.
    CCryptJob& j = job ? *job : local;
    FolderArchive archive;
    // The scratch archive is made in the output's folder.
    Outcome made = ArchiveFolder(folder, FolderOf(output), archive, j.cancelled);
    if (!made.Ok()) {
        // A cancel sets only wasCancelled; the failure fields are filled for real failures alone.
        j.wasCancelled = archive.cancelled;
        if (!archive.cancelled) {
            j.failureKind = CryptFailureKind::System;
            j.cause = made.cause;
            j.systemError = made.error;
            j.failedPath = folder;
        }
        return false;
    }
    if (skipped)
        *skipped = archive.skipped;
    // The container records the archive's name, e.g. "Photos.zip", while the caller's storedName
    // is put back after EncryptFile.
    const std::string earlierName = j.storedName;
    j.storedName = archive.storedName;
    bool ok = EncryptFile(archive.path, output, key, &j);
    j.storedName = earlierName;
    // The encryption names the archive by its /proc path; the user knows the folder.
    if (!ok && j.failedPath == archive.path) {
        j.failedPath = folder;
        if (size_t at = j.cause.find(archive.path); at != std::string::npos)
            j.cause.replace(at, archive.path.size(), folder);
    }
    return ok;
}

std::unique_ptr<CLongTask> MakeEncryptFolderTask(const std::string& folder, const std::string& target,
                                                 std::shared_ptr<CPublicKey> key, bool replaceExisting,
                                                 std::shared_ptr<std::vector<std::string>> skipped)
{
    // The lambda owns the key and the skipped list for the task's life; a null key makes the work
    // return false without encrypting.
    auto work = [folder, target, shared = std::move(key), skipped](CTaskState& state) {
        return shared && EncryptFolder(folder, target, *shared, &state.Job(), skipped.get());
    };
    auto task = std::make_unique<CLongTask>(TaskKind::Encrypt, folder, std::move(work));
    task->Job().replaceExisting = replaceExisting;
    return task;
}
