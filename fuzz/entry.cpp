// The libFuzzer entry of one target binary: it holds exactly one registered
// target and hands it every input.
#include <cstdio>
#include <cstdlib>

#include "fuzz_machine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzPrepareRoot();
    fuzzReuseMachine = true;
    fuzzHostTimeChecked = true;
    if (fuzzTargets().size() != 1) {
        fprintf(stderr, "a fuzz binary needs exactly one target, it has %zu\n", fuzzTargets().size());
        exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzTargets()[0].entry(data, size);
    return 0;
}
