/*
 * Unpacks a ZIP archive of a folder into a new folder beside it (or in a given parent), under a
 * free name, and never replaces anything already there. ExtractArchive opens the file with
 * libarchive and removes staging folders left by dead processes. It then makes a hidden staging
 * folder and lets CExtractor write each entry through descriptors relative to that folder,
 * refusing absolute names, "..", hard links, unusual kinds and links that lead out. Only when
 * every entry and every link check has passed is the staging folder renamed into place. On any
 * other outcome the staging tree is deleted and one failure is reported, whether cancellation,
 * refusal, system error or libarchive error.
 */
#include "services/ArchiveExtract.h"

#include <archive.h>
#include <archive_entry.h>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <random>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "res/StringTable.h"
#include "util/FdIo.h"
#include "util/FileUtil.h"
#include "util/Handles.h"
#include "util/TempFiles.h"

namespace {

// Deleter for std::unique_ptr, so that ExtractArchive frees the reader on every return path.
struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

// Splits on each '/', keeping empty parts: "a//b/" gives "a", "", "b", "". The loop runs while
// from <= size, so an empty path gives one empty part and a trailing slash gives a final empty
// one. Callers drop the empty and "." parts themselves.
std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    size_t from = 0;
    while (from <= path.size()) {
        size_t to = path.find('/', from);
        if (to == std::string::npos)
            to = path.size();
        parts.push_back(path.substr(from, to - from));
        from = to + 1;
    }
    return parts;
}

// Why an entry is refused; message 0 when it is not.
struct Refusal {
    // ExtractArchive treats only a non-zero message as a refusal. The message is a string-table id
    // whose "%s" takes entry.
    int message = 0;
    std::string entry;
};

// Walks the open reader, writing entries under the staging folder. After Run returns false,
// ExtractArchive reads the public fields refusal, failure, archiveError and cancelled to learn
// why. The cancel callback is held by reference, so it must outlive the extractor.
class CExtractor {
public:
    CExtractor(archive* a, std::string staging, const std::function<bool()>& cancelled)
        : m_a(a), m_staging(std::move(staging)), m_cancelled(cancelled)
    {
    }

    // Extracts every entry; false with failure or refusal set.
    bool Run()
    {
        // Each folder descent later starts from a dup of this descriptor. O_NOFOLLOW and
        // O_DIRECTORY make it the staging folder itself and not a link in its place.
        m_root.Reset(::open(m_staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!m_root.Valid())
            return FailSystem(errno, m_staging);
        archive_entry* entry = nullptr;
        int r;
        // Headers that come with ARCHIVE_WARN are still extracted. Cancellation is checked before
        // each entry.
        while ((r = archive_read_next_header(m_a, &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
            if (Cancelled())
                return false;
            if (!Extract(entry))
                return false;
        }
        // The loop ends on EOF or on an error, and anything but EOF is a libarchive failure.
        if (r != ARCHIVE_EOF)
            return FailArchive();
        // Links are checked only after all entries are written, because a link's target may be
        // made by a later entry.
        return CheckLinks();
    }

    Refusal refusal;
    FileFailure failure;
    std::string archiveError;
    bool cancelled = false;

private:
    // Latches: once the callback has said yes, the extractor stays cancelled even if the callback
    // later says no.
    bool Cancelled()
    {
        if (m_cancelled && m_cancelled())
            cancelled = true;
        return cancelled;
    }

    bool Refuse(int message, const std::string& name)
    {
        refusal = {message, name};
        return false;
    }

    bool FailSystem(int error, const std::string& path)
    {
        failure.Set(error, path);
        return false;
    }

    // Uses "?" when libarchive gives no text, so the reported cause is never empty.
    bool FailArchive()
    {
        const char* text = archive_error_string(m_a);
        archiveError = text ? text : "";
        if (archiveError.empty())
            archiveError = "?";
        return false;
    }

    bool Extract(archive_entry* entry)
    {
        // Prefers the UTF-8 form of the name and falls back to the raw one when it cannot be
        // given.
        const char* raw = archive_entry_pathname_utf8(entry);
        if (raw == nullptr)
            raw = archive_entry_pathname(entry);
        if (raw == nullptr || *raw == '\0')
            return Refuse(Str::ArchiveEntryBadName, raw ? raw : "?");
        const std::string name = raw;
        if (name[0] == '/')
            return Refuse(Str::ArchiveEntryAbsolute, name);
        std::vector<std::string> parts;
        // Any ".." part is refused, even one that would stay inside, such as "a/../b". Empty and
        // "." parts are dropped, so "./a//b" becomes a/b.
        for (std::string& part : SplitPath(name)) {
            if (part == "..")
                return Refuse(Str::ArchiveEntryParent, name);
            if (!part.empty() && part != ".")
                parts.push_back(std::move(part));
        }
        const mode_t type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) != nullptr ||
            (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK))
            return Refuse(Str::ArchiveEntryKind, name);
        // A name made only of "." and slashes, such as "./", names the staging folder itself. As a
        // folder entry it is a no-op success, and as any other kind it is refused.
        if (parts.empty())
            return type == AE_IFDIR || Refuse(Str::ArchiveEntryBadName, name);

        std::string inside;  // the entry's path inside the folder
        for (const std::string& part : parts)
            inside += (inside.empty() ? "" : "/") + part;
        std::string target;
        // The target is judged on its text here against the entry's own depth. CheckLinks later
        // judges where it really ends.
        if (type == AE_IFLNK) {
            const char* link = archive_entry_symlink_utf8(entry);
            if (link == nullptr)
                link = archive_entry_symlink(entry);
            target = link ? link : "";
            if (!LinkStaysInside(inside, target))
                return Refuse(Str::ArchiveEntryLinkOutside, name);
        }

        // The folders on the way, made as needed and never entered through a link.
        CUniqueFd dir(::dup(m_root.Get()));
        // at only names paths in messages, while every mkdirat and openat works relative to the
        // dir descriptor.
        std::string at = m_staging;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            at = JoinPath(at, parts[i]);
            // Folders are created with 0777, which the umask narrows. EEXIST is accepted because
            // earlier entries may already have made the same folder.
            if (::mkdirat(dir.Get(), parts[i].c_str(), 0777) != 0 && errno != EEXIST)
                return FailSystem(errno, at);
            // With O_NOFOLLOW, a link or a file placed by an earlier entry under this name fails
            // with ELOOP or ENOTDIR. That failure is reported as a refusal, not as a system error.
            CUniqueFd next(::openat(dir.Get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next.Valid()) {
                if (errno == ELOOP || errno == ENOTDIR)
                    return Refuse(Str::ArchiveEntryThroughLink, name);
                return FailSystem(errno, at);
            }
            dir = std::move(next);
        }
        const std::string& last = parts.back();
        const std::string path = JoinPath(at, last);
        // Only the permission bits are kept, so setuid, setgid and sticky bits from the archive
        // never reach disk.
        const mode_t perm = archive_entry_perm(entry) & 0777;
        if (type == AE_IFDIR) {
            // The owner always gets rwx (perm | 0700), so later entries can be created inside. An
            // existing folder is accepted, but an existing file or link under the name is refused
            // as a duplicate.
            if (::mkdirat(dir.Get(), last.c_str(), perm | 0700) == 0)
                return true;
            struct stat st {};
            if (errno == EEXIST && ::fstatat(dir.Get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                return S_ISDIR(st.st_mode) || Refuse(Str::ArchiveEntryDuplicate, name);
            return FailSystem(errno, path);
        }
        if (type == AE_IFLNK) {
            // symlinkat never replaces, so a second entry with a name already used is refused.
            if (::symlinkat(target.c_str(), dir.Get(), last.c_str()) != 0)
                return errno == EEXIST ? Refuse(Str::ArchiveEntryDuplicate, name) : FailSystem(errno, path);
            // Keeps both the cleaned path and the archive's own name, so CheckLinks can refuse
            // using the name the user saw.
            m_links.push_back({inside, name});
            return true;
        }
        // O_EXCL and O_NOFOLLOW keep the file from overwriting anything or writing through a link.
        // The owner always gets read and write (perm | 0600).
        CUniqueFd file(::openat(dir.Get(), last.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                perm | 0600));
        if (!file.Valid())
            return errno == EEXIST ? Refuse(Str::ArchiveEntryDuplicate, name) : FailSystem(errno, path);
        for (;;) {
            if (Cancelled())
                return false;
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int r = archive_read_data_block(m_a, &block, &size, &offset);
            if (r == ARCHIVE_EOF)
                break;
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
                return FailArchive();
            // Each block is written at the offset libarchive gives, so holes in sparse data are
            // skipped rather than filled.
            FdIoResult written = PwriteAll(file.Get(), block, size, static_cast<off_t>(offset));
            if (written.Failed())
                return FailSystem(written.error, path);
        }
        // Room a sparse end left is still the file's.
        if (archive_entry_size_is_set(entry) && ::ftruncate(file.Get(), archive_entry_size(entry)) != 0)
            return FailSystem(errno, path);
        // Only the modification time is restored, and the access time is left alone (UTIME_OMIT).
        // A failing futimens does not fail the entry.
        if (archive_entry_mtime_is_set(entry)) {
            const struct timespec times[2] = {{0, UTIME_OMIT},
                                              {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
            ::futimens(file.Get(), times);
        }
        // Release hands the descriptor over so CUniqueFd will not close it again. The close result
        // is checked because a write error may surface only there.
        if (::close(file.Release()) != 0)
            return FailSystem(errno, path);
        return true;
    }

    // Links judged on the names alone can still lead out through another
    // link ("a" -> ".", "b" -> "a/.."): each one must end at something that
    // is inside once every link on the way is followed.
    bool CheckLinks()
    {
        char base[PATH_MAX];
        if (::realpath(m_staging.c_str(), base) == nullptr)
            return FailSystem(errno, m_staging);
        // The trailing "/" keeps a sibling such as "/x/s2" from matching the staging folder "/x/s"
        // by prefix.
        const std::string root = std::string(base) + "/";
        for (const auto& [inside, name] : m_links) {
            char resolved[PATH_MAX];
            const std::string path = JoinPath(m_staging, inside);
            // A dangling link, a loop, or a path through a non-folder cannot be shown to stay
            // inside, so it is refused.
            if (::realpath(path.c_str(), resolved) == nullptr) {
                if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR)
                    return Refuse(Str::ArchiveEntryLinkOutside, name);
                return FailSystem(errno, path);
            }
            const std::string end = resolved;
            // A link passes if it resolves to the staging folder itself or to something below it.
            if (end + "/" != root && end.compare(0, root.size(), root) != 0)
                return Refuse(Str::ArchiveEntryLinkOutside, name);
        }
        return true;
    }

    archive* m_a;
    std::string m_staging;
    const std::function<bool()>& m_cancelled;
    CUniqueFd m_root;
    std::vector<std::pair<std::string, std::string>> m_links;  // path inside, entry's name
};

// A new, hidden, empty folder in parent; "" on failure (errno set).
std::string MakeStagingFolder(const std::string& parent)
{
    // Each try uses 24 random bits as six hex digits and makes up to 100 tries on EEXIST, while
    // any other error stops at once. RemoveDeadStagingFolders finds these folders again only if
    // the name has the form StagingPid parses.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06x", random() & 0xffffff);
        std::string path = JoinPath(parent, "." + TempNamePrefix() + suffix + ".tmp");
        if (::mkdir(path.c_str(), 0777) == 0)
            return path;
        if (errno != EEXIST)
            return {};
    }
    // After 100 collisions errno is set to EEXIST, so the caller's failSystem still has a cause to
    // report.
    errno = EEXIST;
    return {};
}

// The pid in a staging folder's name ".tmp<pid>-xxxxxx.tmp"; 0 for another name.
pid_t StagingPid(const std::string& name)
{
    // The shortest valid name is 16 characters: ".tmp", one digit, "-", six hex digits, ".tmp".
    // For example, ".tmp1234-00ab3f.tmp" has 19, and the digits end at index 8 on '-', which gives
    // pid 1234.
    const std::string head = ".tmp";
    if (name.compare(0, head.size(), head) != 0 || name.size() < head.size() + 1 + 1 + 6 + 4 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
        return 0;
    size_t at = head.size();
    long long pid = 0;
    // Digit reading stops once pid reaches INT_MAX, so long digit runs cannot overflow. Such names
    // are then rejected because '-' does not follow.
    for (; at < name.size() && name[at] >= '0' && name[at] <= '9' && pid < INT_MAX; ++at)
        pid = pid * 10 + (name[at] - '0');
    if (at == head.size() || name[at] != '-' || name.size() != at + 1 + 6 + 4)
        return 0;
    for (size_t i = at + 1; i < at + 7; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])))
            return 0;
    return pid > 0 && pid < INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// What an extraction killed on its way left in parent: this user's staging
// folders whose process no longer runs.
void RemoveDeadStagingFolders(const std::string& parent)
{
    std::vector<std::string> dead;
    if (DIR* dir = ::opendir(parent.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            pid_t pid = StagingPid(entry->d_name);
            // Signal 0 only probes whether the process exists, and only ESRCH counts as dead. A
            // live process of another user answers EPERM and its folder is kept.
            if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH)
                continue;
            struct stat st {};
            const std::string path = JoinPath(parent, entry->d_name);
            // lstat keeps a link with a staging-like name from being followed. Only folders owned
            // by the effective user are removed.
            if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
                dead.push_back(path);
        }
        ::closedir(dir);
    }
    // Deletion happens after closedir, so the folder is not changed while it is being read.
    for (const std::string& path : dead)
        DeleteFolderTree(path);
}

// Gives the staging folder the first free name of base, "base (2)", ...;
// never replaces anything, also what appears meanwhile.
bool NameFolder(const std::string& staging, const std::string& parent, const std::string& base, std::string& folder,
                int& error)
{
    for (int n = 1; n < 10000; ++n) {
        std::string name = n == 1 ? base : base + " (" + std::to_string(n) + ")";
        std::string path = JoinPath(parent, name);
        // RENAME_NOREPLACE makes the check and the rename one step, so a folder named "photos" by
        // someone else in between yields EEXIST and the next name is tried. Names run "photos",
        // "photos (2)" and so on up to "(9999)".
        if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
            folder = path;
            return true;
        }
        if (errno != EEXIST) {
            error = errno;
            return false;
        }
    }
    error = EEXIST;
    return false;
}

}  // namespace

// Switches only the calling thread's character-type locale to C.UTF-8 while the object lives. If
// newlocale fails, nothing changes and the destructor does nothing.
CUtf8Names::CUtf8Names()
{
    m_utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (m_utf8 != nullptr)
        m_previous = ::uselocale(m_utf8);
}

CUtf8Names::~CUtf8Names()
{
    if (m_utf8 != nullptr) {
        ::uselocale(m_previous);
        ::freelocale(m_utf8);
    }
}

// Needs something before ".zip" and ignores case, so "A.ZIP" matches and ".zip" alone does not.
bool IsFolderArchiveName(const std::string& path)
{
    const std::string name = BaseName(path);
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".zip") == 0;
}

// "dir/Photos.Zip" gives "Photos", while a name without the ending is returned whole.
std::string ExtractFolderName(const std::string& archivePath)
{
    std::string name = BaseName(archivePath);
    if (IsFolderArchiveName(archivePath))
        name.resize(name.size() - 4);
    return name;
}

// Tracks how deep the target walks from the link's folder. Entry "a/b/l" starts at depth 2, so
// "../../x" goes to 1, then 0, then 1 and stays inside, while "../../../x" drops to -1 and is
// refused. Empty and absolute targets are refused outright.
bool LinkStaysInside(const std::string& entryPath, const std::string& target)
{
    if (target.empty() || target[0] == '/')
        return false;
    // The link's own folder is as deep as the entry's folders.
    long depth = 0;
    for (const std::string& part : SplitPath(entryPath))
        if (!part.empty() && part != ".")
            ++depth;
    --depth;
    for (const std::string& part : SplitPath(target)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (--depth < 0)
                return false;
        } else {
            ++depth;
        }
    }
    return true;
}

Outcome ExtractArchive(const std::string& archivePath, const std::string& parentGiven, std::string& folder,
                       const std::function<bool()>& cancelled, bool* wasCancelled)
{
    folder.clear();
    if (wasCancelled)
        *wasCancelled = false;
    // An empty parent means the archive's own folder, or "." when the path has none.
    const std::string parent = parentGiven.empty() ? (FolderOf(archivePath).empty() ? "." : FolderOf(archivePath))
                                                   : parentGiven;
    auto failSystem = [](int error, const std::string& path) {
        FileFailure f;
        f.Set(error, path);
        return Outcome::Fail(Str::ExtractFailed, f.Text(), error);
    };

    // The locale switch lasts until the function returns, covering reading, extraction and naming.
    CUtf8Names names;
    std::unique_ptr<archive, ReadCloser> a(archive_read_new());
    if (!a)
        return failSystem(ENOMEM, archivePath);
    archive_read_support_format_zip(a.get());
    // Only the ZIP format is enabled, and the file is read in 64 KiB blocks. A positive errno
    // other than EILSEQ is reported as a system failure, and any other failure is reported as
    // unreadable with libarchive's text.
    if (archive_read_open_filename(a.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK) {
        int error = archive_errno(a.get());
        const char* text = archive_error_string(a.get());
        if (error > 0 && error != EILSEQ)
            return failSystem(error, archivePath);
        return Outcome::Fail(Str::ExtractFailed, FormatString(Str::ArchiveUnreadable, text ? text : ""));
    }

    // Stale folders of dead extractions are cleared before this run's own staging folder exists,
    // so it can never be among them.
    RemoveDeadStagingFolders(parent);
    const std::string staging = MakeStagingFolder(parent);
    if (staging.empty())
        return failSystem(errno, parent);
    CExtractor extractor(a.get(), staging, cancelled);
    bool ok = extractor.Run();
    int error = 0;
    if (ok && NameFolder(staging, parent, ExtractFolderName(archivePath), folder, error))
        return Outcome::Success();
    // The staging tree is removed on every failure, including a failed rename after a successful
    // run.
    DeleteFolderTree(staging);
    if (ok)
        return failSystem(error, JoinPath(parent, ExtractFolderName(archivePath)));
    // Causes are checked in a fixed order: cancellation, then refusal, then system failure, then
    // libarchive's error. Cancellation carries no cause text and is flagged through wasCancelled.
    if (extractor.cancelled) {
        if (wasCancelled)
            *wasCancelled = true;
        return Outcome::Fail(Str::ExtractFailed);
    }
    if (extractor.refusal.message != 0)
        return Outcome::Fail(Str::ExtractFailed, FormatString(extractor.refusal.message, extractor.refusal.entry));
    if (extractor.failure.IsSet())
        return Outcome::Fail(Str::ExtractFailed, extractor.failure.Text(), extractor.failure.error);
    return Outcome::Fail(Str::ExtractFailed, FormatString(Str::ArchiveUnreadable, extractor.archiveError));
}
