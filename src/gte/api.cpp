// The geometry transformation engine (coprocessor 2): its registers and
// the commands the CPU issues through COP2. A command word is decoded by its
// fields; each command is written once over an arithmetic: doubles in the
// console's units by default (exact products, no rounding until a register
// is written), or the console's own fixed point under settings.accurate
// (44-bit accumulators, shifts that round down, saturation with FLAG bits,
// the reciprocal-table division).
#include "gte/api.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "app/machine.h"
#include "app/settings.h"
#include "gen/logfmt.h"
#include "gen/memory.h"

constexpr const char* LOG_SOURCE = "src/gte/api";

ps1GTE* gte = nullptr;
LogChannel logGTE;

namespace {

enum DataRegister : int {
    D_VXY0 = 0,
    D_VZ0 = 1,
    D_VZ1 = 3,
    D_VZ2 = 5,
    D_RGBC = 6,
    D_OTZ = 7,
    D_IR0 = 8,
    D_IR1 = 9,
    D_IR3 = 11,
    D_SXY0 = 12,
    D_SXY1 = 13,
    D_SXY2 = 14,
    D_SXYP = 15,
    D_SZ0 = 16,
    D_SZ3 = 19,
    D_RGB0 = 20,
    D_RGB1 = 21,
    D_RGB2 = 22,
    D_MAC0 = 24,
    D_MAC1 = 25,
    D_IRGB = 28,
    D_ORGB = 29,
    D_LZCS = 30,
    D_LZCR = 31,
};

enum CtrlRegister : int {
    C_RT = 0,
    C_RT33 = 4,
    C_TRX = 5,
    C_LLM = 8,
    C_L33 = 12,
    C_RBK = 13,
    C_LCM = 16,
    C_LB3 = 20,
    C_RFC = 21,
    C_OFX = 24,
    C_OFY = 25,
    C_H = 26,
    C_DQA = 27,
    C_DQB = 28,
    C_ZSF3 = 29,
    C_ZSF4 = 30,
    C_FLAG = 31,
};

// IRGB and ORGB: 5 bits per component, IR1 in bits 0-4; one step is 0x80 in IR.
constexpr RegField RGB15_COMPONENT[3] = { { 0, 5 }, { 5, 5 }, { 10, 5 } };
constexpr int RGB15_STEP_SHIFT = 7;

constexpr int64_t IR_MIN = -0x8000;
constexpr int64_t IR_MAX = 0x7FFF;
constexpr int64_t SCREEN_MIN = -0x400;
constexpr int64_t SCREEN_MAX = 0x3FF;
constexpr int64_t IR0_MAX = 0x1000;
constexpr int64_t DEPTH_MAX = 0xFFFF;
constexpr int64_t COLOR_MAX = 0xFF;
constexpr int64_t MAC_LIMIT = int64_t(1) << 43; // the accumulators hold 44 bits
constexpr int64_t WORD_MAX = 0x7FFFFFFF;
constexpr int64_t WORD_MIN = -WORD_MAX - 1;
constexpr uint32_t DIVIDE_MAX = 0x1FFFF;

int16_t low16(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
int16_t high16(uint32_t word) { return static_cast<int16_t>(word >> 16); }
uint32_t signExtended16(uint32_t word) { return static_cast<uint32_t>(static_cast<int32_t>(low16(word))); }
uint32_t zeroExtended16(uint32_t word) { return word & 0xFFFF; }

void raiseFlag(uint32_t bits) { gte->ctrl[C_FLAG] |= bits; }

void normaliseFlag()
{
    uint32_t& flag = gte->ctrl[C_FLAG];
    flag &= GTE_FLAG_STORED;
    if (flag & GTE_FLAG_ERROR_SOURCES)
        flag |= GTE_FLAG_ERROR;
}

// Both arithmetics flag through doubles: they hold every integer the
// accumulators reach (below 2^53) exactly.
void flagAccumulator(int i, double value)
{
    if (value >= static_cast<double>(MAC_LIMIT))
        raiseFlag(GTE_FLAG_MAC_POSITIVE >> i);
    else if (value < -static_cast<double>(MAC_LIMIT))
        raiseFlag(GTE_FLAG_MAC_NEGATIVE >> i);
}

void flagMac0(double value)
{
    if (value > static_cast<double>(WORD_MAX))
        raiseFlag(GTE_FLAG_MAC0_POSITIVE);
    else if (value < static_cast<double>(WORD_MIN))
        raiseFlag(GTE_FLAG_MAC0_NEGATIVE);
}

// The matrices of control registers 0-4, 8-12 and 16-20, by register group.
using CachedMatrix = double[3][3];

CachedMatrix& cachedMatrix(int group)
{
    switch (group) {
    case 0:
        return gte->rotMatrix;
    case 1:
        return gte->lightMatrix;
    default:
        return gte->colorMatrix;
    }
}

// The reciprocal table of the perspective division, by its documented formula.
constexpr std::array<uint8_t, 257> UNR_TABLE = [] {
    std::array<uint8_t, 257> table {};
    for (int i = 0; i < 257; i++)
        table[i] = static_cast<uint8_t>(std::max(0, (0x40000 / (i + 0x100) + 1) / 2 - 0x101));
    return table;
}();

// H / SZ3 in 16.16 as the console divides: one Newton-Raphson step from the
// table, saturated to 0x1FFFF; a depth not above H / 2 overflows.
uint32_t divideUnr(uint32_t h, uint32_t sz3)
{
    if (h >= sz3 * 2) {
        raiseFlag(GTE_FLAG_DIVIDE);
        return DIVIDE_MAX;
    }
    int z = std::countl_zero(static_cast<uint16_t>(sz3));
    uint64_t n = static_cast<uint64_t>(h) << z;
    uint32_t d = sz3 << z;
    uint32_t u = UNR_TABLE[(d - 0x7FC0) >> 7] + 0x101u;
    d = (0x2000080u - d * u) >> 8;
    d = (0x80u + d * u) >> 8;
    return static_cast<uint32_t>(std::min<uint64_t>(DIVIDE_MAX, (n * d + 0x8000) >> 16));
}

// The console's fixed point.
struct Exact {
    using Num = int64_t;

    static Num shr(Num v, int bits) { return v >> bits; }
    static Num shl(Num v, int bits) { return v * (int64_t(1) << bits); }

    // Each addition is checked against 44 bits and wraps there.
    static Num sum(int i, std::initializer_list<Num> terms)
    {
        Num acc = 0;
        for (Num term : terms) {
            acc += term;
            flagAccumulator(i, static_cast<double>(acc));
            acc = static_cast<int64_t>(static_cast<uint64_t>(acc) << 20) >> 20;
        }
        return acc;
    }

    static Num mac0(Num v)
    {
        flagMac0(static_cast<double>(v));
        return v;
    }

    static Num saturate(Num v, Num low, Num high, uint32_t flag)
    {
        if (v < low || v > high) {
            raiseFlag(flag);
            return v < low ? low : high;
        }
        return v;
    }

    // A 32-bit register keeps the low 32 bits; what follows reads it back.
    static Num toMac(Num v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
    static uint32_t word(Num v) { return static_cast<uint32_t>(v); }
    static int64_t integer(Num v) { return v; }

    static Num entry(int group, int row, int column)
    {
        int index = row * 3 + column;
        uint32_t reg = gte->ctrl[group * 8 + index / 2];
        return index % 2 ? high16(reg) : low16(reg);
    }

    static Num project(uint32_t h, Num depth)
    {
        gte->data[D_SZ3] = static_cast<uint32_t>(depth);
        return divideUnr(h, static_cast<uint32_t>(depth));
    }
};

// Doubles: products and sums exact, shifts without rounding, saturation
// without FLAG bits; a register receives its value truncated toward zero.
struct Fast {
    using Num = double;

    // Powers of two: exact.
    static Num shr(Num v, int bits) { return v / static_cast<double>(int64_t(1) << bits); }
    static Num shl(Num v, int bits) { return v * static_cast<double>(int64_t(1) << bits); }

    static Num sum(int i, std::initializer_list<Num> terms)
    {
        Num acc = 0.0;
        for (Num term : terms)
            acc += term;
        flagAccumulator(i, acc);
        return acc;
    }

    static Num mac0(Num v)
    {
        flagMac0(v);
        return v;
    }

    static Num saturate(Num v, Num low, Num high, uint32_t) { return std::min(std::max(v, low), high); }

    static Num toMac(Num v) { return v; }

    // Outside the signed 32-bit range (or not a number) the word is 0x80000000.
    static uint32_t word(Num v)
    {
        double whole = std::trunc(v);
        if (!(whole >= static_cast<double>(WORD_MIN) && whole <= static_cast<double>(WORD_MAX)))
            return 0x80000000;
        return static_cast<uint32_t>(static_cast<int32_t>(whole));
    }

    // For values already saturated into a register's range.
    static int64_t integer(Num v) { return static_cast<int64_t>(v); }

    static Num entry(int group, int row, int column) { return cachedMatrix(group)[row][column] * 4096.0; }

    // A depth below H / 2 is raised to H / 2 (and stored so); the quotient is
    // a plain division. A depth of 0 is only possible with H = 0, where every
    // other depth projects with 0 as well.
    static Num project(uint32_t h, Num depth)
    {
        double half = h / 2.0;
        if (depth < half) {
            raiseFlag(GTE_FLAG_DIVIDE);
            depth = half;
        }
        gte->data[D_SZ3] = static_cast<uint32_t>(depth);
        return depth > 0.0 ? h * 65536.0 / depth : 0.0;
    }
};

// A command word's fields.
struct Op {
    int shift; // 12 with sf, else 0
    bool lm;
    int mx, v, cv;
};

template <class M> struct Engine {
    using Num = typename M::Num;
    using Vec = std::array<Num, 3>;
    using Matrix = std::array<Vec, 3>;

    // A stage's results as written to MAC1-3 and IR1-3.
    struct Out {
        Vec mac;
        Vec ir;
    };

    const Op& op;

    static uint32_t* data() { return gte->data; }
    static Num ctrlSigned(int reg) { return static_cast<int32_t>(gte->ctrl[reg]); }
    static Num ctrlLow(int reg) { return low16(gte->ctrl[reg]); }
    static Num ir(int i) { return low16(gte->data[D_IR1 + i]); }
    static Num ir0() { return low16(gte->data[D_IR0]); }
    static Vec irVector() { return { ir(0), ir(1), ir(2) }; }
    static Num colorByte(uint32_t word, int i) { return (word >> (8 * i)) & 0xFF; }

    static Vec vector(int n)
    {
        uint32_t xy = gte->data[D_VXY0 + 2 * n];
        return { Num(low16(xy)), Num(high16(xy)), Num(low16(gte->data[D_VXY0 + 2 * n + 1])) };
    }

    static Vec ctrlVector(int reg) { return { ctrlSigned(reg), ctrlSigned(reg + 1), ctrlSigned(reg + 2) }; }

    static Matrix matrix(int group)
    {
        Matrix m;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                m[r][c] = M::entry(group, r, c);
        return m;
    }

    // mx = 3 multiplies by whatever the matrix bus holds then.
    static Matrix missingMatrix()
    {
        Num red = colorByte(gte->data[D_RGBC], 0) * 16;
        Num rt13 = M::entry(0, 0, 2), rt22 = M::entry(0, 1, 1);
        return { Vec { -red, red, ir0() }, Vec { rt13, rt13, rt13 }, Vec { rt22, rt22, rt22 } };
    }

    Num irLow() const { return op.lm ? 0 : IR_MIN; }

    // MAC_i = sum >> sf, IR_i = MAC_i saturated by lm.
    Out store(const Vec& sums) const
    {
        Out out;
        for (int i = 0; i < 3; i++) {
            out.mac[i] = M::toMac(M::shr(sums[i], op.shift));
            out.ir[i] = M::saturate(out.mac[i], irLow(), IR_MAX, GTE_FLAG_IR >> i);
            data()[D_MAC1 + i] = M::word(out.mac[i]);
            data()[D_IR1 + i] = static_cast<uint32_t>(M::integer(out.ir[i]));
        }
        return out;
    }

    // Unshifted (T * 0x1000 + M * v).
    static Vec product(const Matrix& m, const Vec& v, const Vec& t)
    {
        Vec sums;
        for (int i = 0; i < 3; i++)
            sums[i] = M::sum(i, { M::shl(t[i], 12), m[i][0] * v[0], m[i][1] * v[1], m[i][2] * v[2] });
        return sums;
    }

    void pushColor(const Vec& mac) const
    {
        uint32_t rgb = 0;
        for (int i = 0; i < 3; i++) {
            Num c = M::saturate(M::shr(mac[i], 4), 0, COLOR_MAX, GTE_FLAG_COLOR >> i);
            rgb |= static_cast<uint32_t>(M::integer(c)) << (8 * i);
        }
        data()[D_RGB0] = data()[D_RGB1];
        data()[D_RGB1] = data()[D_RGB2];
        data()[D_RGB2] = rgb | (data()[D_RGBC] & 0xFF000000);
    }

    void storeAndPush(const Vec& sums) const { pushColor(store(sums).mac); }

    Vec lightStage(const Vec& v) const { return store(product(matrix(1), v, Vec {})).ir; }
    Out colorStage(const Vec& ir) const { return store(product(matrix(2), ir, ctrlVector(C_RBK))); }

    // [R*IR1, G*IR2, B*IR3] << 4, from RGBC.
    static Vec colorTimes(const Vec& ir)
    {
        Vec mac;
        for (int i = 0; i < 3; i++)
            mac[i] = M::shl(colorByte(gte->data[D_RGBC], i) * ir[i], 4);
        return mac;
    }

    // MAC + (FC - MAC) * IR0, unshifted; FC - MAC saturates as with lm = 0.
    Vec towardFarColor(const Vec& mac) const
    {
        Vec fc = ctrlVector(C_RFC), d, sums;
        for (int i = 0; i < 3; i++) {
            Num diff = M::sum(i, { M::shl(fc[i], 12), -mac[i] });
            d[i] = M::saturate(M::shr(diff, op.shift), IR_MIN, IR_MAX, GTE_FLAG_IR >> i);
        }
        for (int i = 0; i < 3; i++)
            sums[i] = M::sum(i, { d[i] * ir0(), mac[i] });
        return sums;
    }

    void perspective(int n, bool last) const
    {
        Vec sums = product(matrix(0), vector(n), ctrlVector(C_TRX));
        Vec mac, ir;
        for (int i = 0; i < 3; i++) {
            mac[i] = M::toMac(M::shr(sums[i], op.shift));
            data()[D_MAC1 + i] = M::word(mac[i]);
        }
        // The depth is the third sum in whole units, whatever sf is; IR3's
        // flag tests it with lm = 0, while IR3 itself is MAC3 saturated by lm.
        Num whole = M::shr(sums[2], 12);
        for (int i = 0; i < 3; i++) {
            uint32_t flag = GTE_FLAG_IR >> i;
            if (i == 2) {
                M::saturate(whole, IR_MIN, IR_MAX, flag);
                flag = 0;
            }
            ir[i] = M::saturate(mac[i], irLow(), IR_MAX, flag);
            data()[D_IR1 + i] = static_cast<uint32_t>(M::integer(ir[i]));
        }
        data()[D_SZ0] = data()[D_SZ0 + 1];
        data()[D_SZ0 + 1] = data()[D_SZ0 + 2];
        data()[D_SZ0 + 2] = data()[D_SZ3];
        data()[D_SXY0] = data()[D_SXY1];
        data()[D_SXY1] = data()[D_SXY2];

        Num depth = M::saturate(whole, 0, DEPTH_MAX, GTE_FLAG_SZ_OTZ);
        Num q = M::project(static_cast<uint16_t>(gte->ctrl[C_H]), depth);
        // The screen point and IR0 saturate from the whole sums; MAC0 keeps
        // the depth cue's low 32 bits.
        Num x = M::mac0(q * ir[0] + ctrlSigned(C_OFX));
        Num y = M::mac0(q * ir[1] + ctrlSigned(C_OFY));
        int64_t sx = M::integer(M::saturate(M::shr(x, 16), SCREEN_MIN, SCREEN_MAX, GTE_FLAG_SX));
        int64_t sy = M::integer(M::saturate(M::shr(y, 16), SCREEN_MIN, SCREEN_MAX, GTE_FLAG_SY));
        data()[D_SXY2] = static_cast<uint16_t>(sx) | static_cast<uint32_t>(static_cast<uint16_t>(sy)) << 16;
        if (!last)
            return;
        Num cue = M::mac0(q * ctrlLow(C_DQA) + ctrlSigned(C_DQB));
        data()[D_MAC0] = M::word(cue);
        data()[D_IR0] = static_cast<uint32_t>(M::integer(M::saturate(M::shr(cue, 12), 0, IR0_MAX, GTE_FLAG_IR0)));
    }

    void rtps() const { perspective(0, true); }

    void rtpt() const
    {
        perspective(0, false);
        perspective(1, false);
        perspective(2, true);
    }

    void nclip() const
    {
        const uint32_t* d = data();
        Num x0 = low16(d[D_SXY0]), y0 = high16(d[D_SXY0]);
        Num x1 = low16(d[D_SXY1]), y1 = high16(d[D_SXY1]);
        Num x2 = low16(d[D_SXY2]), y2 = high16(d[D_SXY2]);
        Num v = M::mac0(x0 * y1 + x1 * y2 + x2 * y0 - x0 * y2 - x1 * y0 - x2 * y1);
        data()[D_MAC0] = M::word(v);
    }

    void averageZ(int first, int zsfRegister) const
    {
        Num total = 0;
        for (int n = first; n < 4; n++)
            total += static_cast<uint16_t>(data()[D_SZ0 + n]);
        // OTZ saturates from MAC0's low 32 bits.
        Num v = M::toMac(M::mac0(ctrlLow(zsfRegister) * total));
        data()[D_MAC0] = M::word(v);
        data()[D_OTZ] = static_cast<uint32_t>(M::integer(M::saturate(M::shr(v, 12), 0, DEPTH_MAX, GTE_FLAG_SZ_OTZ)));
    }

    void avsz3() const { averageZ(1, C_ZSF3); }
    void avsz4() const { averageZ(0, C_ZSF4); }

    void mvmva() const
    {
        Matrix m = op.mx == 3 ? missingMatrix() : matrix(op.mx);
        Vec v = op.v == 3 ? irVector() : vector(op.v);
        static constexpr int TRANSLATION[3] = { C_TRX, C_RBK, C_RFC };
        Vec t = op.cv == 3 ? Vec {} : ctrlVector(TRANSLATION[op.cv]);
        if (op.cv != 2) {
            store(product(m, v, t));
            return;
        }
        // With FC the first column and the translation only reach the flags.
        Vec sums;
        for (int i = 0; i < 3; i++) {
            Num partial = M::sum(i, { M::shl(t[i], 12), m[i][0] * v[0] });
            M::saturate(M::shr(partial, op.shift), IR_MIN, IR_MAX, GTE_FLAG_IR >> i);
            sums[i] = M::sum(i, { m[i][1] * v[1], m[i][2] * v[2] });
        }
        store(sums);
    }

    void sqr() const
    {
        Vec sums;
        for (int i = 0; i < 3; i++)
            sums[i] = M::sum(i, { ir(i) * ir(i) });
        store(sums);
    }

    // Cross product of the rotation matrix's diagonal with IR.
    void outerProduct() const
    {
        Num d1 = M::entry(0, 0, 0), d2 = M::entry(0, 1, 1), d3 = M::entry(0, 2, 2);
        store({ M::sum(0, { ir(2) * d2, -(ir(1) * d3) }), M::sum(1, { ir(0) * d3, -(ir(2) * d1) }),
                M::sum(2, { ir(1) * d1, -(ir(0) * d2) }) });
    }

    void normalColor(int n) const { pushColor(colorStage(lightStage(vector(n))).mac); }
    void normalColorColor(int n) const { storeAndPush(colorTimes(colorStage(lightStage(vector(n))).ir)); }

    void normalColorDepth(int n) const
    {
        storeAndPush(towardFarColor(colorTimes(colorStage(lightStage(vector(n))).ir)));
    }

    void ncs() const { normalColor(0); }
    void nct() const
    {
        for (int n = 0; n < 3; n++)
            normalColor(n);
    }
    void nccs() const { normalColorColor(0); }
    void ncct() const
    {
        for (int n = 0; n < 3; n++)
            normalColorColor(n);
    }
    void ncds() const { normalColorDepth(0); }
    void ncdt() const
    {
        for (int n = 0; n < 3; n++)
            normalColorDepth(n);
    }

    void cc() const { storeAndPush(colorTimes(colorStage(irVector()).ir)); }
    void cdp() const { storeAndPush(towardFarColor(colorTimes(colorStage(irVector()).ir))); }
    void dcpl() const { storeAndPush(towardFarColor(colorTimes(irVector()))); }

    // [R, G, B] << 16 from RGBC (DPCS) or from the bottom of the colour FIFO (DPCT).
    void depthCue(uint32_t rgb) const
    {
        Vec mac;
        for (int i = 0; i < 3; i++)
            mac[i] = M::shl(colorByte(rgb, i), 16);
        storeAndPush(towardFarColor(mac));
    }

    void dpcs() const { depthCue(data()[D_RGBC]); }
    void dpct() const
    {
        for (int n = 0; n < 3; n++)
            depthCue(data()[D_RGB0]);
    }

    void intpl() const
    {
        Vec mac;
        for (int i = 0; i < 3; i++)
            mac[i] = M::shl(ir(i), 12);
        storeAndPush(towardFarColor(mac));
    }

    void gpf() const
    {
        Vec sums;
        for (int i = 0; i < 3; i++)
            sums[i] = M::sum(i, { ir(i) * ir0() });
        storeAndPush(sums);
    }

    // The shift by sf first can overflow the accumulator.
    void gpl() const
    {
        Vec sums;
        for (int i = 0; i < 3; i++) {
            Num mac = static_cast<int32_t>(data()[D_MAC1 + i]);
            sums[i] = M::sum(i, { M::shl(mac, op.shift), ir(i) * ir0() });
        }
        storeAndPush(sums);
    }
};

using Run = void (Engine<Fast>::*)() const;
using RunExact = void (Engine<Exact>::*)() const;

struct Command {
    const char* format; // nullptr: the function is not a command
    Run fast;
    RunExact exact;
};

#define GTE_COMMAND(format, name) { format, &Engine<Fast>::name, &Engine<Exact>::name }

// By function (bits 0-5).
constexpr std::array<Command, 64> COMMANDS = [] {
    std::array<Command, 64> t {};
    t[0x01] = GTE_COMMAND("[RTPS        ]:%08X", rtps);
    t[0x06] = GTE_COMMAND("[NCLIP       ]:%08X", nclip);
    t[0x0C] = GTE_COMMAND("[OP          ]:%08X", outerProduct);
    t[0x10] = GTE_COMMAND("[DPCS        ]:%08X", dpcs);
    t[0x11] = GTE_COMMAND("[INTPL       ]:%08X", intpl);
    t[0x12] = GTE_COMMAND("[MVMVA:%-6s]:%08X", mvmva);
    t[0x13] = GTE_COMMAND("[NCDS        ]:%08X", ncds);
    t[0x14] = GTE_COMMAND("[CDP         ]:%08X", cdp);
    t[0x16] = GTE_COMMAND("[NCDT        ]:%08X", ncdt);
    t[0x1B] = GTE_COMMAND("[NCCS        ]:%08X", nccs);
    t[0x1C] = GTE_COMMAND("[CC          ]:%08X", cc);
    t[0x1E] = GTE_COMMAND("[NCS         ]:%08X", ncs);
    t[0x20] = GTE_COMMAND("[NCT         ]:%08X", nct);
    t[0x28] = GTE_COMMAND("[SQR         ]:%08X", sqr);
    t[0x29] = GTE_COMMAND("[DCPL        ]:%08X", dcpl);
    t[0x2A] = GTE_COMMAND("[DPCT        ]:%08X", dpct);
    t[0x2D] = GTE_COMMAND("[AVSZ3       ]:%08X", avsz3);
    t[0x2E] = GTE_COMMAND("[AVSZ4       ]:%08X", avsz4);
    t[0x30] = GTE_COMMAND("[RTPT        ]:%08X", rtpt);
    t[0x3D] = GTE_COMMAND("[GPF         ]:%08X", gpf);
    t[0x3E] = GTE_COMMAND("[GPL         ]:%08X", gpl);
    t[0x3F] = GTE_COMMAND("[NCCT        ]:%08X", ncct);
    return t;
}();

#undef GTE_COMMAND

constexpr int FUNCTION_MVMVA = 0x12;

// Matrix, vector and translation, e.g. "RTV0TR"; the light matrix times V0
// alone, the SDKs' lighting product, keeps its short name "LL".
void mvmvaName(const Op& op, char* out, size_t size)
{
    static constexpr const char* MATRIX[4] = { "RT", "LL", "LC", "M3" };
    static constexpr const char* VECTOR[4] = { "V0", "V1", "V2", "IR" };
    static constexpr const char* TRANSLATION[4] = { "TR", "BK", "FC", "" };
    if (op.mx == 1 && op.v == 0 && op.cv == 3)
        snprintf(out, size, "LL");
    else
        snprintf(out, size, "%s%s%s", MATRIX[op.mx], VECTOR[op.v], TRANSLATION[op.cv]);
}

Op decode(uint32_t word)
{
    return { GTE_CMD_SF.in(word) ? 12 : 0,
             GTE_CMD_LM.in(word),
             static_cast<int>(GTE_CMD_MX.get(word)),
             static_cast<int>(GTE_CMD_V.get(word)),
             static_cast<int>(GTE_CMD_CV.get(word)) };
}

void refreshMatrix(uint32_t reg, uint32_t value)
{
    uint32_t slot = reg & 7;
    if (reg > 20 || slot > 4)
        return;
    CachedMatrix& m = cachedMatrix(static_cast<int>(reg >> 3));
    uint32_t entry = slot * 2;
    m[entry / 3][entry % 3] = low16(value) / 4096.0;
    if (slot != 4)
        m[(entry + 1) / 3][(entry + 1) % 3] = high16(value) / 4096.0;
}

uint32_t computeOrgb()
{
    uint32_t rgb = 0;
    for (int i = 0; i < 3; i++) {
        int32_t component = std::clamp(low16(gte->data[D_IR1 + i]) >> RGB15_STEP_SHIFT, 0, 0x1F);
        RGB15_COMPONENT[i].set(rgb, static_cast<uint32_t>(component));
    }
    return rgb;
}

uint32_t computeLzcr(uint32_t value)
{
    if (static_cast<int32_t>(value) < 0)
        value = ~value;
    return static_cast<uint32_t>(std::countl_zero(value));
}

bool signedHalfCtrl(uint32_t reg)
{
    return reg == C_RT33 || reg == C_L33 || reg == C_LB3 || reg == C_H || reg == C_DQA || reg == C_ZSF3 ||
           reg == C_ZSF4;
}

}

int gteInit()
{
    gte = &machineRoot()->gte;
    memFill(gte, sizeof(ps1GTE), 0);
    logOpen(logGTE, "ps1/gte-api.log");
    return 0;
}

int gteTerm()
{
    gte = nullptr;
    return 0;
}

uint32_t gteReadCtrl(uint32_t reg) { return gte->ctrl[reg & 31]; }

// Stored as the console reads it back: the lone 16-bit registers (H too)
// sign-extended, FLAG with its computed bit 31.
void gteWriteCtrl(uint32_t reg, uint32_t value)
{
    reg &= 31;
    gte->ctrl[reg] = signedHalfCtrl(reg) ? signExtended16(value) : value;
    if (reg == C_FLAG)
        normaliseFlag();
    refreshMatrix(reg, value);
}

uint32_t gteReadData(uint32_t reg)
{
    reg &= 31;
    switch (reg) {
    case D_SXYP:
        return gte->data[D_SXY2];
    case D_IRGB:
    case D_ORGB:
        gte->data[D_ORGB] = computeOrgb();
        return gte->data[D_ORGB];
    default:
        return gte->data[reg];
    }
}

// Stored as the console reads it back: VZ and IR sign-extended, OTZ and SZ
// zero-extended. SXYP pushes the screen FIFO; IRGB sets IR1-IR3; ORGB and
// LZCR are read-only.
void gteWriteData(uint32_t reg, uint32_t value)
{
    reg &= 31;
    uint32_t* d = gte->data;
    switch (reg) {
    case D_VZ0:
    case D_VZ1:
    case D_VZ2:
    case D_IR0:
    case D_IR1:
    case D_IR1 + 1:
    case D_IR3:
        d[reg] = signExtended16(value);
        break;
    case D_OTZ:
    case D_SZ0:
    case D_SZ0 + 1:
    case D_SZ0 + 2:
    case D_SZ3:
        d[reg] = zeroExtended16(value);
        break;
    case D_SXYP:
        d[D_SXY0] = d[D_SXY1];
        d[D_SXY1] = d[D_SXY2];
        d[D_SXY2] = value;
        d[D_SXYP] = value;
        break;
    case D_IRGB:
        for (int i = 0; i < 3; i++)
            d[D_IR1 + i] = RGB15_COMPONENT[i].get(value) << RGB15_STEP_SHIFT;
        d[D_IRGB] = value & 0x7FFF;
        break;
    case D_ORGB:
    case D_LZCR:
        break;
    case D_LZCS:
        d[D_LZCS] = value;
        d[D_LZCR] = computeLzcr(value);
        break;
    default:
        d[reg] = value;
        break;
    }
}

void gteCommand(uint32_t word)
{
    gte->ctrl[C_FLAG] = 0;
    word &= 0x1FFFFFF;
    uint32_t function = GTE_CMD_FUNCTION.get(word);
    const Command& command = COMMANDS[function];
    if (!command.format) {
        printf("GTE:%06X\n", word);
        return;
    }
    Op op = decode(word);
    // The format's text up to its "%08X" (for MVMVA "[MVMVA:%-6s]:"), then the word.
    LogText line;
    if (function == FUNCTION_MVMVA) {
        char name[8];
        mvmvaName(op, name, sizeof name);
        line.put("[MVMVA:").left(name, 6).put("]:");
    } else {
        line.put(command.format, strlen(command.format) - strlen("%08X"));
    }
    LOG_TEXT(logGTE, line.hex(word, 8));
    if (settings.accurate)
        (Engine<Exact> { op }.*command.exact)();
    else
        (Engine<Fast> { op }.*command.fast)();
    normaliseFlag();
}

uint32_t gteRegisterWord(int index)
{
    index &= 63;
    return index < 32 ? gte->ctrl[index] : gte->data[index - 32];
}
