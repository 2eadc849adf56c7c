// The end-of-run signals: the first one is noted and handed down to the
// handler that was there before, a second one ends the process at once, and
// an ignored one stays ignored. Each case runs in a forked copy of the test.
#include <gtest/gtest.h>

#include <signal.h>

#include "platform/signals.h"
#include "support/child_process.h"

namespace {

volatile sig_atomic_t earlierHandlerRuns = 0;

void earlierHandler(int) { earlierHandlerRuns = earlierHandlerRuns + 1; }

int noteAndHandDown()
{
    signal(SIGTERM, earlierHandler);
    platformSignalsCatch();
    raise(SIGTERM);
    if (platformSignalCaught() != SIGTERM || earlierHandlerRuns != 0)
        return 10;
    platformSignalsRelease();
    if (earlierHandlerRuns != 1 || platformSignalCaught() != 0)
        return 11;
    return 0;
}

int secondSignalEndsAtOnce()
{
    platformSignalsCatch();
    raise(SIGHUP);
    raise(SIGINT);
    return 12; // not reached: the second signal ends the process
}

int ignoredStaysIgnored()
{
    signal(SIGHUP, SIG_IGN);
    platformSignalsCatch();
    raise(SIGHUP);
    int caught = platformSignalCaught();
    platformSignalsRelease();
    return caught == 0 ? 0 : 13;
}

TEST(PlatformSignals, Cases)
{
    struct Case {
        const char* name;
        int (*body)();
        int status;
    } cases[] = {
        { "noted and handed down", noteAndHandDown, 0 },
        { "second signal", secondSignalEndsAtOnce, 128 + SIGINT },
        { "ignored", ignoredStaysIgnored, 0 },
    };
    for (const Case& c : cases) {
        ChildProcess child;
        ASSERT_TRUE(child.forkRun(c.body)) << c.name;
        ASSERT_TRUE(child.wait(60)) << c.name;
        EXPECT_FALSE(child.killedBySignal()) << c.name;
        EXPECT_EQ(child.exitStatus(), c.status) << c.name;
    }
}

}
