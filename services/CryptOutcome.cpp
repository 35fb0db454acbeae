/*
 * Turns a failed CCryptJob into what the user is told. The Outcome functions give the failure
 * message with a cause and an errno. The Describe functions build the window's text, where a
 * system failure is reworded as an unreadable input or an unwritable output, and the system's raw
 * words are kept as the detail. A decryption that failed as not a container is told as a text file
 * when its first bytes read as text.
 */
#include "services/CryptOutcome.h"

#include <cstdio>

#include "res/StringTable.h"
#include "services/SystemCause.h"

namespace {

// The container's fault when it has one, else the system's reason.
std::string DecryptFailureCause(const CCryptJob& job)
{
    switch (job.failureKind) {
    case CryptFailureKind::Damaged:
        return LoadString(Str::DecryptCauseDamaged);
    case CryptFailureKind::NoKeyPair:
        return FormatString(Str::DecryptCauseNoKeyPair, job.identifier);
    case CryptFailureKind::NotContainer:
        return LoadString(Str::DecryptCauseNotContainer);
    case CryptFailureKind::Locked:
        return LoadString(Str::DecryptCauseLocked);
    case CryptFailureKind::System:
    case CryptFailureKind::Unknown:
        break;
    }
    return job.cause;
}

// The system refused a path other than the one the work read from.
bool OutputRefused(const std::string& input, const CCryptJob& job)
{
    // An empty failedPath counts as the input's, so a system failure that names no path is told as
    // an unreadable input.
    return job.failureKind == CryptFailureKind::System && !job.failedPath.empty() && job.failedPath != input;
}

CryptFailureReport Describe(int message, const std::string& file, const std::string& containerCause,
                            const CCryptJob& job)
{
    CryptFailureReport report;
    report.outputRefused = OutputRefused(file, job);
    std::string cause = containerCause;
    // For a system failure the given cause is replaced, which is why DescribeDecryptionFailure
    // passes none; the job's own cause moves to the details.
    if (job.failureKind == CryptFailureKind::System) {
        const int where = report.outputRefused ? Str::OutputNotWritable : Str::InputNotReadable;
        cause = FormatString(where, SystemCauseText(job.systemError));
        report.detail = job.cause;
    }
    // The text is the message, a blank line, the file, and then a cause line only when there is a
    // cause. An encryption that failed for a reason other than the system shows no cause line,
    // since its containerCause is empty.
    report.text = LoadString(message) + "\n\n" + FormatString(Str::FailureFile, file);
    if (!cause.empty())
        report.text += "\n" + FormatString(Str::FailureCause, cause);
    return report;
}

}  // namespace

Outcome EncryptionFailure(const CCryptJob& job)
{
    return Outcome::Fail(Str::EncryptFailed, job.cause, job.systemError);
}

Outcome DecryptionFailure(const CCryptJob& job)
{
    return Outcome::Fail(Str::DecryptFailed, DecryptFailureCause(job), job.systemError);
}

CryptFailureReport DescribeEncryptionFailure(const std::string& source, const CCryptJob& job)
{
    return Describe(Str::EncryptFailed, source, {}, job);
}

namespace {

// Whether the file begins as text does (UTF-8, no control characters but
// line ends and tabs): a letter or a note picked by mistake, not a container.
bool BeginsAsText(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    unsigned char head[4096];
    const size_t length = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    // An empty or unopenable file is not taken as text.
    if (length == 0)
        return false;
    size_t i = 0;
    while (i < length) {
        const unsigned char c = head[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\n' && c != '\r' && c != '\t')
                return false;
            if (c == 0x7f)
                return false;
            ++i;
            continue;
        }
        // The lead byte gives the number of continuation bytes: 110xxxxx one, 1110xxxx two,
        // 11110xxx three. A stray continuation byte or a longer lead gives -1, and 0xC0/0xC1 can
        // only start overlong forms. "é" (C3 A9) passes with more = 1, and i moves on by 2.
        const int more = (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : -1;
        if (more < 0 || c == 0xc0 || c == 0xc1)
            return false;
        // A sequence cut by the end of what was read still counts.
        for (int k = 1; k <= more && i + k < length; ++k)
            if ((head[i + k] & 0xc0) != 0x80)
                return false;
        i += 1 + more;
    }
    return true;
}

}  // namespace

CryptFailureReport DescribeDecryptionFailure(const std::string& container, const CCryptJob& job)
{
    const bool system = job.failureKind == CryptFailureKind::System;
    std::string cause = system ? std::string() : DecryptFailureCause(job);
    if (job.failureKind == CryptFailureKind::NotContainer && BeginsAsText(container))
        cause = LoadString(Str::DecryptCauseTextFile);
    return Describe(Str::DecryptFailed, container, cause, job);
}
