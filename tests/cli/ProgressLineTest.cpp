/*
 * Checks the one-line progress display of the command-line tool. FormatProgress turns bytes done,
 * the total and elapsed seconds into percent, MiB/s and time left, and CProgressLine redraws that
 * text on a stream each time a job's progress callback fires. The clock is injected as a lambda,
 * so the tests set the time by hand. A line is attached to a job, started with the total, fed
 * through the job's callback and finished, which clears it; calls after that write nothing. The
 * last test runs the real tool to see when the line appears and on which stream.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/ProgressLine.h"
#include "crypto/FileCrypt.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

// Every speed in the expected text is bytes per second divided by this 1048576.
constexpr uint64_t kMiB = 1024 * 1024;
// A carriage return followed by the ANSI erase-to-end-of-line sequence; this is what Finish
// writes, leaving the line empty.
const std::string kClear = "\r\x1b[K";

// Each redraw goes back to the start of the line and then erases whatever an older, longer text
// left after the new one.
std::string Drawn(const std::string& text)
{
    return "\r" + text + "\x1b[K";
}

}  // namespace

// Percent is rounded down: 10 of 64 MiB is 15.6 and shows as 15, and 999 of 1000 shows as 99. Time
// left is rounded up: 63 MiB left at 2 MiB/s is 31.5 s, shown as 0:32. With 3600 s left the
// display gains an hours field.
TEST(ProgressLineTest, FormatShowsPercentSpeedAndTimeLeft)
{
    struct Case {
        uint64_t done, total;
        double seconds;
        const char* shown;
    } cases[] = {
        {0, 64 * kMiB, 0.0, "  0%     -- MiB/s  残り --:--"},
        {10 * kMiB, 64 * kMiB, 0.05, " 15%     -- MiB/s  残り --:--"},  // too early to tell
        {50 * kMiB, 100 * kMiB, 1.0, " 50%    50.0 MiB/s  残り 0:01"},
        {1 * kMiB, 64 * kMiB, 0.5, "  1%     2.0 MiB/s  残り 0:32"},    // 31.5 s rounds up
        {999, 1000, 1.0, " 99%     0.0 MiB/s  残り 0:01"},               // never 100% before the end
        {64 * kMiB, 64 * kMiB, 0.4, "100%   160.0 MiB/s  残り 0:00"},
        {70, 64, 1.0, "100%     0.0 MiB/s  残り 0:00"},                  // an overshoot is the end
        {0, 0, 1.0, "100%     -- MiB/s  残り --:--"},                     // an empty file
        {kMiB, 3601 * kMiB, 1.0, "  0%     1.0 MiB/s  残り 1:00:00"},
        {2000 * kMiB, 4000 * kMiB, 1.0, " 50%  2000.0 MiB/s  残り 0:01"},
    };
    // The failure message names the case by its byte counts, because several cases share a total.
    for (const auto& c : cases)
        EXPECT_EQ(FormatProgress(c.done, c.total, c.seconds), c.shown) << c.done << " of " << c.total;
}

// Speed is measured from the time of Start (10.0), not from construction. At 10.30 with 1 MiB done
// the speed is 1/0.3 = 3.3 MiB/s; the 3 MiB left take 0.9 s, shown as 0:01.
TEST(ProgressLineTest, CallbacksRedrawAFewTimesASecondAndTheEndClears)
{
    double now = 10.0;
    std::ostringstream err;
    CCryptJob job;
    {
        // The lambda returns the test's now, so each step sets the clock before it calls back.
        CProgressLine line(err, true, [&] { return now; });
        line.Attach(job);
        ASSERT_TRUE(job.progress);
        // So a callback that fires before Start must leave the stream untouched.
        job.progress(0, 4 * kMiB);  // before the data's work: a message may still come
        EXPECT_EQ(err.str(), "");

        // Redraws happen 0.3 s after the last drawn line (10.00 to 10.30, then 10.30 to 10.60),
        // while gaps of 0.1 and 0.2 s write nothing. The final 4 of 4 MiB still draws at 10.65, at
        // 4/0.65 = 6.2 MiB/s.
        struct Step {
            double at;
            uint64_t done;
            std::string expected;  // what this callback adds
        } steps[] = {
            {10.10, kMiB / 2, ""},  // too soon after 0%
            {10.30, 1 * kMiB, Drawn(" 25%     3.3 MiB/s  残り 0:01")},
            {10.40, 2 * kMiB, ""},
            {10.50, 2 * kMiB, ""},
            {10.60, 3 * kMiB, Drawn(" 75%     5.0 MiB/s  残り 0:01")},
            {10.65, 4 * kMiB, Drawn("100%     6.2 MiB/s  残り 0:00")},  // the end always shows
        };
        // Start draws 0% at once, with no speed and no time left.
        line.Start(4 * kMiB);
        EXPECT_EQ(err.str(), Drawn("  0%     -- MiB/s  残り --:--"));
        for (const auto& step : steps) {
            // The stream is emptied before each step, so each expectation holds only that
            // callback's output.
            err.str("");
            now = step.at;
            job.progress(step.done, 4 * kMiB);
            EXPECT_EQ(err.str(), step.expected) << "at " << step.at;
        }
        err.str("");
        line.Finish();
        EXPECT_EQ(err.str(), kClear);
        err.str("");
        // A late callback after Finish must write nothing.
        job.progress(4 * kMiB, 4 * kMiB);
    }
    EXPECT_EQ(err.str(), "");  // nothing after the end, not even from the destructor

    // Turned off, the job gets no callback and nothing is written.
    CCryptJob quiet;
    CProgressLine off(err, false, [&] { return now; });
    off.Attach(quiet);
    off.Start(100);
    off.Finish();
    EXPECT_FALSE(quiet.progress);
    EXPECT_EQ(err.str(), "");
}

// Runs real encrypt and decrypt commands for four combinations of terminal and option. On a
// terminal the drawn text is looked for in the captured out; otherwise it is looked for in err,
// and out must then stay empty.
TEST(ProgressLineTest, LineOnlyOnATerminalOrWhenAskedFor)
{
    TestDataDir dir;
    std::string data = dir.Path("data/");
    // The pair created here stays in the data folder for decrypt, and encrypt is given its
    // exported public half.
    ASSERT_EQ(RunCliInProcess({"--data-dir", data, "keys", "create", "k", "--local"}).status, 0);
    std::string publicKey = dir.Path("k.key");
    ASSERT_EQ(RunCliInProcess({"--data-dir", data, "keys", "export-public", "0", publicKey}).status, 0);
    std::string source = dir.Path("source.bin");
    WriteFileBytes(source, std::string(100000, 'x'));
    std::string container = dir.Path("source.enj");
    std::string plain = dir.Path("plain.bin");

    struct Case {
        bool terminal;
        const char* option;  // nullptr: none
        bool shown;
    } cases[] = {
        {true, nullptr, true},
        {true, "--no-progress", false},
        {false, nullptr, false},
        {false, "--progress", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.terminal ? "terminal " : "no terminal ") + (c.option ? c.option : ""));
        std::vector<std::vector<std::string>> commands = {
            {"--data-dir", data, "encrypt", "--key", publicKey, source, "-o", container, "--force"},
            {"--data-dir", data, "decrypt", container, "-o", plain, "--force"},
        };
        for (auto& command : commands) {
            // The option goes last, after the file arguments, for both commands.
            if (c.option)
                command.push_back(c.option);
            CliResult result = c.terminal ? RunCliOnTerminal(command) : RunCliProcess(command);
            ASSERT_EQ(result.status, 0) << result.out << result.err;
            const std::string& shown = c.terminal ? result.out : result.err;
            if (c.shown) {
                // The 0% line must begin at the very first byte of the shown text.
                EXPECT_EQ(shown.find(Drawn("  0%     -- MiB/s  残り --:--")), 0u) << shown;
                // Whatever was drawn is cleared at the end.
                ASSERT_GE(shown.size(), kClear.size());
                EXPECT_EQ(shown.substr(shown.size() - kClear.size()), kClear);
            } else {
                EXPECT_EQ(shown, "");
            }
            if (!c.terminal) {
                EXPECT_EQ(result.out, "");
            }
        }
        EXPECT_EQ(ReadFileBytes(plain), std::string(100000, 'x'));
        // plain is removed so that each case's decrypt output is checked on its own.
        DeleteFileForce(plain);
    }
}
