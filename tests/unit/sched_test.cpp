/*
 * Checks the event scheduler by cycle counts: how a frequency becomes a period, in which order due
 * events fire, and what arming, disarming or re-programming does in the middle of a step.
 * Callbacks get just the event, so they reach their scheduler and leave their records through
 * globals, which must be pointed at the right scheduler and cleared before advancing. Time moves
 * through schedAdvance; counters are brought up to date when a step ends, and the cycles left
 * until then stand in countdown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gen/sched.h"

namespace {

constexpr int32_t CLOCK = 33868800;

std::vector<int> fired;
// Callbacks find their slot by subtracting current->events from the event pointer, so this must be
// the very scheduler being advanced.
Scheduler* current = nullptr;

void recordSlot(SchedEvent* event) { fired.push_back(static_cast<int>(event - current->events)); }
void noop(SchedEvent*) {}

struct SchedTest : ::testing::Test {
    Scheduler sched {};
    void SetUp() override
    {
        schedInit(&sched, CLOCK);
        current = &sched;
        // The fixture is new for each test but the globals are not, so firings of an earlier test
        // would still be in the list.
        fired.clear();
    }
    // Advances in small portions, as the run loop does, until the slot fires.
    int64_t cyclesUntilFires(int slot, int portion = 1)
    {
        // The result is a multiple of portion: cycles run past the firing are counted here and so
        // missing from the next call's result. The slot needs a callback that records in fired, or
        // the loop does not end.
        int64_t elapsed = 0;
        size_t before = std::count(fired.begin(), fired.end(), slot);
        while (static_cast<size_t>(std::count(fired.begin(), fired.end(), slot)) == before) {
            schedAdvance(&sched, portion);
            elapsed += portion;
        }
        return elapsed;
    }
};

// div is the whole cycles in a period and rem the rest in parts of frq: 33868800 / 1000 is
// 33868.8, so 33868 and 800. The division uses the frequency as given, not the truncated frq:
// 516.797 gives about 65535.98, so 65535 and 508 of 516, where dividing by 516 would give over
// 65637.
TEST_F(SchedTest, PeriodValuesFromSinglePrecision)
{
    struct Case {
        float hz;
        int32_t frq, div, rem;
    } cases[] = {
        { 1000.0f, 1000, 33868, 800 },
        { 516.797f, 516, 65535, 508 },
        { 516.796875f, 516, 65536, 0 },
        { 15000.0f, 15000, 2257, 13800 },
        { 44100.0f, 44100, 768, 0 },
        { 75.0f, 75, 451584, 0 },
    };
    for (const Case& c : cases) {
        Scheduler s {};
        schedInit(&s, CLOCK);
        int slot = schedAdd(&s, "T", c.hz, 1, noop);
        EXPECT_EQ(s.events[slot].frq, c.frq) << c.hz;
        EXPECT_EQ(s.events[slot].div, c.div) << c.hz;
        EXPECT_EQ(s.events[slot].rem, c.rem) << c.hz;
    }
}

TEST_F(SchedTest, ThousandHertzPeriodsCarryTheRemainder)
{
    schedAdd(&sched, "RCx", 1000.0f, 1, recordSlot);
    schedReset(&sched);
    std::vector<int64_t> periods;
    for (int i = 0; i < 11; i++)
        periods.push_back(cyclesUntilFires(0));
    EXPECT_EQ(periods[0], 33868);
    EXPECT_EQ(periods[1], 33868);
    // Each reload adds 800 to the carry, and a full 1000 makes the period one cycle longer: 800,
    // 1600, 1400, 1200, 1000 gives one period of 33868 and four of 33869, 169344 together. The
    // first period comes from the reset without a carry, so the windows start at 1.
    for (int start = 1; start + 5 <= 11; start++) {
        int64_t five = 0;
        for (int i = start; i < start + 5; i++)
            five += periods[i];
        EXPECT_EQ(five, 169344) << "from period " << start;
    }
}

// Slots are handed out in order from 0. With all of them taken, schedAdd answers -1, prints
// nothing and leaves count alone.
TEST_F(SchedTest, ThirtyThirdEventIsRefused)
{
    for (int i = 0; i < SCHED_SLOTS; i++)
        ASSERT_EQ(schedAdd(&sched, "E", 100.0f, 1, noop), i);
    testing::internal::CaptureStderr();
    EXPECT_EQ(schedAdd(&sched, "E", 100.0f, 1, noop), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sched.count, SCHED_SLOTS);
}

// Asking for 1000 Hz twice shows one line. The remainder is 800 at both rates, as 0.8 of 1000 and
// as 0.4 of 2000. The reset line shows the counter newly loaded from div.
TEST_F(SchedTest, ConsoleLines)
{
    testing::internal::CaptureStderr();
    int slot = schedAdd(&sched, "RCx", 1000.0f, 1, noop);
    schedSetFreq(&sched, slot, 1000.0f, 1);
    schedSetFreq(&sched, slot, 2000.0f, 1);
    schedReset(&sched);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "evt:00(RCx) frq:001000 div:00033868 rem:000800\n"
              "evt:00(RCx) frq:002000 div:00016934 rem:000800\n"
              "#reset cnt:016934 div:00016934\n");
}

TEST_F(SchedTest, AdvanceEndsEveryStepInside)
{
    schedAdd(&sched, "A", 33868800.0f / 100, 1, recordSlot);
    schedReset(&sched);
    schedAdvance(&sched, 1000);
    EXPECT_EQ(fired.size(), 10u);
    // The tenth period ends on the last cycle and is handled within the call, so countdown is a
    // fresh 100 and not 0; an advance by 0 must then not fire again.
    EXPECT_EQ(sched.countdown, 100);
    schedAdvance(&sched, 0);
    EXPECT_EQ(fired.size(), 10u);
}

// A machine-like set of events: periods with carried remainders, a one-shot
// re-armed by another event, and an event re-programmed by a callback. Each
// firing records the slot and every counter as the callback sees them.
struct Firing {
    int slot;
    std::vector<int32_t> counters;
    bool operator==(const Firing&) const = default;
};
std::vector<Firing> firings;
int shotSlot = -1;
int tunedSlot = -1;
int tunings = 0;

void recordFiring(SchedEvent* event)
{
    Firing firing { static_cast<int>(event - current->events), {} };
    for (int i = 0; i < current->count; i++)
        firing.counters.push_back(current->events[i].counter);
    firings.push_back(firing);
}

// The shot's period of about 2258 cycles is far shorter than the 14112 of this event, so it has
// fired and stopped before it is armed again.
void rearmShot(SchedEvent* event)
{
    recordFiring(event);
    schedArm(current, shotSlot);
}

void retune(SchedEvent* event)
{
    recordFiring(event);
    tunings++;
    schedSetFreq(current, tunedSlot, (tunings & 1) ? 2345.0f : 517.5f, 1);
}

TEST_F(SchedTest, AnyAdvanceGivesTheSameEvents)
{
    struct State {
        std::vector<Firing> firings;
        std::vector<int32_t> counters, accums, actives;
        int32_t countdown, step;
    };
    auto runWith = [&](int32_t portion) {
        Scheduler s {};
        schedInit(&s, CLOCK);
        current = &s;
        // Both start over for each run: the parity of tunings picks the next frequency, so a
        // leftover count would make the runs differ.
        firings.clear();
        tunings = 0;
        testing::internal::CaptureStderr();
        shotSlot = schedAdd(&s, "shot", 15000.0f, 0, recordFiring);
        schedAdd(&s, "sio", 2400.0f, 1, rearmShot);
        schedAdd(&s, "spu", 44100.0f, 1, recordFiring);
        tunedSlot = schedAdd(&s, "tuned", 516.797f, 1, recordFiring);
        schedAdd(&s, "rcx", 1000.0f, 1, retune);
        schedReset(&s);
        // 24, 1000 and 100000 all divide 3000000, so every run ends on the same cycle and the
        // final countdown can be compared too.
        for (int32_t done = 0; done < 3000000; done += portion)
            schedAdvance(&s, portion);
        testing::internal::GetCapturedStderr();
        State state { firings, {}, {}, {}, s.countdown, s.step };
        for (int i = 0; i < s.count; i++) {
            state.counters.push_back(s.events[i].counter);
            state.accums.push_back(s.events[i].accum);
            state.actives.push_back(s.events[i].active);
        }
        return state;
    };
    State reference = runWith(1);
    // The 768-cycle event alone fires 3906 times; without this check, runs with no firings would
    // compare equal.
    EXPECT_GT(reference.firings.size(), 3000u);
    for (int32_t portion : { 24, 1000, 100000 }) {
        State state = runWith(portion);
        EXPECT_TRUE(state.firings == reference.firings) << "advancing by " << portion;
        EXPECT_EQ(state.firings.size(), reference.firings.size()) << portion;
        EXPECT_EQ(state.counters, reference.counters) << portion;
        EXPECT_EQ(state.accums, reference.accums) << portion;
        EXPECT_EQ(state.actives, reference.actives) << portion;
        EXPECT_EQ(state.countdown, reference.countdown) << portion;
        EXPECT_EQ(state.step, reference.step) << portion;
    }
}

// Frequencies a slot cannot hold get the nearest period it can: no undefined
// conversion, and the scheduler still advances.
TEST_F(SchedTest, OutOfRangeFrequenciesAreClamped)
{
    // The first frequency asks for 2^31 cycles, one more than int32_t holds, and 0 Hz for an
    // endless period; both get 0x3FFFFFFF. 1e30 and four times the clock ask for less than a cycle
    // and get 1.
    struct Case {
        float hz;
        int32_t div;
    } cases[] = {
        { 4233600.0f / 268435456.0f, 0x3FFFFFFF },
        { 0.0f, 0x3FFFFFFF },
        { 1e30f, 1 },
        { 33868800.0f * 4, 1 },
    };
    for (const Case& c : cases) {
        Scheduler s {};
        schedInit(&s, CLOCK);
        current = &s;
        fired.clear();
        testing::internal::CaptureStderr();
        int slot = schedAdd(&s, "T", c.hz, 1, recordSlot);
        schedReset(&s);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.events[slot].div, c.div) << c.hz;
        EXPECT_GE(s.events[slot].frq, 0) << c.hz;
        EXPECT_GE(s.events[slot].rem, 0) << c.hz;
        schedAdvance(&s, 1000);
        EXPECT_EQ(fired.size(), c.div == 1 ? 1000u : 0u) << c.hz;
        EXPECT_GT(s.countdown, 0) << c.hz;
    }
}

// schedAdd leaves the new event out of the step, so after both calls it is still the slow event's
// 3386880. schedReset takes both into account and the shorter 33868 wins.
TEST_F(SchedTest, LastRegisteredTakesNoPartInStepUntilUpdate)
{
    schedAdd(&sched, "slow", 10.0f, 1, recordSlot);
    schedAdd(&sched, "fast", 1000.0f, 1, recordSlot);
    EXPECT_EQ(sched.step, CLOCK / 10);
    schedReset(&sched);
    EXPECT_EQ(sched.step, 33868);
}

// A callback that arms a one-shot event in another slot.
int armTarget = -1;
void armOther(SchedEvent* event)
{
    recordSlot(event);
    schedArm(current, armTarget);
}

TEST_F(SchedTest, FirstEventOnAnEmptySchedulerKeepsItsPeriod)
{
    // Registered alone and never reset: the first boundary must not take the
    // empty scheduler's step off the new event.
    int slot = schedAdd(&sched, "only", 1000.0f, 1, recordSlot);
    // The period ends at 33868 and the next multiple of 24 is 33888. The 20 cycles run too far
    // count towards the second period, which ends at 67736 and is noticed at 67752, 33864 later.
    EXPECT_EQ(cyclesUntilFires(slot, 24), 33888);
    EXPECT_EQ(cyclesUntilFires(slot, 24), 33864);
    EXPECT_GT(sched.countdown, 0);
    EXPECT_LE(sched.countdown, 33869);
}

TEST_F(SchedTest, ArmingLowerSlotCountsInSamePass)
{
    int low = schedAdd(&sched, "low", 100.0f, 0, recordSlot);
    int high = schedAdd(&sched, "high", 1000.0f, 1, armOther);
    schedReset(&sched);
    // low is taken out by hand with its counter equal to high's, so the step must be worked out
    // again before advancing. schedArm keeps that counter: low comes due after 33868 cycles, not
    // after its own 338688.
    sched.events[low].active = 0;
    sched.events[low].counter = 33868;
    armTarget = low;
    schedUpdateStep(&sched);
    schedAdvance(&sched, 33868);
    // high fires first (highest index first), arms low, which then has the same
    // step counted off in this pass and fires too.
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0], high);
    EXPECT_EQ(fired[1], low);
}

TEST_F(SchedTest, ArmingHigherSlotCountsFromNextStep)
{
    int low = schedAdd(&sched, "low", 1000.0f, 1, armOther);
    int high = schedAdd(&sched, "high", 100.0f, 0, recordSlot);
    schedReset(&sched);
    sched.events[high].active = 0;
    sched.events[high].counter = 33868;
    armTarget = high;
    schedUpdateStep(&sched);
    schedAdvance(&sched, 33868);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0], low);
    // high was already passed in this pass when low armed it, so the step is not taken off and the
    // counter is whole.
    EXPECT_EQ(sched.events[high].counter, 33868);
}

TEST_F(SchedTest, OneShotRearmedMidStepLosesTheWholeStep)
{
    int shot = schedAdd(&sched, "shot", 1000.0f, 0, recordSlot);
    schedAdd(&sched, "tick", 10000.0f, 1, noop);
    schedReset(&sched);
    int64_t first = cyclesUntilFires(shot, 100);
    EXPECT_GE(first, 33868);
    // The fired one-shot is inactive, but its counter has been reloaded, and that is what the
    // later arming counts down from.
    EXPECT_FALSE(sched.events[shot].active);
    // Re-arm halfway through a tick step: that whole step comes off the counter.
    int32_t stepLength = sched.step;
    schedAdvance(&sched, stepLength / 2);
    schedArm(&sched, shot);
    int64_t afterArm = cyclesUntilFires(shot, 1);
    EXPECT_LT(afterArm, 33869);
    EXPECT_GE(afterArm, 33868 - stepLength);
}

TEST_F(SchedTest, SetFreqKeepsCounterAndAppliesFromNextReload)
{
    int slot = schedAdd(&sched, "E", 1000.0f, 1, recordSlot);
    schedReset(&sched);
    schedAdvance(&sched, 1000);
    testing::internal::CaptureStderr();
    schedSetFreq(&sched, slot, 2000.0f, 1);
    testing::internal::GetCapturedStderr();
    // Counters change when a step ends, so 1000 cycles on it still shows 33868. The new rate
    // waits: the old period runs its remaining 32868 cycles, then the first one of 16934 follows.
    EXPECT_EQ(sched.events[slot].counter, 33868);
    EXPECT_EQ(cyclesUntilFires(slot), 33868 - 1000);
    EXPECT_EQ(cyclesUntilFires(slot), 16934);
}

}

namespace {

// Events at a time: an event armed a number of cycles after the position
// fires exactly then, from outside a step and from inside another event's
// callback, whether its slot comes before or after the firing one; disarmed,
// it no longer fires.
Scheduler* timed = nullptr;
// The cycle at the end of the advance under way, as it is raised before schedAdvance runs. For a
// firing at 1000 in portions of 72 it is 1008 and countdown is -8, which gives 1000 again.
int64_t timedPosition = 0;
std::vector<std::pair<int, int64_t>> timedFirings;
int rearmFrom = -1;
// -1 means nothing is to be armed; recordTime sets it back after use, so one request arms once.
int rearmSlot = -1;
int32_t rearmDelay = 0;

void recordTime(SchedEvent* event)
{
    int slot = static_cast<int>(event - timed->events);
    // Inside a callback the position is the advance's end; the step ended
    // countdown cycles before it.
    timedFirings.emplace_back(slot, timedPosition + timed->countdown);
    if (rearmSlot >= 0 && slot == rearmFrom) {
        schedFireIn(timed, rearmSlot, rearmDelay);
        EXPECT_EQ(schedDueIn(timed, rearmSlot), rearmDelay);
        rearmSlot = -1;
    }
}

struct TimedEventsTest : ::testing::Test {
    Scheduler sched {};
    void SetUp() override
    {
        // Tests call SetUp again for each case, so this has to empty a used scheduler, or the
        // slots below would not be 0 to 3.
        schedInit(&sched, CLOCK);
        timed = &sched;
        timedPosition = 0;
        timedFirings.clear();
        rearmSlot = -1;
        for (int i = 0; i < 3; i++) {
            schedAdd(&sched, "T", 1.0f, 0, recordTime);
            schedDisarm(&sched, i);
        }
        schedAdd(&sched, "P", CLOCK / 1000.0f, 1, recordTime); // slot 3, every 1000 cycles
        schedReset(&sched);
    }
    void advance(int64_t cycles, int32_t portion)
    {
        // Runs whole portions, so it can go past cycles: 5000 in portions of 72 ends at 5040.
        for (int64_t done = 0; done < cycles; done += portion) {
            timedPosition += portion;
            schedAdvance(&sched, portion);
        }
    }
    std::vector<int64_t> timesOf(int slot) const
    {
        std::vector<int64_t> times;
        for (const auto& [s, at] : timedFirings)
            if (s == slot)
                times.push_back(at);
        return times;
    }
};

TEST_F(TimedEventsTest, FiresAtItsCycle)
{
    // In the case armed at 999 with delay 2, the periodic event at 1000 and the shot at 1001 fall
    // into one 72-cycle advance and must still be told apart.
    struct Case {
        int slot;
        int64_t armAt;
        int32_t delay;
        int32_t portion;
    } cases[] = {
        { 0, 0, 1, 1 },      { 1, 10, 250, 1 }, { 2, 333, 2500, 7 },
        { 0, 999, 2, 72 },   { 2, 1500, 1, 72 }, { 1, 7, 0x3FFFFFFF / 2, 1000000 },
    };
    for (const Case& c : cases) {
        SetUp();
        advance(c.armAt, 1);
        schedFireIn(&sched, c.slot, c.delay);
        EXPECT_EQ(schedDueIn(&sched, c.slot), c.delay);
        // The extra 3000 cycles show that a one-shot does not come back.
        advance(c.delay + 3000, c.portion);
        std::vector<int64_t> times = timesOf(c.slot);
        ASSERT_EQ(times.size(), 1u) << c.slot << " " << c.delay;
        EXPECT_EQ(times[0], c.armAt + c.delay) << c.slot << " " << c.delay;
        EXPECT_EQ(timesOf(3).size(), static_cast<size_t>((timedPosition) / 1000));
    }
}

TEST_F(TimedEventsTest, ArmedFromAnotherEventsCallback)
{
    // The loop counts slots down: from slot 3's callback slot 0 is still to
    // be counted off; from slot 0's (itself armed for cycle 100) slot 2 is
    // counted already. Each is armed 300 cycles after the end of the
    // advance that ran the callback.
    struct Case {
        int from;
        int slot;
    } cases[] = { { 3, 0 }, { 3, 2 }, { 0, 2 }, { 0, 1 } };
    for (const Case& c : cases) {
        SetUp();
        if (c.from == 0)
            schedFireIn(&sched, 0, 100);
        rearmFrom = c.from;
        rearmSlot = c.slot;
        rearmDelay = 300;
        advance(5000, 72);
        std::vector<int64_t> times = timesOf(c.slot);
        ASSERT_EQ(times.size(), 1u) << c.from << " " << c.slot;
        // Rounds the firing up to the end of its portion: 1000 gives 1008, so the armed event is
        // due at 1308; 100 gives 144, so 444.
        int64_t advanceEnd = (timesOf(c.from).at(0) + 71) / 72 * 72;
        EXPECT_EQ(times[0], advanceEnd + 300) << c.from << " " << c.slot;
    }
}

TEST_F(TimedEventsTest, DisarmedEventDoesNotFire)
{
    schedFireIn(&sched, 1, 500);
    advance(100, 1);
    schedDisarm(&sched, 1);
    advance(5000, 72);
    EXPECT_TRUE(timesOf(1).empty());
    // The position ends at 100 + 5040 = 5140, enough for five periods of 1000.
    EXPECT_EQ(timesOf(3).size(), 5u);
}

}
