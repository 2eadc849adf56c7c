// The console's reverb for --accurate. The unit runs at 22050 Hz, the left
// side on one 44100 Hz frame and the right side on the next, over the work
// area from mBASE to the end of sound RAM: same-side and different-side
// reflections, four comb taps and two all-pass filters, with SPUCNT bit 7
// turning its writes into reads. Its input and output pass through the
// console's 39-tap half-band filter, in and out of 22050 Hz: on one side's
// frames only its even taps meet samples of that side, and between them only
// the centre tap.
#include "spu/reverb.h"

#include <algorithm>
#include <array>
#include <cstring>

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
constexpr int32_t FILTER_CENTRE = 0x4000;
// The centre tap lies this many of the other side's samples back.
constexpr uint32_t CENTRE_BACK = 9;

// The filter's 20 even taps (symmetric, so in either order) over the newest
// samples of a window; the oldest few of the window meet zeros.
constexpr uint32_t EVEN_TAP_COUNT = 20;
constexpr std::array<int16_t, SPU_REVERB_WINDOW> evenTaps()
{
    std::array<int16_t, SPU_REVERB_WINDOW> taps {};
    for (uint32_t j = 0; j < EVEN_TAP_COUNT; j++)
        taps[SPU_REVERB_WINDOW - EVEN_TAP_COUNT + j] = spuReverbFilter[2 * j];
    return taps;
}
constexpr std::array<int16_t, SPU_REVERB_WINDOW> EVEN_TAPS = evenTaps();

// The reverb registers by their number, 0x1F801DC0 + 2 * number.
enum ReverbRegister : uint32_t {
    D_APF1, D_APF2, V_IIR, V_COMB1, V_COMB2, V_COMB3, V_COMB4, V_WALL,
    V_APF1, V_APF2, M_LSAME, M_RSAME, M_LCOMB1, M_RCOMB1, M_LCOMB2, M_RCOMB2,
    D_LSAME, D_RSAME, M_LDIFF, M_RDIFF, M_LCOMB3, M_RCOMB3, M_LCOMB4, M_RCOMB4,
    D_LDIFF, D_RDIFF, M_LAPF1, M_RAPF1, M_LAPF2, M_RAPF2, V_LIN, V_RIN,
};

// A side's accesses in the order the console makes them.
enum Tap : uint32_t {
    TAP_SAME_SOURCE, TAP_SAME_BEFORE, TAP_DIFF_SOURCE, TAP_SAME, TAP_DIFF_BEFORE, TAP_COMB1, TAP_DIFF,
    TAP_COMB2, TAP_COMB3, TAP_COMB4, TAP_APF1_DELAYED, TAP_APF2_DELAYED, TAP_APF1, TAP_APF2,
};

// The registers of one side.
struct Side {
    ReverbRegister same, sameSource, diff, diffSource, comb1, comb2, comb3, comb4, apf1, apf2, input;
};
constexpr Side SIDES[2] = {
    { M_LSAME, D_LSAME, M_LDIFF, D_RDIFF, M_LCOMB1, M_LCOMB2, M_LCOMB3, M_LCOMB4, M_LAPF1, M_LAPF2, V_LIN },
    { M_RSAME, D_RSAME, M_RDIFF, D_LDIFF, M_RCOMB1, M_RCOMB2, M_RCOMB3, M_RCOMB4, M_RAPF1, M_RAPF2, V_RIN },
};

inline int32_t clamp16(int32_t value) { return std::clamp(value, -0x8000, 0x7FFF); }
inline int32_t product(int32_t a, int32_t b) { return (a * b) >> 15; }
inline int32_t volume(uint32_t r) { return static_cast<int16_t>(spuRegister(REG_REVERB + 2 * r)); }

uint32_t baseHalfword() { return spuRegister(REG_BASE) * 4u; }

// The taps of both sides from the registers: address registers count 8-byte
// units, "before" is one halfword back, the all-pass filters read their
// displacement back; all wrap inside the work area.
void layOut(SpuReverb& r, uint32_t base)
{
    uint32_t size = RAM_HALFWORDS - base;
    auto at = [&](ReverbRegister reg, uint32_t back = 0) {
        uint64_t offset = uint64_t(spuRegister(REG_REVERB + 2 * reg)) * 4 + size - back % size;
        return static_cast<uint32_t>(offset % size);
    };
    for (int s = 0; s < 2; s++) {
        const Side& side = SIDES[s];
        uint32_t* t = r.taps[s];
        t[TAP_SAME] = at(side.same);
        t[TAP_SAME_BEFORE] = at(side.same, 1);
        t[TAP_SAME_SOURCE] = at(side.sameSource);
        t[TAP_DIFF] = at(side.diff);
        t[TAP_DIFF_BEFORE] = at(side.diff, 1);
        t[TAP_DIFF_SOURCE] = at(side.diffSource);
        t[TAP_COMB1] = at(side.comb1);
        t[TAP_COMB2] = at(side.comb2);
        t[TAP_COMB3] = at(side.comb3);
        t[TAP_COMB4] = at(side.comb4);
        t[TAP_APF1] = at(side.apf1);
        t[TAP_APF1_DELAYED] = at(side.apf1, spuRegister(REG_REVERB + 2 * D_APF1) * 4u);
        t[TAP_APF2] = at(side.apf2);
        t[TAP_APF2_DELAYED] = at(side.apf2, spuRegister(REG_REVERB + 2 * D_APF2) * 4u);
    }
    memcpy(r.layoutRegs, spu->regs + REG_REVERB, sizeof r.layoutRegs);
    r.layoutBase = base;
    r.layoutValid = true;
}

// The work area at the current buffer address.
struct WorkArea {
    uint32_t base;
    uint32_t size;
    uint32_t current; // relative to base
    bool writes;

    uint8_t* at(uint32_t tap) const
    {
        uint32_t relative = current + tap;
        if (relative >= size)
            relative -= size;
        return spu->soundRam + 2 * (base + relative);
    }
    int32_t read(uint32_t tap) const
    {
        int16_t value;
        memcpy(&value, at(tap), 2);
        return value;
    }
    void write(uint32_t tap, int32_t value) const
    {
        if (!writes)
            return;
        int16_t half = static_cast<int16_t>(value);
        memcpy(at(tap), &half, 2);
    }
};

// One side of the unit for one 22050 Hz step; every intermediate saturates.
int32_t reverbSide(const WorkArea& area, const uint32_t* t, const Side& side, int32_t input)
{
    int32_t in = product(input, volume(side.input));
    int32_t wall = volume(V_WALL), iir = volume(V_IIR);
    int32_t sameBefore = area.read(t[TAP_SAME_BEFORE]);
    int32_t same = clamp16(in + product(area.read(t[TAP_SAME_SOURCE]), wall) - sameBefore);
    area.write(t[TAP_SAME], clamp16(product(same, iir) + sameBefore));
    int32_t diffBefore = area.read(t[TAP_DIFF_BEFORE]);
    int32_t diff = clamp16(in + product(area.read(t[TAP_DIFF_SOURCE]), wall) - diffBefore);
    area.write(t[TAP_DIFF], clamp16(product(diff, iir) + diffBefore));

    int32_t out = clamp16(product(volume(V_COMB1), area.read(t[TAP_COMB1])) +
        product(volume(V_COMB2), area.read(t[TAP_COMB2])) + product(volume(V_COMB3), area.read(t[TAP_COMB3])) +
        product(volume(V_COMB4), area.read(t[TAP_COMB4])));

    int32_t apf1 = volume(V_APF1), old1 = area.read(t[TAP_APF1_DELAYED]);
    out = clamp16(out - product(apf1, old1));
    area.write(t[TAP_APF1], out);
    out = clamp16(product(out, apf1) + old1);
    int32_t apf2 = volume(V_APF2), old2 = area.read(t[TAP_APF2_DELAYED]);
    out = clamp16(out - product(apf2, old2));
    area.write(t[TAP_APF2], out);
    return clamp16(product(out, apf2) + old2);
}

void push(SpuReverbStream& s, int32_t value)
{
    if (s.next < SPU_REVERB_WINDOW) {
        s.next = SPU_REVERB_WINDOW; // a new stream: silence before
    } else if (s.next == SPU_REVERB_STREAM) {
        memmove(s.data, s.data + SPU_REVERB_STREAM - SPU_REVERB_WINDOW, sizeof(int16_t) * SPU_REVERB_WINDOW);
        s.next = SPU_REVERB_WINDOW;
    }
    s.data[s.next++] = static_cast<int16_t>(value);
}

// The even taps over the stream's last SPU_REVERB_WINDOW samples.
int32_t evenSum(const SpuReverbStream& s)
{
    const int16_t* w = s.data + s.next - SPU_REVERB_WINDOW;
    int32_t sum = 0;
    for (uint32_t j = 0; j < SPU_REVERB_WINDOW; j++)
        sum += EVEN_TAPS[j] * w[j];
    return sum;
}

int32_t centreSample(const SpuReverbStream& s) { return s.next < SPU_REVERB_WINDOW ? 0 : s.data[s.next - 1 - CENTRE_BACK]; }

}

void spuReverbBaseWritten()
{
    spu->exact.reverb.address = baseHalfword();
}

void spuReverbFrame(int32_t inputLeft, int32_t inputRight, int32_t& outputLeft, int32_t& outputRight)
{
    SpuReverb& r = spu->exact.reverb;
    uint32_t side = r.frame & 1, other = side ^ 1;
    // Each side's input goes to its own stream on its frames, to the other one between.
    push(r.input[0][side], inputLeft);
    push(r.input[1][other], inputRight);

    uint32_t base = baseHalfword();
    if (!r.layoutValid || base != r.layoutBase || memcmp(r.layoutRegs, spu->regs + REG_REVERB, sizeof r.layoutRegs) != 0)
        layOut(r, base);
    if (r.address < base || r.address >= RAM_HALFWORDS)
        r.address = base;
    WorkArea area { base, RAM_HALFWORDS - base, r.address - base, CONTROL_REVERB_ENABLE.in(spuRegister(SPU_REG_CONTROL)) };
    int32_t in = clamp16((evenSum(r.input[side][0]) + FILTER_CENTRE * centreSample(r.input[side][1])) >> 15);
    int32_t out = reverbSide(area, r.taps[side], SIDES[side], in);
    push(r.output[side], clamp16(product(out, static_cast<int16_t>(spuRegister(REG_OUTPUT_VOLUME + 2 * side)))));
    if (side == 1)
        r.address = r.address + 1 >= RAM_HALFWORDS ? base : r.address + 1;
    r.frame += 1;

    // Zeros stand between a side's samples: each of the filter's two phases
    // sums to one half, so the output is doubled.
    int32_t own = clamp16(evenSum(r.output[side]) >> 14);
    int32_t between = clamp16((FILTER_CENTRE * centreSample(r.output[other])) >> 14);
    outputLeft = side == 0 ? own : between;
    outputRight = side == 0 ? between : own;
}
