/*
 * Records how a run ends in the caller's CCryptJob or, when none is given, a local one. Only the
 * first failure's text, error, path and kind are kept. Each Fail method returns false, so callers
 * can return its result directly.
 */
#include "crypto/CryptRun.h"

#include <algorithm>

namespace {

// The most worker threads worth starting.
constexpr size_t kMaxWorkers = 8;

}  // namespace

// With no job given, job binds to local, which is declared before it and so is constructed first.
JobScope::JobScope(CCryptJob* given) : job(given != nullptr ? *given : local)
{
    local.replaceExisting = true;
    job.wasCancelled = false;
    job.cause.clear();
    job.systemError = 0;
    job.failedPath.clear();
    job.failureKind = CryptFailureKind::Unknown;
    job.identifier.clear();
}

bool JobScope::Fail(const FileFailure& failure)
{
    if (failure.IsSet() && job.cause.empty()) {
        job.cause = failure.Text();
        job.systemError = failure.error;
        job.failedPath = failure.path;
        FailAs(CryptFailureKind::System);
    }
    return false;
}

bool JobScope::FailAs(CryptFailureKind kind)
{
    if (job.failureKind == CryptFailureKind::Unknown)
        job.failureKind = kind;
    return false;
}

bool JobScope::FailReading(const CEncryptedFile& container)
{
    return container.Failure().IsSet() ? Fail(container.Failure()) : FailAs(CryptFailureKind::Damaged);
}

bool JobScope::FailSystem(int error, const std::string& path)
{
    FileFailure failure;
    failure.Set(error, path);
    return Fail(failure);
}

bool JobScope::Cancelled()
{
    if (job.cancelled && job.cancelled()) {
        job.wasCancelled = true;
        return true;
    }
    return false;
}

void JobScope::Progress(uint64_t done, uint64_t total)
{
    // Never backwards, never past the total.
    done = std::min(done, total);
    // Example: with total 100, a call with 150 reports 100, and a later call with 80 reports 100
    // again.
    if (done < lastDone)
        done = lastDone;
    lastDone = done;
    if (job.progress)
        job.progress(done, total);
}

size_t WantedWorkers()
{
    // At least one worker even when UsableCpus gives 0, and never more than kMaxWorkers.
    return std::clamp<size_t>(CWorkerPool::UsableCpus(), 1, kMaxWorkers);
}
