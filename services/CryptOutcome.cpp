#include "services/CryptOutcome.h"

#include "res/StringTable.h"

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

}  // namespace

Outcome EncryptionFailure(const CCryptJob& job)
{
    return Outcome::Fail(Str::EncryptFailed, job.cause, job.systemError);
}

Outcome DecryptionFailure(const CCryptJob& job)
{
    return Outcome::Fail(Str::DecryptFailed, DecryptFailureCause(job), job.systemError);
}
