/*
 * Wraps POSIX calls for path checks, mode changes, folder creation, deletion, temporary files and
 * whole-file copies. The checks built on LStat judge a link as itself, while ResolvesToFolder and
 * IsRegularFile follow it. A copy runs in three steps: CopyToStaged creates a CStagedFile beside
 * the target, CopyInto fills it from the source and stamps the source's times, then Commit either
 * replaces the target or refuses an existing one. Temporary files are registered with TempFiles
 * when made and unregistered when DeleteFileForce removes them.
 */
#include "util/FileUtil.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/FdIo.h"
#include "util/FolderPaths.h"
#include "util/TempFiles.h"

namespace {

bool LStat(const std::string& path, struct stat& st)
{
    // An empty path is refused before any system call; lstat reports a link itself, not what it
    // points to.
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// Copies the whole of source into an open descriptor.
bool CopyInto(const std::string& source, int outFd, FileFailure& failure, const std::string& target)
{
    int inFd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (inFd < 0) {
        failure.Set(errno, source);
        return false;
    }
    // Taken before reading, which may touch the access time.
    struct stat st {};
    // If fstat fails, ok stays false, so the loop and the time stamping are skipped but inFd is
    // still closed below.
    bool ok = ::fstat(inFd, &st) == 0;
    if (!ok)
        failure.Set(errno, source);
    char buffer[65536];
    while (ok) {
        // ReadFull comes back short only at end of file, so a short read ends the loop; a
        // 131072-byte source takes two full reads and a third of 0 bytes, whose empty write is
        // harmless.
        FdIoResult read = ReadFull(inFd, buffer, sizeof buffer);
        if (read.Failed()) {
            failure.Set(read.error, source);
            ok = false;
            break;
        }
        FdIoResult written = WriteAll(outFd, buffer, read.bytes);
        if (written.Failed()) {
            // Read failures name the source and write failures the target, so the caller can tell
            // which side broke.
            failure.Set(written.error, target);
            ok = false;
            break;
        }
        if (read.bytes < sizeof buffer)
            break;
    }
    // The copy keeps the source's access and modification times (as cp -p).
    if (ok) {
        // The times come from the fstat taken before reading, so the copy gets the source's
        // original access time.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ok = ::futimens(outFd, times) == 0;
        if (!ok)
            failure.Set(errno, target);
    }
    ::close(inFd);
    return ok;
}

bool CopyToStaged(const std::string& source, const std::string& target, mode_t mode, bool replace,
                  FileFailure* failure)
{
    CStagedFile staged;
    FileFailure local;
    // A folder at the target is refused with EISDIR before any staged file is made.
    bool ok = !target.empty() && !IsDirectory(target);
    if (!ok)
        local.Set(EISDIR, target);
    // If Create fails, local stays unset and the cause is taken from staged.Failure() below.
    ok = ok && staged.Create(target, mode);
    if (ok && !CopyInto(source, staged.Fd(), local, target))
        ok = false;
    else if (ok && !staged.Commit(replace))
        ok = false;
    if (!ok && failure != nullptr)
        *failure = local.IsSet() ? local : staged.Failure();
    return ok;
}

}  // namespace

bool PathExists(const std::string& path)
{
    struct stat st;
    return LStat(path, st);
}

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return LStat(path, st) && S_ISDIR(st.st_mode);
}

bool ResolvesToFolder(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsReadOnly(const std::string& path)
{
    struct stat st;
    // A link is never reported read-only.
    return LStat(path, st) && !S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

bool ClearReadOnly(const std::string& path)
{
    struct stat st;
    if (!LStat(path, st))
        return false;
    // A link is left alone because chmod would follow it and change its target.
    if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR))
        return true;
    // The mask 07777 keeps the permission and special bits and drops the file type bits: 0444
    // becomes 0644.
    return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool SetReadOnly(const std::string& path)
{
    struct stat st;
    if (!LStat(path, st))
        return false;
    // All three write bits are cleared: 0664 becomes 0444.
    return ::chmod(path.c_str(), (st.st_mode & 07777) & ~(S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool EnsureFolder(const std::string& path, FileFailure* failure)
{
    FileFailure local;
    // Failures go to the caller's record when one is given, otherwise to a throwaway local.
    FileFailure& why = failure ? *failure : local;
    if (ResolvesToFolder(path))
        return true;
    if (path.empty()) {
        why.Set(ENOENT, path);
        return false;
    }
    // Whatever stands there was not made by us: never deleted, only refused.
    if (PathExists(path)) {
        why.Set(ENOTDIR, path);
        return false;
    }
    // If mkdir fails because another process created the folder meanwhile, the recheck still
    // counts that as success.
    if (::mkdir(path.c_str(), kFolderMode) == 0 || ResolvesToFolder(path))
        return true;
    // EEXIST here means something other than a folder took the path, so it is reported as ENOTDIR,
    // the same as the refusal above.
    why.Set(errno == EEXIST ? ENOTDIR : errno, path);
    return false;
}

bool DeleteFileForce(const std::string& path)
{
    struct stat st;
    // Nothing at the path counts as already deleted.
    if (!LStat(path, st))
        return true;
    if (S_ISDIR(st.st_mode))
        return false;
    if (!ClearReadOnly(path))
        return false;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return false;
    // The path leaves the signal-time cleanup list only after it is gone.
    UnregisterTempPath(path);
    return true;
}

bool DeleteFolderTree(const std::string& path)
{
    struct stat st;
    if (!LStat(path, st))
        return true;
    if (!S_ISDIR(st.st_mode))
        return false;
    // A folder without its write bit cannot lose its entries.
    if (!ClearReadOnly(path))
        return false;
    bool ok = true;
    // IsDirectory uses lstat, so a link to a folder is unlinked as a file and never followed into.
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            std::string child = JoinPath(path, name);
            // The first child that cannot be removed stops the walk, and the folder is kept.
            ok = IsDirectory(child) ? DeleteFolderTree(child) : DeleteFileForce(child);
            if (!ok)
                break;
        }
        ::closedir(dir);
    }
    if (!ok)
        return false;
    return ::rmdir(path.c_str()) == 0 || errno == ENOENT;
}

FILE* OpenFileStream(const std::string& path, const char* mode)
{
    if (path.empty())
        return nullptr;
    return std::fopen(path.c_str(), mode);
}

std::string MakeTempFileIn(const std::string& folder)
{
    // The process id in the name lets a later run tell a file left by a
    // dead process from one still in use.
    std::string pattern = JoinPath(folder, TempNamePrefix() + "XXXXXX.tmp");
    // The suffix length 4 covers ".tmp", so mkostemps replaces the six X characters before it.
    int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
    if (fd < 0)
        return {};
    // Registered straight after creation, so a signal from here on still removes it.
    RegisterTempPath(pattern);
    ::fchmod(fd, kSecretFileMode);
    ::close(fd);
    return pattern;
}

std::string MakeTempFile()
{
    // Empty until SetFolderPaths has published the folders; then no file is made.
    const std::string& temp = GetTempFolder();
    if (temp.empty())
        return {};
    return MakeTempFileIn(temp);
}

bool ReplaceFileAtomic(const std::string& source, const std::string& target, mode_t mode, FileFailure* failure)
{
    return CopyToStaged(source, target, mode, true, failure);
}

bool CopyFileExclusive(const std::string& source, const std::string& target, mode_t mode, FileFailure* failure)
{
    return CopyToStaged(source, target, mode, false, failure);
}

std::string BaseName(const std::string& path)
{
    auto pos = path.rfind('/');
    // "a/b.txt" gives "b.txt"; "a/" gives "".
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string FolderOf(const std::string& path)
{
    auto pos = path.rfind('/');
    // "a/b.txt" gives "a/"; "/x" gives "/".
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    // An empty folder leaves the name as it is, so the result stays relative.
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool ReadSmallFile(const std::string& path, std::string& content, size_t limit)
{
    FILE* f = OpenFileStream(path, "rb");
    if (!f)
        return false;
    content.clear();
    char buffer[4096];
    size_t n;
    bool ok = true;
    // The limit is checked after each chunk; a file of exactly limit bytes passes, and a larger
    // one returns false with up to limit + 4095 bytes left in content.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        content.append(buffer, n);
        if (content.size() > limit) {
            ok = false;
            break;
        }
    }
    // ferror tells a read failure apart from a normal end of file.
    if (std::ferror(f))
        ok = false;
    std::fclose(f);
    return ok;
}
