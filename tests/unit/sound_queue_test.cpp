// The sound queue's policy against a device with a clock of its own: the
// machine hands on 10 ms blocks when its slices run (late now and then, and
// catching up afterwards), the device takes 256 frames at a time at its own
// rate. The level sampled at every field stays within four fields, and what
// was dropped and stretched is counted.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "spu/queue.h"

namespace {

constexpr uint32_t BLOCK = 441;
// The machine runs 20 ms slices: each hands on two blocks at once.
constexpr int BLOCKS_PER_SLICE = 2;
constexpr uint32_t DEVICE_CHUNK = 256;
constexpr double MACHINE_RATE = 44100.0;

struct Scenario {
    const char* name;
    double deviceRate;      // frames per second the device plays
    double jitterMs;        // each slice runs up to this late
    int stallEvery;         // every this many blocks a stall (0: none)
    double stallMs;         // how long the machine stands still then
    double droppedMin, droppedMax; // share of the frames dropped, in per cent
    double addedMin, addedMax;     // frames added by stretching, in per cent of those offered
};

struct Outcome {
    SoundQueue queue;
    std::vector<uint32_t> levels; // sampled at every field after the first second
    uint64_t queuedFrames;        // frames the device was given
};

// Runs ten seconds of machine time through the policy.
Outcome simulate(const Scenario& scenario)
{
    Outcome outcome {};
    queueStart(outcome.queue, BLOCK);
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> jitter(0.0, scenario.jitterMs);
    std::uniform_real_distribution<double> deviceJitter(-1.0, 1.0);
    const double blockMs = BLOCK * 1000.0 / MACHINE_RATE;
    const double chunkMs = DEVICE_CHUNK * 1000.0 / scenario.deviceRate;
    const double fieldMs = 1000.0 / 60.0;
    const int blocks = static_cast<int>(10000.0 / blockMs);
    double stall = 0.0;
    double previous = 0.0;
    int chunk = 1;
    double nextChunk = chunkMs;
    double nextField = fieldMs;
    uint32_t queued = 0;
    for (int k = 0; k < blocks; k++) {
        if (scenario.stallEvery && k > 0 && k % scenario.stallEvery == 0)
            stall = scenario.stallMs;
        // A slice that ran late; the pacer then runs the missed slices back
        // to back until it has caught up with its deadlines.
        double at = previous;
        if (k % BLOCKS_PER_SLICE == 0) {
            double due = k * blockMs + jitter(random);
            at = std::max(due, previous) + stall;
            stall = 0.0;
            previous = at;
        }
        while (nextChunk <= at || nextField <= at) {
            if (nextChunk <= nextField) {
                queued -= std::min(queued, DEVICE_CHUNK);
                // The device's own clock is steady; each take wavers a little.
                nextChunk = ++chunk * chunkMs + deviceJitter(random);
            } else {
                queueSample(outcome.queue, queued);
                if (nextField > 1000.0)
                    outcome.levels.push_back(queued);
                nextField += fieldMs;
            }
        }
        uint32_t length = queuePlan(outcome.queue, queued, BLOCK);
        queued += length;
        outcome.queuedFrames += length;
    }
    return outcome;
}

TEST(SoundQueue, LevelStaysWithinFourFieldsAndCorrectionsAreCounted)
{
    const Scenario scenarios[] = {
        { "steady", 44100.0, 2.0, 0, 0.0, 0.0, 0.0, 0.0, 1.0 },
        { "device 3 % fast", 45423.0, 2.0, 0, 0.0, 0.0, 0.0, 2.0, 5.0 },
        { "device 3 % slow", 42777.0, 2.0, 0, 0.0, 2.0, 5.0, 0.0, 2.0 },
        { "late slices and catching up", 44100.0, 8.0, 200, 40.0, 0.5, 5.0, 0.5, 5.0 },
    };
    for (const Scenario& scenario : scenarios) {
        Outcome outcome = simulate(scenario);
        const SoundQueue& queue = outcome.queue;
        ASSERT_FALSE(outcome.levels.empty()) << scenario.name;
        EXPECT_LE(queue.sampleMax, QUEUE_HIGH_FRAMES) << scenario.name;
        EXPECT_EQ(queue.samplesAbove, 0u) << scenario.name;
        // Below two fields only while the device has just taken a chunk or
        // the machine stands still.
        size_t low = 0;
        for (uint32_t level : outcome.levels)
            low += level + DEVICE_CHUNK < QUEUE_LOW_FRAMES;
        EXPECT_LT(low * 10, outcome.levels.size()) << scenario.name << ": " << low << " low samples";
        double dropped = 100.0 * queue.droppedFrames / queue.framesIn;
        double added = 100.0 * queue.addedFrames / queue.framesIn;
        EXPECT_GE(dropped, scenario.droppedMin) << scenario.name;
        EXPECT_LE(dropped, scenario.droppedMax) << scenario.name;
        EXPECT_GE(added, scenario.addedMin) << scenario.name;
        EXPECT_LE(added, scenario.addedMax) << scenario.name;
        EXPECT_EQ(queue.droppedFrames, queue.droppedBlocks * BLOCK) << scenario.name;
        EXPECT_EQ(outcome.queuedFrames, queue.framesIn - queue.droppedFrames + queue.addedFrames) << scenario.name;
        EXPECT_EQ(queue.framesIn, queue.blocks * BLOCK) << scenario.name;
    }
}

TEST(SoundQueue, PlanByLevel)
{
    struct Case {
        uint32_t queued;
        uint32_t expected;
    };
    SoundQueue queue;
    queueStart(queue, BLOCK);
    const uint32_t settle = queue.settle;
    EXPECT_EQ(settle, QUEUE_SETTLE_FRAMES);
    const Case cases[] = {
        { 0, 2 * BLOCK },                               // empty: stretched to twice its length at most
        { QUEUE_LOW_FRAMES - 100, BLOCK + 100 },        // a little low: stretched by what is missing
        { QUEUE_LOW_FRAMES, BLOCK },                    // enough waiting: as it is
        { QUEUE_HIGH_FRAMES - BLOCK, BLOCK },           // up to four fields exactly
        { QUEUE_HIGH_FRAMES - BLOCK + 1, 0 },           // above: dropped
        { settle - BLOCK + 1, 0 },                      // still draining: it would not fit below settle
        { settle - BLOCK, BLOCK },                      // fits: taken again
        { settle - BLOCK + 1, BLOCK },                  // no longer draining
    };
    for (const Case& c : cases)
        EXPECT_EQ(queuePlan(queue, c.queued, BLOCK), c.expected) << c.queued;
    EXPECT_EQ(queue.blocks, 8u);
    EXPECT_EQ(queue.droppedBlocks, 2u);
    EXPECT_EQ(queue.droppedFrames, 2u * BLOCK);
    EXPECT_EQ(queue.stretchedBlocks, 2u);
    EXPECT_EQ(queue.addedFrames, BLOCK + 100u);
}

TEST(SoundQueue, StretchKeepsTheEndsAndNeverLeavesTheSamplesRange)
{
    struct Case {
        uint32_t count;
        uint32_t length;
    };
    const Case cases[] = { { 882, 882 }, { 882, 2646 }, { 882, 1000 }, { 2, 7 }, { 1, 5 } };
    for (const Case& c : cases) {
        std::vector<int16_t> in(c.count * 2);
        for (uint32_t i = 0; i < c.count; i++) {
            in[2 * i] = static_cast<int16_t>(i % 2 ? 32767 : -32768);
            in[2 * i + 1] = static_cast<int16_t>(i * 7);
        }
        std::vector<int16_t> out(c.length * 2, 0x5555);
        queueStretch(reinterpret_cast<const int16_t(*)[2]>(in.data()), c.count,
            reinterpret_cast<int16_t(*)[2]>(out.data()), c.length);
        EXPECT_EQ(out[0], in[0]) << c.count << "->" << c.length;
        EXPECT_EQ(out[2 * c.length - 1], in[2 * c.count - 1]) << c.count << "->" << c.length;
        for (uint32_t i = 1; i < c.length; i++) {
            // The right channel is a rising ramp: stretched, it still rises.
            EXPECT_GE(out[2 * i + 1], out[2 * i - 1]) << c.count << "->" << c.length << " at " << i;
            EXPECT_LE(out[2 * i + 1], in[2 * c.count - 1]);
        }
        if (c.count == c.length) {
            EXPECT_EQ(out, in);
        }
    }
}

}
