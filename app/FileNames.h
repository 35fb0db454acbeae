// Names the encrypt and decrypt commands propose.
#pragma once

#include <string>

// The source's file name with its last extension replaced by ".enj":
// report.docx -> report.enj, archive.tar.gz -> archive.tar.enj, README ->
// README.enj, .profile -> .enj.
std::string ProposeEncryptedName(const std::string& sourcePath);
