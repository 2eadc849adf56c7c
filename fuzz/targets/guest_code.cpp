// Random guest code on the whole machine: the first words of the input are
// the exception handler, the rest the program. The run has a fixed budget of
// emulated cycles and must end within it, whatever the code does.
#include "app/memmap.h"
#include "fuzz_machine.h"

namespace {

constexpr uint32_t PROGRAM = 0x80010000;
constexpr uint32_t VECTOR = 0x80000080;
constexpr size_t HANDLER_BYTES = 64;
constexpr size_t PROGRAM_BYTES = 16384;
constexpr int BUDGET = 200000;

}

FUZZ_TARGET(guest_code)
{
    FuzzMachine machine;
    size_t handler = size < HANDLER_BYTES ? size : HANDLER_BYTES;
    memcpy(mapPointer(VECTOR), data, handler);
    size_t program = size - handler < PROGRAM_BYTES ? size - handler : PROGRAM_BYTES;
    memcpy(mapPointer(PROGRAM), data + handler, program);
    fuzzRun(PROGRAM, BUDGET);
}
