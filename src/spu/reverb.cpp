// The console's reverb for --accurate. The unit runs at 22050 Hz, the left
// side on one 44100 Hz frame and the right side on the next, over the work
// area from mBASE to the end of sound RAM: same-side and different-side
// reflections, four comb taps and two all-pass filters, with SPUCNT bit 7
// turning its writes into reads. Its input and output pass through the
// console's 39-tap half-band filter, in and out of 22050 Hz.
#include "spu/reverb.h"

#include <algorithm>
#include <tuple>

#include "spu/api.h"

const int16_t spuReverbFilter[39] = {
    -0x0001, 0x0000, 0x0002, 0x0000, -0x000A, 0x0000, 0x0023, 0x0000, -0x0067, 0x0000, 0x010A, 0x0000, -0x0268,
    0x0000, 0x0534, 0x0000, -0x0B90, 0x0000, 0x2806, 0x4000, 0x2806, 0x0000, -0x0B90, 0x0000, 0x0534, 0x0000,
    -0x0268, 0x0000, 0x010A, 0x0000, -0x0067, 0x0000, 0x0023, 0x0000, -0x000A, 0x0000, 0x0002, 0x0000, -0x0001,
};

namespace {

constexpr uint32_t REG_OUTPUT_VOLUME = 0x184; // vLOUT, vROUT at +2
constexpr uint32_t REG_BASE = 0x1A2;          // mBASE
constexpr uint32_t REG_REVERB = 0x1C0;        // the 32 reverb registers
constexpr RegField CONTROL_REVERB_ENABLE { 7 };
constexpr uint32_t RAM_HALFWORDS = SPU_RAM_SIZE / 2;
constexpr uint32_t HISTORY_MASK = SPU_REVERB_HISTORY - 1;
constexpr uint32_t FILTER_TAPS = 39;
constexpr uint32_t FILTER_CENTRE = 19;

// The reverb registers by their number, 0x1F801DC0 + 2 * number.
enum ReverbRegister : uint32_t {
    D_APF1, D_APF2, V_IIR, V_COMB1, V_COMB2, V_COMB3, V_COMB4, V_WALL,
    V_APF1, V_APF2, M_LSAME, M_RSAME, M_LCOMB1, M_RCOMB1, M_LCOMB2, M_RCOMB2,
    D_LSAME, D_RSAME, M_LDIFF, M_RDIFF, M_LCOMB3, M_RCOMB3, M_LCOMB4, M_RCOMB4,
    D_LDIFF, D_RDIFF, M_LAPF1, M_RAPF1, M_LAPF2, M_RAPF2, V_LIN, V_RIN,
};

inline int32_t clamp16(int32_t value) { return std::clamp(value, -0x8000, 0x7FFF); }
inline int32_t product(int32_t a, int32_t b) { return (a * b) >> 15; }
inline int32_t volume(uint32_t r) { return static_cast<int16_t>(spuRegister(REG_REVERB + 2 * r)); }
// An address register in halfwords (8-byte units).
inline uint32_t offset(uint32_t r) { return spuRegister(REG_REVERB + 2 * r) * 4u; }

uint32_t baseHalfword() { return spuRegister(REG_BASE) * 4u; }

// The work area relative to the current buffer address, wrapping inside it.
struct WorkArea {
    uint32_t base;
    uint32_t size;
    uint32_t current; // relative to base
    bool writes;

    uint32_t at(uint32_t relative) const { return base + (current + relative) % size; }
    int32_t read(uint32_t relative) const
    {
        uint32_t a = at(relative) * 2;
        return static_cast<int16_t>(spu->soundRam[a] | spu->soundRam[a + 1] << 8);
    }
    void write(uint32_t relative, int32_t value) const
    {
        if (!writes)
            return;
        uint32_t a = at(relative) * 2;
        spu->soundRam[a] = static_cast<uint8_t>(value);
        spu->soundRam[a + 1] = static_cast<uint8_t>(value >> 8);
    }
    // The address one halfword before the register's.
    uint32_t before(uint32_t r) const { return offset(r) + size - 1; }
};

// The registers of one side: the left side's, or the right side's.
struct Side {
    ReverbRegister same, sameSource, diff, diffSource, comb1, comb2, comb3, comb4, apf1, apf2, input;
};
constexpr Side SIDES[2] = {
    { M_LSAME, D_LSAME, M_LDIFF, D_RDIFF, M_LCOMB1, M_LCOMB2, M_LCOMB3, M_LCOMB4, M_LAPF1, M_LAPF2, V_LIN },
    { M_RSAME, D_RSAME, M_RDIFF, D_LDIFF, M_RCOMB1, M_RCOMB2, M_RCOMB3, M_RCOMB4, M_RAPF1, M_RAPF2, V_RIN },
};

// One side of the unit for one 22050 Hz step; every intermediate saturates.
int32_t reverbSide(const WorkArea& area, const Side& s, int32_t input)
{
    int32_t in = product(input, volume(s.input));
    int32_t wall = volume(V_WALL), iir = volume(V_IIR);
    int32_t sameBefore = area.read(area.before(s.same));
    int32_t same = clamp16(in + product(area.read(offset(s.sameSource)), wall) - sameBefore);
    area.write(offset(s.same), clamp16(product(same, iir) + sameBefore));
    int32_t diffBefore = area.read(area.before(s.diff));
    int32_t diff = clamp16(in + product(area.read(offset(s.diffSource)), wall) - diffBefore);
    area.write(offset(s.diff), clamp16(product(diff, iir) + diffBefore));

    int32_t out = clamp16(product(volume(V_COMB1), area.read(offset(s.comb1))) +
        product(volume(V_COMB2), area.read(offset(s.comb2))) + product(volume(V_COMB3), area.read(offset(s.comb3))) +
        product(volume(V_COMB4), area.read(offset(s.comb4))));

    const uint32_t size = area.size;
    for (auto [apf, displacement, gain] : { std::tuple { s.apf1, D_APF1, V_APF1 }, std::tuple { s.apf2, D_APF2, V_APF2 } }) {
        uint32_t delayed = (offset(apf) + size - offset(displacement) % size) % size;
        int32_t old = area.read(delayed);
        int32_t v = volume(gain);
        out = clamp16(out - product(v, old));
        area.write(offset(apf), out);
        out = clamp16(product(out, v) + old);
    }
    return out;
}

// The filter over a history whose newest entry is at `newest`.
int32_t filtered(const int16_t* history, uint32_t newest)
{
    int32_t sum = 0;
    for (uint32_t k = 0; k < FILTER_TAPS; k += 2)
        sum += spuReverbFilter[k] * history[(newest - k) & HISTORY_MASK];
    sum += spuReverbFilter[FILTER_CENTRE] * history[(newest - FILTER_CENTRE) & HISTORY_MASK];
    return sum;
}

}

void spuReverbBaseWritten()
{
    spu->exact.reverb.address = baseHalfword();
}

void spuReverbFrame(int32_t inputLeft, int32_t inputRight, int32_t& outputLeft, int32_t& outputRight)
{
    SpuReverb& r = spu->exact.reverb;
    uint32_t now = r.frame & HISTORY_MASK;
    r.input[0][now] = static_cast<int16_t>(inputLeft);
    r.input[1][now] = static_cast<int16_t>(inputRight);
    uint32_t side = r.frame & 1;

    uint32_t base = baseHalfword();
    WorkArea area { base, RAM_HALFWORDS - base, 0, CONTROL_REVERB_ENABLE.in(spuRegister(SPU_REG_CONTROL)) };
    if (r.address < base || r.address >= RAM_HALFWORDS)
        r.address = base;
    area.current = r.address - base;
    int32_t in = clamp16(filtered(r.input[side], now) >> 15);
    int32_t out = reverbSide(area, SIDES[side], in);
    r.output[side][now] = static_cast<int16_t>(clamp16(product(out, static_cast<int16_t>(spuRegister(REG_OUTPUT_VOLUME + 2 * side)))));
    r.output[side ^ 1][now] = 0;
    if (side == 1)
        r.address = r.address + 1 >= RAM_HALFWORDS ? base : r.address + 1;
    // Each side holds a value every other frame and zeros between: the
    // filter's two phases each sum to one half, so the output is doubled.
    outputLeft = clamp16(filtered(r.output[0], now) >> 14);
    outputRight = clamp16(filtered(r.output[1], now) >> 14);
    r.frame += 1;
}
