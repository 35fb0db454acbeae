#include "services/CryptOutcome.h"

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
    case CryptFailureKind::System:
    case CryptFailureKind::Unknown:
        break;
    }
    return job.cause;
}

// The system refused a path other than the one the work read from.
bool OutputRefused(const std::string& input, const CCryptJob& job)
{
    return job.failureKind == CryptFailureKind::System && !job.failedPath.empty() && job.failedPath != input;
}

CryptFailureReport Describe(int message, const std::string& file, const std::string& containerCause,
                            const CCryptJob& job)
{
    CryptFailureReport report;
    report.outputRefused = OutputRefused(file, job);
    std::string cause = containerCause;
    if (job.failureKind == CryptFailureKind::System) {
        const int where = report.outputRefused ? Str::OutputNotWritable : Str::InputNotReadable;
        cause = FormatString(where, SystemCauseText(job.systemError));
        report.detail = job.cause;
    }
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

CryptFailureReport DescribeDecryptionFailure(const std::string& container, const CCryptJob& job)
{
    const bool system = job.failureKind == CryptFailureKind::System;
    return Describe(Str::DecryptFailed, container, system ? std::string() : DecryptFailureCause(job), job);
}
