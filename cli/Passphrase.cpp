/*
 * Reads key pair passphrases from a numbered descriptor or from the terminal. The constructor
 * picks the source. Read fetches one passphrase, and ReadNew asks twice on a terminal. Unlock
 * first tries m_last, the passphrase that last opened a pair.
 */
#include "cli/Passphrase.h"

#include <cerrno>
#include <iostream>
#include <unistd.h>

#include "cli/Cli.h"
#include "crypto/KeyFiles.h"
#include "res/StringTable.h"

CPassphraseSource::CPassphraseSource(const Args& args, CliContext& ctx) : m_ctx(ctx)
{
    // A descriptor, when given, wins: the terminal is never checked, so m_terminal stays false.
    if (auto fd = args.Value("--passphrase-fd")) {
        std::optional<int> number = ParseIndex(*fd);
        m_valid = number.has_value();
        if (m_valid)
            m_fd = *number;
        else
            ctx.FailText(LoadString(Str::PassphraseInput) + ": --passphrase-fd " + *fd);
        return;
    }
    m_terminal = InputIsTerminal(ctx.in);
}

bool CPassphraseSource::ReadFdLine(std::string& line)
{
    // A byte at a time: the next line stays in the descriptor for the next read.
    line.clear();
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(m_fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // At end of file or on an error, a last line without a newline still counts; nothing read
        // at all gives false.
        if (n <= 0)
            return any;
        any = true;
        if (c == '\n')
            break;
        line.push_back(c);
        c = 0;
    }
    // A line ending in CRLF loses its carriage return as well.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

bool CPassphraseSource::Read(int prompt, CPassphrase& out)
{
    out.Wipe();
    // With no descriptor and no terminal, nothing is read and the failure is reported as
    // PassphraseInput.
    const bool ok = FromFd() ? ReadFdLine(out.Text()) : m_terminal && ReadSecretLine(m_ctx.in, prompt, out.Text());
    if (!ok)
        m_ctx.Fail(Str::PassphraseInput);
    return ok;
}

bool CPassphraseSource::ReadNew(int prompt, CPassphrase& out)
{
    if (!Read(prompt, out))
        return false;
    // A descriptor line is taken once, and an empty passphrase needs no confirmation.
    if (FromFd() || out.Empty())
        return true;
    CPassphrase again;
    if (!Read(Str::PassphraseAgainPrompt, again))
        return false;
    if (again.Text() != out.Text()) {
        out.Wipe();
        m_ctx.Fail(Str::PassphraseMismatch);
        return false;
    }
    return true;
}

bool CPassphraseSource::Unlock(CKeyPair& pair)
{
    if (!pair.IsLocked())
        return true;
    // Pairs that share a passphrase within one command are opened with a single prompt.
    if (!m_last.Empty() && pair.Unlock(m_last.Text()))
        return true;
    if (!Available()) {
        m_ctx.Fail(Str::CliPassphraseNeeded);
        return false;
    }
    // On a terminal, three wrong answers each report PassphraseWrong, and then false is returned.
    const int tries = FromFd() ? 1 : 3;
    for (int i = 0; i < tries; ++i) {
        CPassphrase given;
        if (!Read(Str::PassphrasePrompt, given))
            return false;
        if (pair.Unlock(given.Text())) {
            m_last.Wipe();
            m_last.Text().append(given.Text());
            return true;
        }
        m_ctx.Fail(Str::PassphraseWrong);
    }
    return false;
}
