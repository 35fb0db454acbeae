#include "cli/ProgressLine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "cli/Cli.h"
#include "crypto/FileCrypt.h"
#include "res/StringTable.h"
#include "services/LongTask.h"

namespace {

// Redraws closer together than this only flicker and cost writes.
constexpr double kRedrawInterval = 0.25;
// Before this much work the speed says nothing yet.
constexpr double kFirstEstimate = 0.1;
constexpr double kMiB = 1024.0 * 1024.0;

// "\r" returns to the line's start, "ESC [K" erases what an older, longer text left.
constexpr char kLineStart[] = "\r";
constexpr char kEraseRest[] = "\x1b[K";

std::string Duration(double seconds)
{
    auto whole = static_cast<unsigned long long>(std::ceil(seconds));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
    return text;
}

double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string FormatProgress(uint64_t done, uint64_t total, double seconds)
{
    if (done > total)
        done = total;
    // The same estimate as the progress dialog's, from the first byte on.
    const TaskProgress p = EstimateProgress(done, total, done, seconds, kFirstEstimate);
    const unsigned percent = total == 0 ? 100 : static_cast<unsigned>(p.percent);
    char text[96];
    if (p.bytesPerSecond <= 0) {
        std::snprintf(text, sizeof text, "%3u%%     -- MiB/s  %s --:--", percent, LoadString(Str::CliTimeLeft).c_str());
        return text;
    }
    const double rate = p.bytesPerSecond;
    const std::string left = Duration(p.secondsLeft > 0 ? p.secondsLeft : 0);
    std::snprintf(text, sizeof text, "%3u%%  %6.1f MiB/s  %s %s", percent, rate / kMiB, LoadString(Str::CliTimeLeft).c_str(),
                  left.c_str());
    return text;
}

bool WantProgressLine(const Args& args, const CliContext& ctx)
{
    if (args.Has("--no-progress"))
        return false;
    if (args.Has("--progress"))
        return true;
    // Only std::cerr stands for descriptor 2; a test's buffer never is a terminal.
    return &ctx.err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
}

CProgressLine::CProgressLine(std::ostream& err, bool enabled, Clock clock)
    : m_err(err), m_enabled(enabled), m_clock(clock ? std::move(clock) : Clock(SteadySeconds))
{
}

CProgressLine::~CProgressLine()
{
    Finish();
}

void CProgressLine::Attach(CCryptJob& job)
{
    if (m_enabled)
        job.progress = [this](uint64_t done, uint64_t total) { Update(done, total); };
}

void CProgressLine::SetCount(size_t k, size_t n)
{
    m_count = n > 1 ? std::to_string(k) + "/" + std::to_string(n) + " " : std::string();
}

void CProgressLine::Start(uint64_t total)
{
    if (!m_enabled || m_started)
        return;
    m_started = true;
    m_startTime = m_clock();
    Draw(0, total, m_startTime);
}

void CProgressLine::StartFile(const std::string& path)
{
    struct stat st {};
    Start(::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0);
}

void CProgressLine::Update(uint64_t done, uint64_t total)
{
    if (!m_started)
        return;
    double now = m_clock();
    // The end is always shown; in between, a few redraws a second.
    if (done < total && now - m_lastDraw < kRedrawInterval)
        return;
    Draw(done, total, now);
}

void CProgressLine::Draw(uint64_t done, uint64_t total, double now)
{
    m_err << kLineStart << m_count << FormatProgress(done, total, now - m_startTime) << kEraseRest << std::flush;
    m_drawn = true;
    m_lastDraw = now;
}

void CProgressLine::Finish()
{
    if (m_drawn)
        m_err << kLineStart << kEraseRest << std::flush;
    m_drawn = false;
    m_started = false;
}
