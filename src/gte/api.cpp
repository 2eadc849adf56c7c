// The geometry transformation engine (coprocessor 2): its registers and
// the commands the CPU issues through COP2.
#include "gte/api.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>

#include "gen/memory.h"

constexpr const char* LOG_SOURCE = "src/gte/api";

ps1GTE* gte = nullptr;
LogChannel logGTE;

namespace {

enum DataRegister : int {
    D_VXY0 = 0,
    D_RGBC = 6,
    D_OTZ = 7,
    D_IR0 = 8,
    D_IR1 = 9,
    D_SXY0 = 12,
    D_SXY1 = 13,
    D_SXY2 = 14,
    D_SZ0 = 16,
    D_SZ1 = 17,
    D_SZ2 = 18,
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
    C_TRX = 5,
    C_RBK = 13,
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

constexpr uint32_t FLAG_VECTOR_POSITIVE = 0x40000000; // >> i for component i
constexpr uint32_t FLAG_VECTOR_NEGATIVE = 0x08000000;
constexpr uint32_t FLAG_DIVIDE = 0x00020000;
constexpr uint32_t FLAG_MAC0_POSITIVE = 0x00010000;
constexpr uint32_t FLAG_MAC0_NEGATIVE = 0x00008000;

constexpr double VECTOR_MAX = 8796093022207.0;
constexpr double VECTOR_MIN = -8796093022208.0;
constexpr double WORD_MAX = 2147483647.0;
constexpr double WORD_MIN = -2147483648.0;

using Vec3 = std::array<double, 3>;
using Matrix = double[3][3];

double lowSigned(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
double highSigned(uint32_t word) { return static_cast<int16_t>(word >> 16); }
double lowUnsigned(uint32_t word) { return word & 0xFFFF; }
double fullSigned(uint32_t word) { return static_cast<int32_t>(word); }

double clampTo(double value, double low, double high) { return std::min(std::max(value, low), high); }

// Truncation toward zero; a value outside the signed 32-bit range (or not a
// number at all) becomes 0x80000000 rather than an undefined conversion.
uint32_t toWord(double value)
{
    double whole = std::trunc(value);
    if (!(whole >= WORD_MIN && whole <= WORD_MAX))
        return 0x80000000;
    return static_cast<uint32_t>(static_cast<int32_t>(whole));
}

// For values already clamped into the 16-bit range.
uint32_t toHalf(double value) { return static_cast<uint16_t>(static_cast<int32_t>(value)); }
uint32_t toSignExtended(double value) { return static_cast<uint32_t>(static_cast<int32_t>(value)); }

void flagVector(int i, double value)
{
    if (value > VECTOR_MAX)
        gte->ctrl[C_FLAG] |= FLAG_VECTOR_POSITIVE >> i;
    else if (value < VECTOR_MIN)
        gte->ctrl[C_FLAG] |= FLAG_VECTOR_NEGATIVE >> i;
}

void flagMac0(double value)
{
    if (value > WORD_MAX)
        gte->ctrl[C_FLAG] |= FLAG_MAC0_POSITIVE;
    else if (value < WORD_MIN)
        gte->ctrl[C_FLAG] |= FLAG_MAC0_NEGATIVE;
}

Vec3 vectorOf(int n)
{
    uint32_t xy = gte->data[D_VXY0 + 2 * n];
    return { lowSigned(xy), highSigned(xy), lowSigned(gte->data[D_VXY0 + 2 * n + 1]) };
}

Vec3 irVector()
{
    return { lowSigned(gte->data[D_IR1]), lowSigned(gte->data[D_IR1 + 1]), lowSigned(gte->data[D_IR1 + 2]) };
}

double ir0() { return lowSigned(gte->data[D_IR0]); }
double colorByte(int i) { return (gte->data[D_RGBC] >> (8 * i)) & 0xFF; }
double ctrlSigned(int reg) { return fullSigned(gte->ctrl[reg]); }

double rowProduct(const Matrix& m, int i, const Vec3& v) { return m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2]; }

void writeMac(int i, double value) { gte->data[D_MAC1 + i] = toWord(value); }
void writeIr(int i, double value, double low) { gte->data[D_IR1 + i] = toSignExtended(clampTo(value, low, 32767.0)); }

void pushColor(const Vec3& c)
{
    uint32_t rgb = 0;
    for (int i = 0; i < 3; i++)
        rgb |= static_cast<uint32_t>(clampTo(c[i], 0.0, 255.0)) << (8 * i);
    gte->data[D_RGB0] = gte->data[D_RGB1];
    gte->data[D_RGB1] = gte->data[D_RGB2];
    gte->data[D_RGB2] = rgb | (gte->data[D_RGBC] & 0xFF000000);
}

// m in colour units; MAC and IR hold it in units of 1/16.
void colorOutput(const Vec3& m)
{
    for (int i = 0; i < 3; i++) {
        writeMac(i, m[i] * 16.0);
        writeIr(i, m[i] * 16.0, 0.0);
    }
    pushColor(m);
}

Vec3 lightStage(const Vec3& v)
{
    Vec3 t;
    for (int i = 0; i < 3; i++) {
        t[i] = rowProduct(gte->lightMatrix, i, v) / 4096.0;
        flagVector(i, t[i]);
        t[i] = clampTo(t[i], 0.0, 32767.0);
    }
    Vec3 e;
    for (int i = 0; i < 3; i++) {
        e[i] = ctrlSigned(C_RBK + i) / 4096.0 + rowProduct(gte->colorMatrix, i, t);
        flagVector(i, e[i]);
        e[i] = clampTo(e[i], 0.0, 32767.0);
    }
    return e;
}

Vec3 depthCue(const Vec3& p)
{
    double f = ir0() / 4096.0;
    Vec3 m;
    for (int i = 0; i < 3; i++) {
        double d = clampTo(ctrlSigned(C_RFC + i) / 16.0 - p[i], -32768.0, 32767.0);
        m[i] = p[i] - d * f;
        flagVector(i, m[i]);
    }
    return m;
}

Vec3 colorTimes(const Vec3& e)
{
    return { colorByte(0) * e[0], colorByte(1) * e[1], colorByte(2) * e[2] };
}

// One perspective transformation; returns the projection factor q.
double rtpsVector(int n)
{
    Vec3 v = vectorOf(n);
    Vec3 mac;
    for (int i = 0; i < 3; i++) {
        mac[i] = ctrlSigned(C_TRX + i) + rowProduct(gte->rotMatrix, i, v);
        flagVector(i, mac[i]);
    }
    uint32_t* d = gte->data;
    d[D_SZ0] = d[D_SZ1];
    d[D_SZ1] = d[D_SZ2];
    d[D_SZ2] = d[D_SZ3];
    d[D_SXY0] = d[D_SXY1];
    d[D_SXY1] = d[D_SXY2];

    double h = lowUnsigned(gte->ctrl[C_H]);
    double z = clampTo(mac[2], 0.0, 65535.0);
    if (z < h / 2.0) {
        gte->ctrl[C_FLAG] |= FLAG_DIVIDE;
        z = h / 2.0;
    }
    d[D_SZ3] = (d[D_SZ3] & 0xFFFF0000) | toHalf(z);
    // z is only 0 when H is 0 as well; every other depth with H = 0 projects
    // with q = 0, so the undefined 0 / 0 takes that same limit.
    double q = z > 0.0 ? h / z : 0.0;

    Vec3 ir;
    for (int i = 0; i < 3; i++)
        ir[i] = clampTo(mac[i], -32768.0, 32767.0);
    double x = ir[0] * q + ctrlSigned(C_OFX) / 65536.0;
    double y = ir[1] * q + ctrlSigned(C_OFY) / 65536.0;
    flagMac0(x);
    flagMac0(y);
    d[D_SXY2] = toHalf(clampTo(x, -2048.0, 2047.0)) | toHalf(clampTo(y, -2048.0, 2047.0)) << 16;

    for (int i = 0; i < 3; i++) {
        writeMac(i, mac[i]);
        d[D_IR1 + i] = toSignExtended(ir[i]);
    }
    return q;
}

// MAC0 and IR0 hold the depth-cue fraction in units of 1/4096, the unit in
// which the depth-cueing commands read IR0 back.
void rtpsDepthCue(double q)
{
    double dqa = lowSigned(gte->ctrl[C_DQA]) / 256.0;
    double dqb = ctrlSigned(C_DQB) / 16777216.0;
    double mac0 = (dqa * q + dqb) * 4096.0;
    flagMac0(mac0);
    gte->data[D_MAC0] = toWord(mac0);
    gte->data[D_IR0] = toSignExtended(clampTo(mac0, 0.0, 4095.0));
}

void cmdRTPS() { rtpsDepthCue(rtpsVector(0)); }

void cmdRTPT()
{
    rtpsVector(0);
    rtpsVector(1);
    rtpsDepthCue(rtpsVector(2));
}

void mvmva(const Matrix& m, const Vec3& v, bool translate, double flagScale)
{
    for (int i = 0; i < 3; i++) {
        double r = rowProduct(m, i, v) + (translate ? ctrlSigned(C_TRX + i) : 0.0);
        flagVector(i, r / flagScale);
        writeMac(i, r);
        writeIr(i, r, -32768.0);
    }
}

void cmdMvmvaRtIrNoShift() { mvmva(gte->rotMatrix, irVector(), false, 1.0); }
void cmdMvmvaRtV0Tr() { mvmva(gte->rotMatrix, vectorOf(0), true, 4096.0); }
void cmdMvmvaRtV0() { mvmva(gte->rotMatrix, vectorOf(0), false, 4096.0); }
void cmdMvmvaRtIr() { mvmva(gte->rotMatrix, irVector(), false, 4096.0); }
void cmdMvmvaLlV0() { mvmva(gte->lightMatrix, vectorOf(0), false, 4096.0); }

void cmdDCPL()
{
    Vec3 ir = irVector();
    Vec3 p = { colorByte(0) * ir[0] / 4096.0, colorByte(1) * ir[1] / 4096.0, colorByte(2) * ir[2] / 4096.0 };
    colorOutput(depthCue(p));
}

void cmdSQR()
{
    Vec3 ir = irVector();
    for (int i = 0; i < 3; i++) {
        double mac = ir[i] * ir[i];
        flagVector(i, mac);
        writeMac(i, mac);
        writeIr(i, mac, 0.0);
    }
}

void ncds(int n) { colorOutput(depthCue(colorTimes(lightStage(vectorOf(n))))); }

void ncc(int n)
{
    Vec3 m = colorTimes(lightStage(vectorOf(n)));
    for (int i = 0; i < 3; i++)
        flagVector(i, m[i]);
    colorOutput(m);
}

void cmdNCDS() { ncds(0); }

void cmdNCDT()
{
    ncds(0);
    ncds(1);
    ncds(2);
}

void cmdNCCS() { ncc(0); }

void cmdNCCT()
{
    ncc(0);
    ncc(1);
    ncc(2);
}

void cmdNCLIP()
{
    const uint32_t* d = gte->data;
    double x0 = lowSigned(d[D_SXY0]), y0 = highSigned(d[D_SXY0]);
    double x1 = lowSigned(d[D_SXY1]), y1 = highSigned(d[D_SXY1]);
    double x2 = lowSigned(d[D_SXY2]), y2 = highSigned(d[D_SXY2]);
    double v = x0 * (y1 - y2) + x1 * (y2 - y0) + x2 * (y0 - y1);
    flagMac0(v);
    gte->data[D_MAC0] = toWord(v);
}

void averageZ(double sum, int zsfRegister)
{
    double v = sum * lowSigned(gte->ctrl[zsfRegister]) / 4096.0;
    flagMac0(v);
    gte->data[D_MAC0] = toWord(v);
    gte->data[D_OTZ] = (gte->data[D_OTZ] & 0xFFFF0000) | toHalf(clampTo(v, 0.0, 65535.0));
}

double sz(int n) { return lowUnsigned(gte->data[D_SZ0 + n]); }

void cmdAVSZ3() { averageZ(sz(1) + sz(2) + sz(3), C_ZSF3); }
void cmdAVSZ4() { averageZ(sz(0) + sz(1) + sz(2) + sz(3), C_ZSF4); }

void gpf(double f)
{
    Vec3 ir = irVector();
    Vec3 mac;
    for (int i = 0; i < 3; i++) {
        mac[i] = ir[i] * f;
        flagVector(i, mac[i]);
        writeMac(i, mac[i]);
        writeIr(i, mac[i], -32768.0);
    }
    pushColor(mac);
}

void cmdGpf() { gpf(ir0()); }
void cmdGpfShifted() { gpf(ir0() / 4096.0); }

void cmdLogged() {}

struct Command {
    uint32_t word;
    const char* format;
    void (*run)();
};

// Sorted by word for the binary search.
constexpr Command COMMANDS[] = {
    { 0x0180001, "[RTPS        ]:%08X", cmdRTPS },
    { 0x0280030, "[RTPT        ]:%08X", cmdRTPT },
    { 0x041E012, "[MVMVA:RTIR  ]:%08X", cmdMvmvaRtIrNoShift },
    { 0x0480012, "[MVMVA:RTV0TR]:%08X", cmdMvmvaRtV0Tr },
    { 0x0486012, "[MVMVA:RTV0  ]:%08X", cmdMvmvaRtV0 },
    { 0x049E012, "[MVMVA:RTIR  ]:%08X", cmdMvmvaRtIr },
    { 0x04A6412, "[MVMVA:LL    ]:%08X", cmdMvmvaLlV0 },
    { 0x0680029, "[DCPL        ]:%08X", cmdDCPL },
    { 0x0780010, "[DPCS        ]:%08X", cmdLogged },
    { 0x0980011, "[INTPL       ]:%08X", cmdLogged },
    { 0x0A00428, "[SQR         ]:%08X", cmdSQR },
    { 0x0C8041E, "[NCS         ]:%08X", cmdLogged },
    { 0x0D80420, "[NCT         ]:%08X", cmdLogged },
    { 0x0E80413, "[NCDS        ]:%08X", cmdNCDS },
    { 0x0F8002A, "[DPCT        ]:%08X", cmdLogged },
    { 0x0F80416, "[NCDT        ]:%08X", cmdNCDT },
    { 0x108041B, "[NCCS        ]:%08X", cmdNCCS },
    { 0x118043F, "[NCCT        ]:%08X", cmdNCCT },
    { 0x1280414, "[CDP         ]:%08X", cmdLogged },
    { 0x138041C, "[CC          ]:%08X", cmdLogged },
    { 0x1400006, "[NCLIP       ]:%08X", cmdNCLIP },
    { 0x158002D, "[AVSZ3       ]:%08X", cmdAVSZ3 },
    { 0x168002E, "[AVSZ4       ]:%08X", cmdAVSZ4 },
    { 0x170000C, "[OP          ]:%08X", cmdLogged },
    { 0x190003D, "[GPF         ]:%08X", cmdGpf },
    { 0x198003D, "[GPF         ]:%08X", cmdGpfShifted },
    { 0x1A0003E, "[GPL         ]:%08X", cmdLogged },
};

static_assert(std::is_sorted(std::begin(COMMANDS), std::end(COMMANDS),
                             [](const Command& a, const Command& b) { return a.word < b.word; }));

const Command* findCommand(uint32_t word)
{
    const Command* end = std::end(COMMANDS);
    const Command* found = std::lower_bound(std::begin(COMMANDS), end, word,
                                            [](const Command& c, uint32_t w) { return c.word < w; });
    return found != end && found->word == word ? found : nullptr;
}

// The matrices of control registers 0-4, 8-12 and 16-20, by register group.
Matrix* cachedMatrix(uint32_t reg)
{
    switch (reg >> 3) {
    case 0:
        return &gte->rotMatrix;
    case 1:
        return &gte->lightMatrix;
    default:
        return &gte->colorMatrix;
    }
}

void refreshMatrix(uint32_t reg, uint32_t value)
{
    uint32_t slot = reg & 7;
    if (reg > 20 || slot > 4)
        return;
    Matrix& m = *cachedMatrix(reg);
    uint32_t entry = slot * 2;
    m[entry / 3][entry % 3] = lowSigned(value) / 4096.0;
    if (slot != 4)
        m[(entry + 1) / 3][(entry + 1) % 3] = highSigned(value) / 4096.0;
}

uint32_t computeOrgb()
{
    const uint32_t* d = gte->data;
    return (d[D_IR1] & 0xF80) >> 7 | (d[D_IR1 + 1] & 0xF80) >> 2 | (d[D_IR1 + 2] & 0xF80) << 3;
}

uint32_t computeLzcr()
{
    uint32_t value = gte->data[D_LZCS];
    if (static_cast<int32_t>(value) < 0)
        value = ~value;
    return static_cast<uint32_t>(std::countl_zero(value));
}

}

int gteInit()
{
    gte = static_cast<ps1GTE*>(memAlloc(sizeof(ps1GTE)));
    LOG_NEW(gte);
    memFill(gte, sizeof(ps1GTE), 0);
    logOpen(logGTE, "ps1/gte-api.log");
    return 0;
}

int gteTerm()
{
    LOG_DEL(gte);
    memFree(gte);
    gte = nullptr;
    return 0;
}

uint32_t gteReadCtrl(uint32_t reg) { return gte->ctrl[reg & 31]; }

void gteWriteCtrl(uint32_t reg, uint32_t value)
{
    reg &= 31;
    gte->ctrl[reg] = value;
    refreshMatrix(reg, value);
}

uint32_t gteReadData(uint32_t reg)
{
    reg &= 31;
    if (reg == D_ORGB)
        gte->data[D_ORGB] = computeOrgb();
    else if (reg == D_LZCR)
        gte->data[D_LZCR] = computeLzcr();
    return gte->data[reg];
}

void gteWriteData(uint32_t reg, uint32_t value)
{
    reg &= 31;
    if (reg == D_IRGB) {
        gte->data[D_IR1] = (value & 0x7C00) >> 6;
        gte->data[D_IR1 + 1] = (value & 0x3E0) >> 1;
        gte->data[D_IR1 + 2] = (value & 0x1F) << 4;
    }
    gte->data[reg] = value;
}

void gteCommand(uint32_t word)
{
    gte->ctrl[C_FLAG] = 0;
    const Command* command = findCommand(word);
    if (!command) {
        printf("GTE:%06X\n", word);
        return;
    }
    LOG_PRINT(logGTE, command->format, word);
    command->run();
}

uint32_t gteRegisterWord(int index)
{
    index &= 63;
    return index < 32 ? gte->ctrl[index] : gte->data[index - 32];
}
