// Replays the fuzz targets' regression corpus: every input kept in
// fuzz/corpus/TARGET runs through its target once, without fuzzing, and a
// failed check or a sanitizer report fails the test. The machine is reused
// between inputs as under libFuzzer, but for random guest code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "fuzz_machine.h"
#include "support/temp_root.h"

namespace {

struct FuzzCheckFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void throwOnFailure(const char* message) { throw FuzzCheckFailed(message); }

const FuzzTarget* targetNamed(const std::string& name)
{
    for (const FuzzTarget& target : fuzzTargets())
        if (name == target.name)
            return &target;
    return nullptr;
}

std::vector<uint8_t> bytesOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

struct FuzzCorpusTest : ::testing::TestWithParam<const char*> {};

TEST_P(FuzzCorpusTest, EveryKeptInputPasses)
{
    const FuzzTarget* target = targetNamed(GetParam());
    ASSERT_NE(target, nullptr) << "no fuzz target is registered as " << GetParam();
    std::filesystem::path corpus = std::filesystem::path(FUZZ_CORPUS_DIR) / GetParam();
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    FuzzFailHandler saved = fuzzFailHandler;
    fuzzFailHandler = throwOnFailure;
    // Random guest code runs on a machine of its own, as a single input does
    // under libFuzzer: what it does can depend on the scheduler's state,
    // which a reused machine carries over from the inputs before.
    fuzzReuseMachine = std::string(GetParam()) != "guest_code";
    TempRoot root;
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file())
            continue;
        std::vector<uint8_t> input = bytesOf(entry.path());
        try {
            target->entry(input.data(), input.size());
        } catch (const FuzzCheckFailed& failure) {
            ADD_FAILURE() << entry.path().filename() << ": " << failure.what();
        }
        inputs++;
    }
    fuzzMachineRelease();
    fuzzReuseMachine = false;
    fuzzFailHandler = saved;
    EXPECT_GT(inputs, 0) << "the corpus of " << GetParam() << " is empty";
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpusTest,
                         ::testing::Values("loader", "settings", "gte", "gpu", "io", "guest_code", "kernel", "gpu_list", "disc", "iso9660", "gdb", "card", "state_loader", "replay_reader"),
                         [](const auto& info) { return std::string(info.param); });

}
