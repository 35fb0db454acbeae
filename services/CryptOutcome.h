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
