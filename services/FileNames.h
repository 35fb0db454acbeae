// Names the encrypt and decrypt commands propose.
#pragma once

#include <string>

// The source's file name with its last extension replaced by ".enj":
// report.docx -> report.enj, archive.tar.gz -> archive.tar.enj, README ->
// README.enj, .profile -> .enj.
std::string ProposeEncryptedName(const std::string& sourcePath);

// The name a container's sender stored, as a name to write the plaintext
// under without the user having typed it: a bare file name
// (ProposedOutputName) whose leading dot and control characters (bytes below
// 0x20, and 0x7F) are each replaced by "_", so that it can neither hide
// itself nor replace a dotfile nor drive a terminal that shows it:
// .bashrc -> _bashrc, "a\x1b[31mb" -> a_[31mb. "" when nothing usable is left.
std::string SafeOutputName(const std::string& storedName);

// The file name an export of the key pair called name proposes: the name as a
// safe file name ("/" becomes "_", as SafeOutputName otherwise) followed by
// extension (".key", ".exp"); "key" stands for a name with nothing usable.
std::string ProposeExportName(const std::string& name, const std::string& extension);

// Whether path is a regular file that starts as a container does ("WQKE"):
// what the desktop program decrypts when it is given a file, whatever its name.
bool StartsAsContainer(const std::string& path);
