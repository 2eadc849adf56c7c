// Fuzz targets: every input surface of the machine has one function that
// takes an input and checks what must hold for any input. The same functions
// run under libFuzzer (make fuzz) and replay the regression corpus in the
// test suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using FuzzEntry = void (*)(const uint8_t* data, size_t size);

struct FuzzTarget {
    const char* name;
    FuzzEntry entry;
};

std::vector<FuzzTarget>& fuzzTargets();

struct FuzzRegistration {
    FuzzRegistration(const char* name, FuzzEntry entry) { fuzzTargets().push_back({ name, entry }); }
};

#define FUZZ_TARGET(name)                                                   \
    static void fuzz_##name(const uint8_t* data, size_t size);              \
    static FuzzRegistration fuzzRegistration_##name(#name, fuzz_##name); \
    static void fuzz_##name(const uint8_t* data, size_t size)

// What a target does when a check fails: libFuzzer aborts so the input is
// kept; the replay throws so the test reports it.
using FuzzFailHandler = void (*)(const char* message);
extern FuzzFailHandler fuzzFailHandler;

// Host-time limits are checked under libFuzzer only: the replay in the test
// suite checks what the inputs do, not how fast the host is.
extern bool fuzzHostTimeChecked;

[[noreturn]] void fuzzFail(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define FUZZ_CHECK(condition, ...)   \
    do {                             \
        if (!(condition))            \
            fuzzFail(__VA_ARGS__);   \
    } while (0)

// Reads an input as a stream of little-endian numbers; past the end every
// read gives zero, so a target never has to test the size.
struct FuzzInput {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    FuzzInput(const uint8_t* bytes, size_t length) : data(bytes), size(length) {}

    bool empty() const { return at >= size; }
    size_t left() const { return at < size ? size - at : 0; }
    uint8_t u8() { return at < size ? data[at++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
    // The rest of the input, taken whole.
    const uint8_t* rest(size_t* length)
    {
        *length = left();
        const uint8_t* start = data + (at < size ? at : size);
        at = size;
        return start;
    }
};
