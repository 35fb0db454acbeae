// File and folder helpers. Paths are UTF-8 byte strings with "/" separators.
// Every helper reports success as a bool and keeps no state.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>

// Mode of every file that holds a secret (configuration, key pairs, temporaries).
constexpr mode_t kSecretFileMode = 0600;
// Mode of files meant to be handed on (containers, public-key files): they
// hold nothing secret, so they get the usual mode of a new file, this less
// the umask.
constexpr mode_t kSharedFileMode = 0666;
// Mode of folders the program creates.
constexpr mode_t kFolderMode = 0700;

// True when something (file, folder, anything) exists at the path; a dangling
// symbolic link counts as existing.
bool PathExists(const std::string& path);
// The path itself is a folder (a link to one is not).
bool IsDirectory(const std::string& path);
// The path is a folder or a link that leads to one.
bool ResolvesToFolder(const std::string& path);
bool IsRegularFile(const std::string& path);

// "Read-only" is the owner's write bit being clear.
bool IsReadOnly(const std::string& path);
// Gives the owner's write bit back; true when it is set afterwards.
bool ClearReadOnly(const std::string& path);
bool SetReadOnly(const std::string& path);

struct FileFailure;

// True when the folder exists afterwards (a link to a folder counts); only the
// last level is created (mode 0700). Anything else in its place (a file, a
// dangling link) is the user's and stays: the call fails with ENOTDIR, and
// failure, when given, names the path.
bool EnsureFolder(const std::string& path, FileFailure* failure = nullptr);
// True when the file is gone, also when it never existed.
bool DeleteFileForce(const std::string& path);
// True when the folder and everything below it is gone, also when it never existed.
bool DeleteFolderTree(const std::string& path);
// fopen with the mode text; nullptr when the stream cannot be opened.
FILE* OpenFileStream(const std::string& path, const char* mode);

// Makes a new, empty, unique file "tmp<pid>-XXXXXX.tmp" (mode 0600) in the
// temp folder, atomically, and registers it for deletion on a signal (until
// DeleteFileForce removes it). Returns its path, or "" on failure.
std::string MakeTempFile();
// The same in a folder of the caller's choice (used to stage a replacement
// beside its target).
std::string MakeTempFileIn(const std::string& folder);

// Replaces target with a copy of source atomically: the copy is made in a new
// file in the target's folder (CStagedFile), flushed to disk and renamed over
// the target. On any failure the old target is as it was and no new file is
// left behind. A read-only target is replaced too (its write bit is of no
// account to rename). The new file has the source's access and modification
// times and the mode less the umask, as any new file. failure, when given,
// receives the cause of a failure.
bool ReplaceFileAtomic(const std::string& source, const std::string& target,
                       mode_t mode = kSecretFileMode, FileFailure* failure = nullptr);
// Copies source to target, refusing when target exists, also when it appears
// while the copy is made (the cause is then EEXIST); on failure no file is
// left at target. The file appears complete or not at all.
bool CopyFileExclusive(const std::string& source, const std::string& target,
                       mode_t mode = kSecretFileMode, FileFailure* failure = nullptr);

// Text after the last "/" of a path (the whole text when there is none).
std::string BaseName(const std::string& path);
// Folder part of a path, ending in "/" ("" when the path has no "/").
std::string FolderOf(const std::string& path);
// Path joined with "/" unless folder already ends in one (or is empty).
std::string JoinPath(const std::string& folder, const std::string& name);

// Reads a whole small file; false when it cannot be read.
bool ReadSmallFile(const std::string& path, std::string& content, size_t limit = 1 << 20);
