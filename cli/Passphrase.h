// Where a command's key pair passphrases come from: --passphrase-fd N (one
// line each, in order), else the terminal on standard input (no echo), else
// nowhere. Never from the command line itself.
#pragma once

#include <string>

#include "crypto/Passphrase.h"

struct CliContext;
class Args;
class CKeyPair;

class CPassphraseSource {
public:
    CPassphraseSource(const Args& args, CliContext& ctx);

    // False after reporting a --passphrase-fd that is no descriptor number.
    bool Valid() const { return m_valid; }
    bool FromFd() const { return m_fd >= 0; }
    bool Available() const { return FromFd() || m_terminal; }

    // The next line of the descriptor, or the answer to prompt on the
    // terminal; false when none can be read (reported).
    bool Read(int prompt, CPassphrase& out);
    // A new passphrase: from the descriptor once, on the terminal twice (and
    // they must agree). Empty is allowed; the caller says what it means.
    bool ReadNew(int prompt, CPassphrase& out);
    // Opens a locked pair: the passphrase that opened one before, else asked
    // (three tries on a terminal, one line of the descriptor). False when it
    // stays locked.
    bool Unlock(CKeyPair& pair);

private:
    bool ReadFdLine(std::string& line);

    CliContext& m_ctx;
    int m_fd = -1;
    bool m_terminal = false;
    bool m_valid = true;
    CPassphrase m_last;  // the one that last opened a pair
};
