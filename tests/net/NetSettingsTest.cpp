/*
 * Checks how GetNetTimeouts picks its values: explicit values from SetNetTimeouts come first until
 * ClearNetTimeouts, then the environment, then the defaults of a default-constructed NetTimeouts.
 * One variable sets the connect and stall limits together, and the other sets only the total
 * limit. The environment is process-wide, so each test unsets what it set before it ends and later
 * tests start from the defaults.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "net/NetSettings.h"

using namespace std::chrono_literals;

TEST(NetSettings, EnvironmentSetsBothTimeouts)
{
    // A default-constructed NetTimeouts holds the values expected whenever the variable is
    // unusable.
    const NetTimeouts defaults;
    struct Case {
        const char* value;
        std::chrono::milliseconds expected;  // 0: the defaults
    } cases[] = {
        {"7", 7s}, {"1", 1s}, {"0", 0s}, {"-3", 0s}, {"5s", 0s}, {"", 0s}, {nullptr, 0s},
    };
    // Only a positive whole number of seconds is taken: "7" gives 7000 ms for both limits, while
    // "0", "-3", "5s" (trailing text), an empty value and an unset variable all fall back to the
    // defaults.
    for (const Case& c : cases) {
        if (c.value)
            ::setenv("VARNHOLT_NET_TIMEOUT", c.value, 1);
        else
            ::unsetenv("VARNHOLT_NET_TIMEOUT");
        const NetTimeouts t = GetNetTimeouts();
        const bool useDefaults = c.expected == 0s;
        EXPECT_EQ(t.connect, useDefaults ? defaults.connect : c.expected) << c.value;
        EXPECT_EQ(t.stall, useDefaults ? defaults.stall : c.expected) << c.value;
    }
    ::unsetenv("VARNHOLT_NET_TIMEOUT");
}

TEST(NetSettings, ExplicitTimeoutsWinUntilCleared)
{
    ::setenv("VARNHOLT_NET_TIMEOUT", "9", 1);
    // The two values fill connect and stall and override the variable's 9 seconds.
    SetNetTimeouts({1500ms, 2500ms});
    EXPECT_EQ(GetNetTimeouts().connect, 1500ms);
    EXPECT_EQ(GetNetTimeouts().stall, 2500ms);
    // Once cleared, the environment is read again, so connect becomes 9 s.
    ClearNetTimeouts();
    EXPECT_EQ(GetNetTimeouts().connect, 9s);
    ::unsetenv("VARNHOLT_NET_TIMEOUT");
}

TEST(NetSettings, EnvironmentSetsTheTotalTimeoutOnItsOwn)
{
    const NetTimeouts defaults;
    ::setenv("VARNHOLT_NET_TIMEOUT", "9", 1);
    struct Case {
        const char* value;
        std::chrono::milliseconds expected;  // 0: the default
    } cases[] = {
        {"300", 300s}, {"1", 1s}, {"0", 0s}, {"-3", 0s}, {"2m", 0s}, {"", 0s}, {nullptr, 0s},
    };
    for (const Case& c : cases) {
        if (c.value)
            ::setenv("VARNHOLT_NET_TOTAL_TIMEOUT", c.value, 1);
        else
            ::unsetenv("VARNHOLT_NET_TOTAL_TIMEOUT");
        const NetTimeouts t = GetNetTimeouts();
        EXPECT_EQ(t.total, c.expected == 0s ? defaults.total : c.expected) << c.value;
        // Each variable sets its own limits only.
        EXPECT_EQ(t.connect, 9s) << c.value;
        EXPECT_EQ(t.stall, 9s) << c.value;
    }
    ::unsetenv("VARNHOLT_NET_TIMEOUT");
    ::setenv("VARNHOLT_NET_TOTAL_TIMEOUT", "45", 1);
    EXPECT_EQ(GetNetTimeouts().connect, defaults.connect);
    EXPECT_EQ(GetNetTimeouts().total, 45s);

    // Explicit time-outs win over it too.
    SetNetTimeouts({1s, 2s, 3s});
    EXPECT_EQ(GetNetTimeouts().total, 3s);
    ClearNetTimeouts();
    ::unsetenv("VARNHOLT_NET_TOTAL_TIMEOUT");
}

TEST(NetSettings, InitIsIdempotent)
{
    EXPECT_TRUE(InitNetwork());
    EXPECT_TRUE(InitNetwork());
}
