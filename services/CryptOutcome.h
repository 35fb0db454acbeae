// What a finished encryption or decryption means for the user: the message,
// and the cause under it (what is wrong with the container, or the system's
// reason with its path), with the errno behind it (EEXIST: a file of the
// output's name appeared while the work ran).
#pragma once

#include <string>

#include "crypto/FileCrypt.h"
#include "services/Outcome.h"

Outcome EncryptionFailure(const CCryptJob& job);
Outcome DecryptionFailure(const CCryptJob& job);

// A failure as the window tells it: the message, the file the work was about
// and the cause in words, all in the box's text; the system's own words with
// the path they concern as its details.
struct CryptFailureReport {
    std::string text;
    std::string detail;
    // The system refused the output (its folder, its disk, its name): the
    // same work may succeed in another place.
    bool outputRefused = false;
};
// file: the source of an encryption, the container of a decryption.
CryptFailureReport DescribeEncryptionFailure(const std::string& source, const CCryptJob& job);
CryptFailureReport DescribeDecryptionFailure(const std::string& container, const CCryptJob& job);
