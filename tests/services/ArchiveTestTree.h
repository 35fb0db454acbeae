// Folder trees and ZIP fixtures for the archive tests, made and read with
// the real file system and the real libarchive.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "services/ArchiveExtract.h"
#include "tests/support/TestDataDir.h"

// What a tree holds, by path inside it: "d" for a folder, "f:" and the bytes
// for a file, "l:" and the target for a link, "?" for anything else.
using Tree = std::map<std::string, std::string>;

inline void ReadTreeInto(const std::string& root, const std::string& rel, Tree& tree)
{
    for (const std::string& name : FileNamesIn(root + rel)) {
        const std::string path = rel + name;
        struct stat st {};
        ::lstat((root + path).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            tree[path] = "d";
            ReadTreeInto(root, path + "/", tree);
        } else if (S_ISREG(st.st_mode)) {
            tree[path] = "f:" + ReadFileBytes(root + path);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = ::readlink((root + path).c_str(), target, sizeof target);
            tree[path] = "l:" + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        } else {
            tree[path] = "?";
        }
    }
}

// root ends in "/".
inline Tree ReadTree(const std::string& root)
{
    Tree tree;
    ReadTreeInto(root, "", tree);
    return tree;
}

// The entries of a ZIP archive in the same terms (folders without their "/").
inline Tree ReadZip(const std::string& path)
{
    Tree tree;
    CUtf8Names names;
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, path.c_str(), 1 << 16) != ARCHIVE_OK) {
        archive_read_free(a);
        return {{"<unreadable>", path}};
    }
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        std::string name = archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry) : "<no name>";
        switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
            if (!name.empty() && name.back() == '/')
                name.pop_back();
            tree[name] = "d";
            break;
        case AE_IFLNK: tree[name] = std::string("l:") + archive_entry_symlink_utf8(entry); break;
        case AE_IFREG: {
            std::string bytes;
            char buffer[65536];
            la_ssize_t n;
            while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0)
                bytes.append(buffer, static_cast<size_t>(n));
            tree[name] = "f:" + bytes;
            break;
        }
        default: tree[name] = "?";
        }
    }
    archive_read_free(a);
    return tree;
}

// An entry of a ZIP fixture: a folder ("d"), a file ("f:bytes") or a link
// ("l:target"), with the Unix file type the reader is to see, when another.
struct ZipEntry {
    std::string name;
    std::string what;
    unsigned fileType = 0;  // e.g. S_IFIFO: put into the central directory afterwards
};

// Sets the Unix mode of the central directory record of name.
inline void PatchZipMode(std::string& zip, const std::string& name, unsigned mode)
{
    const std::string signature("PK\x01\x02", 4);
    for (size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4)) {
        auto u16 = [&](size_t o) { return static_cast<unsigned char>(zip[at + o]) | static_cast<unsigned char>(zip[at + o + 1]) << 8; };
        const size_t nameLength = u16(28);
        if (zip.compare(at + 46, nameLength, name) != 0)
            continue;
        zip[at + 5] = 3;  // made on Unix, so the mode counts
        zip[at + 40] = static_cast<char>(mode & 0xff);
        zip[at + 41] = static_cast<char>((mode >> 8) & 0xff);
    }
}

inline void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries)
{
    CUtf8Names names;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_option(a, "zip", "hdrcharset", "UTF-8");
    // Stored, so the patched record is easy to find and nothing else moves.
    archive_write_set_option(a, "zip", "compression", "store");
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open_filename(a, path.c_str());
    for (const ZipEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, e.name.c_str());
        archive_entry_set_perm(entry, 0644);
        const std::string body = e.what.size() > 2 ? e.what.substr(2) : "";
        if (e.what == "d") {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
        } else if (e.what.rfind("l:", 0) == 0) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink_utf8(entry, body.c_str());
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, static_cast<la_int64_t>(body.size()));
        }
        archive_write_header(a, entry);
        if (e.what.rfind("f:", 0) == 0)
            archive_write_data(a, body.data(), body.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    std::string bytes = ReadFileBytes(path);
    bool patched = false;
    for (const ZipEntry& e : entries)
        if (e.fileType != 0) {
            PatchZipMode(bytes, e.name, e.fileType | 0644);
            patched = true;
        }
    if (patched)
        WriteFileBytes(path, bytes);
}
