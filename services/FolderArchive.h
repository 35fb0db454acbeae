// A folder sent as one container: its ZIP archive, which a recipient on any
// system opens with the tools at hand. The archive is built in an unnamed
// file (no name on disk, gone with the process) and encrypted from there,
// stored under the name "FOLDER.zip".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crypto/FileCrypt.h"
#include "services/LongTask.h"
#include "services/Outcome.h"
#include "util/Handles.h"

struct FolderArchive {
    CUniqueFd file;          // the archive, an unnamed file
    std::string path;        // "/proc/self/fd/N": where a reader by path opens it
    std::string storedName;  // "FOLDER.zip"
    uint64_t size = 0;
    // Entries left out, as paths inside the folder: symbolic links that lead
    // out of it or nowhere, and what is neither file, folder nor link (FIFOs, sockets,
    // devices).
    std::vector<std::string> skipped;
    bool cancelled = false;  // the run was stopped; nothing is left
};

// "FOLDER.zip" for ".../FOLDER" (a trailing "/" aside).
std::string ArchiveNameOf(const std::string& folder);

// Archives folder (its contents, without the folder itself as a level) into
// an unnamed file made in scratchFolder. Regular files and folders with
// UTF-8 names; a symbolic link is stored as a link when it leads to
// something inside the folder and left out otherwise (leading out, dangling);
// no link is ever followed for its contents.
// cancelled is polled between pieces of work. On failure archive.file is
// closed and the Outcome names the path and the system's reason.
Outcome ArchiveFolder(const std::string& folder, const std::string& scratchFolder, FolderArchive& archive,
                      const std::function<bool()>& cancelled = {});

// Encrypts folder's archive into a container at output, as EncryptFile does
// a file (the job is filled the same way). The archive is built in output's
// folder, so the disk holds at most the archive and the container.
// skipped receives the entries the archive left out.
bool EncryptFolder(const std::string& folder, const std::string& output, CPublicKey& key,
                   CCryptJob* job = nullptr, std::vector<std::string>* skipped = nullptr);

// EncryptFolder as a task (the progress is the encryption's).
std::unique_ptr<CLongTask> MakeEncryptFolderTask(const std::string& folder, const std::string& target,
                                                 std::shared_ptr<CPublicKey> key, bool replaceExisting,
                                                 std::shared_ptr<std::vector<std::string>> skipped = nullptr);
