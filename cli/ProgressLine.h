// The one-line progress display of encrypt and decrypt on a terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

class Args;
struct CCryptJob;
struct CliContext;

// "  42%  153.2 MiB/s  残り 0:03" for done of total bytes after seconds of
// work; speed and time left show as "--" until there is something to go by.
std::string FormatProgress(uint64_t done, uint64_t total, double seconds);

// Whether the line is shown: --progress and --no-progress decide, otherwise
// whether the error stream is a terminal.
bool WantProgressLine(const Args& args, const CliContext& ctx);

// Redraws one line in place, at most a few times a second, and clears it at
// the end. Updates arrive from one thread at a time.
class CProgressLine {
public:
    // Seconds from any fixed point; a steady clock unless a test gives one.
    using Clock = std::function<double()>;

    CProgressLine(std::ostream& err, bool enabled, Clock clock = {});
    ~CProgressLine();
    CProgressLine(const CProgressLine&) = delete;
    CProgressLine& operator=(const CProgressLine&) = delete;

    // Routes the job's progress here.
    void Attach(CCryptJob& job);
    // File k of n of a run over several: "k/n " before the rest; nothing for one file.
    void SetCount(size_t k, size_t n);
    // Shows 0% of total: the work on the data begins. Updates before it are
    // dropped, so nothing is drawn while a message may still be printed.
    void Start(uint64_t total);
    // Start with the size of a file as the total.
    void StartFile(const std::string& path);
    void Update(uint64_t done, uint64_t total);
    // Clears the line; the next output starts at the left edge.
    void Finish();

private:
    void Draw(uint64_t done, uint64_t total, double now);

    std::ostream& m_err;
    bool m_enabled;
    Clock m_clock;
    std::string m_count;
    bool m_started = false;
    bool m_drawn = false;
    double m_startTime = 0;
    double m_lastDraw = 0;
};
