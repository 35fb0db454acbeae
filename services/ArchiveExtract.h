// A decrypted folder (a ZIP archive) made a folder again. Everything is
// extracted into a hidden staging folder beside the target, which gets its
// name only when the whole archive is in; a refused entry or a failure
// removes the staging folder, so nothing is left and nothing is replaced; one
// left by a killed process goes with the next extraction in that folder.
#pragma once

#include <functional>
#include <locale.h>
#include <string>

#include "services/Outcome.h"

// libarchive converts names between the archive's UTF-8 and the locale's
// character set, which under the C locale has no room for them: while one
// lives, this thread works in C.UTF-8. Archives are made and read within one.
class CUtf8Names {
public:
    CUtf8Names();
    ~CUtf8Names();
    CUtf8Names(const CUtf8Names&) = delete;
    CUtf8Names& operator=(const CUtf8Names&) = delete;

private:
    locale_t m_utf8 = nullptr;
    locale_t m_previous = nullptr;
};

// Whether a file's name ends in ".zip" (in any case) after something: what a
// decrypted folder is stored as, and what is offered for extraction.
bool IsFolderArchiveName(const std::string& path);

// "Photos" for ".../Photos.zip" (the ".zip" in any case); the bare name otherwise.
std::string ExtractFolderName(const std::string& archivePath);

// Whether a symbolic link at entryPath (inside a folder, "/" separated) with
// this target points into that folder, judged on the names alone: relative,
// and never above the folder with its ".." counted.
bool LinkStaysInside(const std::string& entryPath, const std::string& target);

// Extracts the ZIP archive at archivePath into a new folder in parent (the
// archive's folder when empty): ExtractFolderName, or "NAME (2)", "NAME (3)"
// ... when that is taken; an existing folder is never written into. Refused,
// with the entry's name in the cause: absolute names, "..", links that do
// not lead to something inside the folder, entries written through a link,
// hard links, devices and sockets, and names given twice (the cause names the
// entry; error is then 0). folder
// receives the new folder's path on success. cancelled is polled between
// pieces of work; a stopped run leaves nothing and says so in wasCancelled.
Outcome ExtractArchive(const std::string& archivePath, const std::string& parent, std::string& folder,
                       const std::function<bool()>& cancelled = {}, bool* wasCancelled = nullptr);
