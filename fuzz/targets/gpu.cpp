// The GPU command stream: words through the GP0 port, GP1 commands, reads of
// GPUREAD and linked lists walked by DMA. Whatever came before, an upload
// read back through GPUREAD gives the uploaded pixels (less the mask bit,
// which downloads never carry).
#include <vector>

#include "app/cpu-core.h"
#include "app/memmap.h"
#include "dma/api.h"
#include "fuzz_machine.h"
#include "gpu/api.h"

namespace {

constexpr uint32_t GP0 = 0x1810;
constexpr uint32_t GP1 = 0x1814;
constexpr uint32_t LIST_AREA = 0x00100000;

template <typename F>
void surviving(F&& action)
{
    try {
        action();
    } catch (const MachineStop&) {
    }
}

// A list of nodes from the input in RAM at LIST_AREA; its links point into
// the same area (or end it), so lists loop, cross and end as the input says.
void sendList(FuzzInput& input)
{
    uint8_t* ram = mapPointer(0x80000000);
    uint32_t words = 1 + input.u8();
    for (uint32_t i = 0; i < words; i++) {
        uint32_t word = input.u32();
        memcpy(ram + LIST_AREA + 4 * i, &word, 4);
    }
    fuzzSendList(LIST_AREA);
}

// The rectangle of the final round trip, chosen by the input's first bytes;
// its pixels come from a seeded generator so the rest drives the stream.
struct RoundTrip {
    uint32_t x, y, w, h;
    std::vector<uint16_t> pixels;

    explicit RoundTrip(FuzzInput& input)
    {
        x = input.u16() % (1024 - 16);
        y = input.u16() % (512 - 16);
        w = 1 + input.u8() % 16;
        h = 1 + input.u8() % 16;
        uint32_t seed = input.u32();
        pixels.resize(w * h + (w * h) % 2);
        for (uint16_t& pixel : pixels) {
            seed = seed * 1103515245u + 12345u;
            pixel = static_cast<uint16_t>(seed >> 16);
        }
    }
};

void roundTrip(const RoundTrip& r)
{
    const uint32_t x = r.x, y = r.y, w = r.w, h = r.h;
    const std::vector<uint16_t>& pixels = r.pixels;
    surviving([&] {
        ps1GPUwr32r1814(GP1, 0x01000000);
        ps1GPUwr32r1814(GP1, 0x00000000);
        ps1GPUwr32r1810(GP0, 0xE6000000);
        ps1GPUwr32r1810(GP0, 0xA0000000);
        ps1GPUwr32r1810(GP0, (y << 16) | x);
        ps1GPUwr32r1810(GP0, (h << 16) | w);
        for (size_t i = 0; i < pixels.size(); i += 2)
            ps1GPUwr32r1810(GP0, pixels[i] | (static_cast<uint32_t>(pixels[i + 1]) << 16));
        ps1GPUwr32r1810(GP0, 0xC0000000);
        ps1GPUwr32r1810(GP0, (y << 16) | x);
        ps1GPUwr32r1810(GP0, (h << 16) | w);
        for (size_t i = 0; i < pixels.size(); i += 2) {
            uint32_t word = ps1GPUrd32r1810(GP0);
            // Downloads come from the drawn surface, which keeps no mask bits.
            uint32_t expected = (pixels[i] | (static_cast<uint32_t>(pixels[i + 1]) << 16)) & 0x7FFF7FFF;
            if (i + 1 == w * h)
                expected &= 0xFFFF, word &= 0xFFFF;
            FUZZ_CHECK(word == expected, "download word %zu of %ux%u at (%u,%u): %08X, uploaded %08X", i / 2, w, h,
                       x, y, word, expected);
        }
    });
}

}

FUZZ_TARGET(gpu)
{
    FuzzInput input(data, size);
    RoundTrip check(input);
    FuzzMachine machine;
    while (input.left() > 4) {
        uint8_t action = input.u8();
        switch (action % 8) {
        case 0:
            surviving([&] { ps1GPUwr32r1814(GP1, input.u32()); });
            break;
        case 1:
            surviving([] { ps1GPUrd32r1810(GP0); });
            break;
        case 2:
            sendList(input);
            break;
        default:
            surviving([&] { ps1GPUwr32r1810(GP0, input.u32()); });
            break;
        }
    }
    roundTrip(check);
}
