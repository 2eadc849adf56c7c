// The save-state loader: any bytes as a state file, taken either as they are
// or with their checksum made right (so that the fuzzer reaches the layout
// checks behind it). The parser either refuses with a reason or answers
// sections that lie inside the file, one after another, to its end; the
// machine's check then refuses whatever does not match its records, and a
// refused file leaves the machine unchanged.
#include <cstring>
#include <vector>

#include "app/machine.h"
#include "app/state.h"
#include "fuzz_machine.h"
#include "gen/statefile.h"

namespace {

constexpr size_t CHECKSUM_OFFSET = 48;
constexpr size_t HEADER_SIZE = 56;
constexpr size_t SECTION_HEADER_SIZE = 16;

// The file's checksum as the writer computes it: its checksum field counted as zero.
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

FUZZ_TARGET(state_loader)
{
    FuzzInput input { data, size };
    bool repair = input.u8() & 1;
    size_t length = 0;
    const uint8_t* body = input.rest(&length);
    StateImage image;
    image.bytes.assign(body, body + length);
    if (repair)
        repairChecksum(image.bytes);
    std::string problem = stateImageParse(image);
    if (!problem.empty())
        return;
    size_t at = HEADER_SIZE;
    for (const StateSection& section : image.sections) {
        at += SECTION_HEADER_SIZE;
        FUZZ_CHECK(section.data == image.bytes.data() + at, "section '%s' is not where its header ends",
                   section.name.c_str());
        at += section.length;
        FUZZ_CHECK(at <= image.bytes.size(), "section '%s' runs past the file", section.name.c_str());
    }
    FUZZ_CHECK(at == image.bytes.size(), "the sections end at %zu of %zu bytes", at, image.bytes.size());

    FuzzMachine machine;
    std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(machineRoot()),
                                reinterpret_cast<const uint8_t*>(machineRoot()) + sizeof(ps1Machine));
    if (stateCheck(image).empty())
        return;
    FUZZ_CHECK(memcmp(before.data(), machineRoot(), sizeof(ps1Machine)) == 0, "a refused state changed the machine");
}
