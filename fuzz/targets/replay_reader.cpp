// The replay reader: any bytes as a --replay file, taken as they are or with
// the outer checksum made right (so that the fuzzer reaches the record's
// layout checks and its starting state behind them). A file is either
// refused with a reason or opened; an opened replay is closed again so that
// no other input's pads follow it.
#include <cstring>
#include <string>
#include <vector>

#include "app/replay.h"
#include "app/stop.h"
#include "fuzz_machine.h"
#include "gen/statefile.h"

namespace {

constexpr size_t CHECKSUM_OFFSET = 48;
constexpr size_t HEADER_SIZE = 56;

void repairChecksum(std::vector<uint8_t>& bytes)
{
    if (bytes.size() < HEADER_SIZE)
        return;
    uint64_t head = stateChecksum(bytes.data(), CHECKSUM_OFFSET);
    size_t rest = CHECKSUM_OFFSET + sizeof(uint64_t);
    uint64_t tail = stateChecksum(bytes.data() + rest, bytes.size() - rest);
    uint64_t sum = head ^ (tail << 17 | tail >> 47);
    memcpy(bytes.data() + CHECKSUM_OFFSET, &sum, sizeof sum);
}

}

FUZZ_TARGET(replay_reader)
{
    FuzzInput input { data, size };
    bool repair = input.u8() & 1;
    size_t length = 0;
    const uint8_t* body = input.rest(&length);
    std::vector<uint8_t> bytes(body, body + length);
    if (repair)
        repairChecksum(bytes);
    FuzzMachine machine;
    std::string path = fuzzWriteFile("fuzz.rec", bytes.data(), bytes.size());
    StateImage start;
    std::string problem = replayOpen(path.c_str(), start);
    if (!problem.empty()) {
        FUZZ_CHECK(replayFieldLimit() == 0, "a refused record set a field limit");
        return;
    }
    replayFinish(STOP_FRAMES);
    FUZZ_CHECK(replayFieldLimit() == 0, "the replay stayed open after its end");
}
