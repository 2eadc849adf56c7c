#include <gtest/gtest.h>

#include <deque>

#include "app/pacing.h"

namespace {

// A fake time-stamp counter: each read returns the next scripted value, then
// keeps returning the last one plus one per read, so spins end.
std::deque<uint64_t> script;
uint64_t lastTick = 0;

uint64_t fakeTicks()
{
    if (!script.empty()) {
        lastTick = script.front();
        script.pop_front();
    } else {
        lastTick += 1;
    }
    return lastTick;
}

struct PacingTest : ::testing::Test {
    Pacer pacer {};
    void SetUp() override
    {
        script.clear();
        lastTick = 0;
        pacerStart(pacer, 1000, 10);
    }
    // One slice that ends at the given tick.
    bool sliceEndingAt(uint64_t now)
    {
        pacerNextDeadline(pacer);
        script.push_back(now);
        return pacerWait(pacer, fakeTicks);
    }
};

TEST_F(PacingTest, EarlySliceSpinsToItsDeadline)
{
    EXPECT_FALSE(sliceEndingAt(1050));
    EXPECT_EQ(pacer.deadline, 1200u);
    EXPECT_GE(lastTick, 1200u);
    EXPECT_EQ(pacer.lateCount, PACER_LATE_LIMIT);
}

TEST_F(PacingTest, FiveLateSlicesPrintOneMarkAndResynchronise)
{
    testing::internal::CaptureStderr();
    uint64_t now = 5000;
    for (int i = 0; i < 4; i++)
        EXPECT_FALSE(sliceEndingAt(now += 1000)) << i;
    pacerNextDeadline(pacer);
    script.push_back(now += 1000);
    script.push_back(9999);
    EXPECT_TRUE(pacerWait(pacer, fakeTicks));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "#");
    // The sixth slice is measured from the moment of the resynchronisation.
    EXPECT_EQ(pacer.deadline, 9999u);
    pacerNextDeadline(pacer);
    EXPECT_EQ(pacer.deadline, 9999u + 200u);
}

TEST_F(PacingTest, EarlySliceRestartsTheLateCount)
{
    testing::internal::CaptureStderr();
    uint64_t now = 5000;
    for (int i = 0; i < 4; i++)
        sliceEndingAt(now += 1000);
    pacerNextDeadline(pacer);
    script.push_back(0);
    pacerWait(pacer, fakeTicks);
    EXPECT_EQ(pacer.lateCount, PACER_LATE_LIMIT);
    for (int i = 0; i < 4; i++)
        EXPECT_FALSE(sliceEndingAt(now += 100000));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(PacingTest, SlicesHoldTwentyMillisecondsOnAverage)
{
    // With a host that is always early, the deadlines advance exactly one slice
    // of ticks each, so the average slice length is 20 ms of ticks.
    uint64_t first = pacer.deadline;
    for (int i = 0; i < 50; i++)
        sliceEndingAt(pacer.deadline + 200 - 50);
    EXPECT_EQ(pacer.deadline - first, 50u * 200u);
}

}
