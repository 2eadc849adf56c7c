/*
 * Computes GTE commands on a plain copy of the 32 data and 32 control registers. A test loads
 * registers with writeData and writeCtrl, runs command, and reads results and flags back. The
 * command word sets the shift and the saturation mode, which the steps below it share as members.
 * Most steps pass values on through MAC (d[25] to d[27]) and IR (d[9] to d[11]), so their order
 * matters. Range checks collect their bits in c[31].
 */
#pragma once

// The console's GTE from its documented formulas, kept apart from the
// engine so that the tests compare the two: integers throughout, registers
// held as the console reads them back, one function per command.
#include <algorithm>
#include <cstdint>

namespace gteref {

// The reciprocal table of the division as the hardware documentation lists it.
constexpr uint8_t UNR_TABLE[257] = {
    0xFF, 0xFD, 0xFB, 0xF9, 0xF7, 0xF5, 0xF3, 0xF1, 0xEF, 0xEE, 0xEC, 0xEA, 0xE8, 0xE6, 0xE4, 0xE3,
    0xE1, 0xDF, 0xDD, 0xDC, 0xDA, 0xD8, 0xD6, 0xD5, 0xD3, 0xD1, 0xD0, 0xCE, 0xCD, 0xCB, 0xC9, 0xC8,
    0xC6, 0xC5, 0xC3, 0xC1, 0xC0, 0xBE, 0xBD, 0xBB, 0xBA, 0xB8, 0xB7, 0xB5, 0xB4, 0xB2, 0xB1, 0xB0,
    0xAE, 0xAD, 0xAB, 0xAA, 0xA9, 0xA7, 0xA6, 0xA4, 0xA3, 0xA2, 0xA0, 0x9F, 0x9E, 0x9C, 0x9B, 0x9A,
    0x99, 0x97, 0x96, 0x95, 0x94, 0x92, 0x91, 0x90, 0x8F, 0x8D, 0x8C, 0x8B, 0x8A, 0x89, 0x87, 0x86,
    0x85, 0x84, 0x83, 0x82, 0x81, 0x7F, 0x7E, 0x7D, 0x7C, 0x7B, 0x7A, 0x79, 0x78, 0x77, 0x75, 0x74,
    0x73, 0x72, 0x71, 0x70, 0x6F, 0x6E, 0x6D, 0x6C, 0x6B, 0x6A, 0x69, 0x68, 0x67, 0x66, 0x65, 0x64,
    0x63, 0x62, 0x61, 0x60, 0x5F, 0x5E, 0x5D, 0x5D, 0x5C, 0x5B, 0x5A, 0x59, 0x58, 0x57, 0x56, 0x55,
    0x54, 0x53, 0x53, 0x52, 0x51, 0x50, 0x4F, 0x4E, 0x4D, 0x4D, 0x4C, 0x4B, 0x4A, 0x49, 0x48, 0x48,
    0x47, 0x46, 0x45, 0x44, 0x43, 0x43, 0x42, 0x41, 0x40, 0x3F, 0x3F, 0x3E, 0x3D, 0x3C, 0x3C, 0x3B,
    0x3A, 0x39, 0x39, 0x38, 0x37, 0x36, 0x36, 0x35, 0x34, 0x33, 0x33, 0x32, 0x31, 0x31, 0x30, 0x2F,
    0x2E, 0x2E, 0x2D, 0x2C, 0x2C, 0x2B, 0x2A, 0x2A, 0x29, 0x28, 0x28, 0x27, 0x26, 0x26, 0x25, 0x24,
    0x24, 0x23, 0x22, 0x22, 0x21, 0x20, 0x20, 0x1F, 0x1E, 0x1E, 0x1D, 0x1D, 0x1C, 0x1B, 0x1B, 0x1A,
    0x19, 0x19, 0x18, 0x18, 0x17, 0x16, 0x16, 0x15, 0x15, 0x14, 0x14, 0x13, 0x12, 0x12, 0x11, 0x11,
    0x10, 0x0F, 0x0F, 0x0E, 0x0E, 0x0D, 0x0D, 0x0C, 0x0C, 0x0B, 0x0A, 0x0A, 0x09, 0x09, 0x08, 0x08,
    0x07, 0x07, 0x06, 0x06, 0x05, 0x05, 0x04, 0x04, 0x03, 0x03, 0x02, 0x02, 0x01, 0x01, 0x00, 0x00,
    0x00,
};

// Takes the low half only; for the high half callers shift the word down first.
inline int32_t s16(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }

struct Gte {
    uint32_t d[32] = {};
    uint32_t c[32] = {};
    int sh = 0;     // 12 when sf is set
    bool lm = false;

    // Register writes and reads as the console has them.
    void writeData(int reg, uint32_t v)
    {
        // Signed 16-bit registers are extended on the way in, so a read can return the stored word
        // as it is.
        if (reg == 1 || reg == 3 || reg == 5 || (reg >= 8 && reg <= 11))
            d[reg] = static_cast<uint32_t>(s16(v));
        else if (reg == 7 || (reg >= 16 && reg <= 19))
            d[reg] = v & 0xFFFF;
        else if (reg == 15) {
            // Writing 15 pushes the screen point queue: 12 drops out and the new point lands in
            // 14.
            d[12] = d[13];
            d[13] = d[14];
            d[14] = v;
        } else if (reg == 28) {
            // Each 5-bit field is scaled by 0x80 into an IR register, so 0x1F becomes 0xF80.
            // Reading 28 or 29 rebuilds the fields from there, and d[28] itself is not stored.
            d[9] = (v & 0x1F) * 0x80;
            d[10] = ((v >> 5) & 0x1F) * 0x80;
            d[11] = ((v >> 10) & 0x1F) * 0x80;
        } else if (reg != 29 && reg != 31)
            d[reg] = v;
    }

    uint32_t readData(int reg) const
    {
        if (reg == 15)
            return d[14];
        if (reg == 28 || reg == 29) {
            uint32_t out = 0;
            // Negative values give 0 and large ones 31: 0xF80 / 0x80 is 31, while 0x1000 / 0x80 is
            // 32 and gets clamped.
            for (int i = 0; i < 3; i++)
                out |= static_cast<uint32_t>(std::clamp(s16(d[9 + i]) / 0x80, 0, 31)) << (5 * i);
            return out;
        }
        if (reg == 31) {
            uint32_t v = d[30];
            int n = 0;
            uint32_t sign = v >> 31;
            // Counts the leading bits equal to the sign bit: 1 gives 31, while 0 and 0xFFFFFFFF
            // both run to the limit of 32.
            while (n < 32 && ((v >> (31 - n)) & 1) == sign)
                n++;
            return static_cast<uint32_t>(n);
        }
        return d[reg];
    }

    void writeCtrl(int reg, uint32_t v)
    {
        if (reg == 4 || reg == 12 || reg == 20 || (reg >= 26 && reg <= 27) || reg == 29 || reg == 30)
            v = static_cast<uint32_t>(s16(v));
        c[reg] = v;
    }

    uint32_t readCtrl(int reg) const
    {
        if (reg != 31)
            return c[reg];
        // Bit 31 is worked out on reading, from bits 23 to 30 and 13 to 18. Bits 12 and 19 to 22
        // are reported without raising it, and the low 12 bits read as zero.
        uint32_t f = c[31] & 0x7FFFF000;
        bool error = (f & 0x7F800000) || (f & 0x0007E000);
        return f | (error ? 0x80000000u : 0);
    }

    // Inputs.
    int32_t v(int n, int k) const { return k == 2 ? s16(d[2 * n + 1]) : s16(d[2 * n] >> (16 * k)); }
    // Matrix elements lie row by row, two to a word with the lower half first. Row 1, column 2 is
    // element 5, the upper half of c[base + 2].
    int32_t m(int base, int r, int col) const
    {
        int idx = r * 3 + col;
        uint32_t w = c[base + idx / 2];
        return idx % 2 ? s16(w >> 16) : s16(w);
    }
    // Indices count from 0, so ir(0) is IR1 in d[9]; mac, setMac and setIr count the same way. IR0
    // has its own accessor.
    int32_t ir(int i) const { return s16(d[9 + i]); }
    int32_t ir0() const { return s16(d[8]); }
    int64_t c32(int reg) const { return static_cast<int32_t>(c[reg]); }
    uint32_t color(int i) const { return (d[6] >> (8 * i)) & 0xFF; }

    void flag(int bit) { c[31] |= 1u << bit; }

    // A 44-bit accumulator step: flags, then the value wraps to 44 bits.
    int64_t A(int i, int64_t x)
    {
        // Overflow upwards sets bits 30, 29, 28 for i = 0, 1, 2; overflow downwards sets 27, 26,
        // 25.
        if (x > (int64_t(1) << 43) - 1)
            flag(30 - i);
        if (x < -(int64_t(1) << 43))
            flag(27 - i);
        int64_t low = x & ((int64_t(1) << 44) - 1);
        return low >= (int64_t(1) << 43) ? low - (int64_t(1) << 44) : low;
    }
    // Flags a result that does not fit 32 bits but returns it whole, so a caller can still shift
    // the full value before cutting it.
    int64_t F(int64_t x)
    {
        if (x > 0x7FFFFFFF)
            flag(16);
        if (x < -0x80000000LL)
            flag(15);
        return x;
    }
    // A negative bit clamps without raising a flag.
    int64_t lim(int64_t x, int64_t lo, int64_t hi, int bit)
    {
        if (x < lo) {
            if (bit >= 0)
                flag(bit);
            return lo;
        }
        if (x > hi) {
            if (bit >= 0)
                flag(bit);
            return hi;
        }
        return x;
    }
    int32_t limIr(int i, int64_t x, bool lowZero) { return static_cast<int32_t>(lim(x, lowZero ? 0 : -0x8000, 0x7FFF, 24 - i)); }

    int32_t mac(int i) const { return static_cast<int32_t>(d[25 + i]); }
    // Keeps the low 32 bits; anything above them is lost to later steps that read mac.
    void setMac(int i, int64_t x) { d[25 + i] = static_cast<uint32_t>(x); }
    void setIr(int i, int32_t x) { d[9 + i] = static_cast<uint32_t>(x); }
    // [IR1,IR2,IR3] = [MAC1,MAC2,MAC3], saturated by lm.
    void irFromMac()
    {
        // Saturates the 32-bit MAC values as stored, not the wider sums they came from.
        for (int i = 0; i < 3; i++)
            setIr(i, limIr(i, mac(i), lm));
    }

    // MACi = (Ti * 1000h + Mi1 * X1 + Mi2 * X2 + Mi3 * X3) SAR sf, step by
    // step; the unshifted sums are kept.
    int64_t sums[3] = {};
    void matrixTimes(int base, const int32_t x[3], const int64_t t[3])
    {
        for (int i = 0; i < 3; i++) {
            int64_t s = A(i, t[i] * 0x1000);
            // Every addition goes through A, so an overflow halfway is flagged and wrapped even
            // when later terms would bring the sum back into range.
            for (int k = 0; k < 3; k++)
                s = A(i, s + int64_t(m(base, i, k)) * x[k]);
            sums[i] = s;
            setMac(i, s >> sh);
        }
    }

    void pushColor()
    {
        uint32_t rgb = 0;
        // MAC carries four extra fraction bits: 0xFF0 gives 255, and 0x1000 gives 256, which is
        // clamped to 255 and flagged.
        for (int i = 0; i < 3; i++)
            rgb |= static_cast<uint32_t>(lim(mac(i) >> 4, 0, 255, 21 - i)) << (8 * i);
        d[20] = d[21];
        d[21] = d[22];
        // The top byte of d[6] travels with each colour pushed into the three-entry queue.
        d[22] = rgb | (d[6] & 0xFF000000);
    }

    // MAC+(FC-MAC)*IR0, then SAR sf.
    void towardFar()
    {
        // This first pass leaves MAC alone because the second still adds it. The limit here
        // ignores lm, so a negative difference survives. With a shift of 12, MAC 0x800000, far
        // colour 0 and IR0 0x800, IR becomes -0x800 and MAC ends as 0x400.
        for (int i = 0; i < 3; i++)
            setIr(i, limIr(i, A(i, c32(21 + i) * 0x1000 - mac(i)) >> sh, false));
        for (int i = 0; i < 3; i++)
            setMac(i, A(i, int64_t(ir(i)) * ir0() + mac(i)) >> sh);
    }

    void finishColor()
    {
        irFromMac();
        pushColor();
    }

    uint32_t divide(uint32_t h, uint32_t sz3)
    {
        // Also catches a depth of zero, so the normalising loop below always finds a set bit.
        if (!(h < sz3 * 2)) {
            flag(17);
            return 0x1FFFF;
        }
        int z = 0;
        while (z < 16 && !((sz3 << z) & 0x8000))
            z++;
        uint64_t n = uint64_t(h) << z;
        uint64_t dd = uint64_t(sz3) << z;
        // After normalising, dd lies in 0x8000 to 0xFFFF, which makes the index 0 to 256, exactly
        // the table's range.
        uint64_t u = UNR_TABLE[(dd - 0x7FC0) >> 7] + 0x101;
        dd = (0x2000080 - dd * u) >> 8;
        dd = (0x80 + dd * u) >> 8;
        // The quotient has 16 fraction bits: h and sz3 both 0x100 normalise to 0x8000, the
        // reciprocal comes out as 0x20000 and the result is 0x10000.
        return static_cast<uint32_t>(std::min<uint64_t>(0x1FFFF, (n * dd + 0x8000) >> 16));
    }

    void rtps(int n, bool last)
    {
        int32_t x[3] = { v(n, 0), v(n, 1), v(n, 2) };
        int64_t t[3] = { c32(5), c32(6), c32(7) };
        matrixTimes(0, x, t);
        setIr(0, limIr(0, mac(0), lm));
        setIr(1, limIr(1, mac(1), lm));
        int64_t z = sums[2] >> 12; // the depth in whole units, before MAC3 keeps 32 bits
        // Called only for its flag, which follows the depth shifted by 12 whatever sf says. IR3
        // below is clamped from MAC3 and raises no flag of its own.
        lim(z, -0x8000, 0x7FFF, 22);
        setIr(2, static_cast<int32_t>(lim(mac(2), lm ? 0 : -0x8000, 0x7FFF, -1)));
        d[16] = d[17];
        d[17] = d[18];
        d[18] = d[19];
        // The new depth must be in the queue before divide reads it as the divisor.
        d[19] = static_cast<uint32_t>(lim(z, 0, 0xFFFF, 18));
        d[12] = d[13];
        d[13] = d[14];
        // writeCtrl sign-extends c[26], so the mask is needed to use it as an unsigned value.
        int64_t q = divide(c[26] & 0xFFFF, d[19]);
        // SX2, SY2 and IR0 from the whole values, MAC0 keeps 32 bits.
        int64_t m0 = F(q * ir(0) + c32(24));
        int32_t sx = static_cast<int32_t>(lim(m0 >> 16, -0x400, 0x3FF, 14));
        m0 = F(q * ir(1) + c32(25));
        int32_t sy = static_cast<int32_t>(lim(m0 >> 16, -0x400, 0x3FF, 13));
        d[14] = (static_cast<uint32_t>(sx) & 0xFFFF) | static_cast<uint32_t>(sy) << 16;
        // When three vertices run in a row, only the final one writes MAC0 and IR0 from the depth
        // terms.
        if (last) {
            m0 = F(q * s16(c[27]) + c32(28));
            d[24] = static_cast<uint32_t>(m0);
            d[8] = static_cast<uint32_t>(lim(m0 >> 12, 0, 0x1000, 12));
        }
    }

    void nclip()
    {
        int64_t sx0 = s16(d[12]), sy0 = s16(d[12] >> 16), sx1 = s16(d[13]), sy1 = s16(d[13] >> 16);
        int64_t sx2 = s16(d[14]), sy2 = s16(d[14] >> 16);
        // Twice the signed area of the screen triangle, so the sign tells the winding and points
        // on one line give 0. The points (0,0), (1,0), (0,1) give 1.
        d[24] = static_cast<uint32_t>(F(sx0 * sy1 + sx1 * sy2 + sx2 * sy0 - sx0 * sy2 - sx1 * sy0 - sx2 * sy1));
    }

    void avsz(bool four)
    {
        int64_t sum = int64_t(d[17]) + d[18] + d[19] + (four ? d[16] : 0);
        // Weight 0x555 with three depths of 0x300 gives 1365 * 2304 = 3144960, and the shift by 12
        // below leaves 767.
        int32_t m0 = static_cast<int32_t>(F(int64_t(s16(c[four ? 30 : 29])) * sum));
        d[24] = static_cast<uint32_t>(m0);
        d[7] = static_cast<uint32_t>(lim(m0 >> 12, 0, 0xFFFF, 18));
    }

    void mvmva(int mx, int vx, int cv)
    {
        int32_t x[3];
        // The input vector is copied first, since irFromMac overwrites IR at the end.
        for (int k = 0; k < 3; k++)
            x[k] = vx == 3 ? ir(k) : v(vx, k);
        int64_t t[3] = {};
        // Selector 3 adds nothing, so t stays zero.
        if (cv < 3)
            for (int i = 0; i < 3; i++)
                t[i] = c32((cv == 0 ? 5 : cv == 1 ? 13 : 21) + i);
        int32_t mat[3][3];
        // Selectors 0 to 2 pick the matrices at c[0], c[8] and c[16].
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 3; k++)
                mat[i][k] = mx < 3 ? m(mx * 8, i, k) : 0;
        if (mx == 3) {
            // Selector 3 names no stored matrix; its elements come from the red component, IR0 and
            // two elements of the first matrix. Red 0x80 makes the first row -0x800, 0x800, IR0.
            int32_t r = static_cast<int32_t>(color(0)) * 0x10;
            int32_t garbage[9] = { -r, r, ir0(), m(0, 0, 2), m(0, 0, 2), m(0, 0, 2), m(0, 1, 1), m(0, 1, 1), m(0, 1, 1) };
            for (int i = 0; i < 9; i++)
                mat[i / 3][i % 3] = garbage[i];
        }
        for (int i = 0; i < 3; i++) {
            int64_t s;
            if (cv == 2) {
                // The far colour and the first column only reach the flags.
                s = A(i, t[i] * 0x1000);
                s = A(i, s + int64_t(mat[i][0]) * x[0]);
                limIr(i, s >> sh, false);
                // The sum starts afresh here, so MAC receives only the second and third columns.
                s = A(i, int64_t(mat[i][1]) * x[1]);
                s = A(i, s + int64_t(mat[i][2]) * x[2]);
            } else {
                s = A(i, t[i] * 0x1000);
                for (int k = 0; k < 3; k++)
                    s = A(i, s + int64_t(mat[i][k]) * x[k]);
            }
            setMac(i, s >> sh);
        }
        irFromMac();
    }

    void sqr()
    {
        // No overflow step is needed: the largest square, 0x8000 * 0x8000, is 0x40000000.
        for (int i = 0; i < 3; i++)
            setMac(i, (int64_t(ir(i)) * ir(i)) >> sh);
        irFromMac();
    }

    void op()
    {
        // Cross product of the first matrix's diagonal with IR. All inputs are read before MAC and
        // IR are overwritten.
        int64_t d1 = m(0, 0, 0), d2 = m(0, 1, 1), d3 = m(0, 2, 2);
        int64_t a = ir(0), b = ir(1), cc = ir(2);
        int64_t r[3] = { A(0, A(0, cc * d2) - b * d3), A(1, A(1, a * d3) - cc * d1), A(2, A(2, b * d1) - a * d2) };
        for (int i = 0; i < 3; i++)
            setMac(i, r[i] >> sh);
        irFromMac();
    }

    void light(int n)
    {
        int32_t x[3] = { v(n, 0), v(n, 1), v(n, 2) };
        int64_t zero[3] = {};
        // Uses the matrix at c[8] with no added vector and leaves the result in IR, where
        // colorMatrix picks it up.
        matrixTimes(8, x, zero);
        irFromMac();
    }

    void colorMatrix()
    {
        // Takes whatever IR holds: the output of light, or values loaded directly when cc or cdp
        // is run.
        int32_t x[3] = { ir(0), ir(1), ir(2) };
        int64_t bk[3] = { c32(13), c32(14), c32(15) };
        matrixTimes(16, x, bk);
        irFromMac();
    }

    // [MAC1,MAC2,MAC3] = [R*IR1,G*IR2,B*IR3] SHL 4
    void colorTimesIr()
    {
        // Stays unshifted and fits 32 bits, at most 255 * 0x7FFF * 16. shiftMac or towardFar must
        // follow to apply the shift, one of them and not both.
        for (int i = 0; i < 3; i++)
            setMac(i, int64_t(color(i)) * ir(i) * 16);
    }

    void shiftMac()
    {
        for (int i = 0; i < 3; i++)
            setMac(i, int64_t(mac(i)) >> sh);
    }

    void ncs(int n)
    {
        light(n);
        colorMatrix();
        pushColor();
    }
    void nccs(int n)
    {
        light(n);
        colorMatrix();
        colorTimesIr();
        shiftMac();
        finishColor();
    }
    void ncds(int n)
    {
        light(n);
        colorMatrix();
        colorTimesIr();
        // Blending toward the far colour takes the place of shiftMac, as it applies the shift
        // itself.
        towardFar();
        finishColor();
    }
    void cc()
    {
        colorMatrix();
        colorTimesIr();
        shiftMac();
        finishColor();
    }
    void cdp()
    {
        colorMatrix();
        colorTimesIr();
        towardFar();
        finishColor();
    }
    void dcpl()
    {
        // Starts from IR as loaded, without any matrix step.
        colorTimesIr();
        towardFar();
        finishColor();
    }
    void dpcs(uint32_t rgb)
    {
        // The colour comes in by value, as finishColor moves the queue it may have been read from.
        // Component 0x80 becomes 0x800000.
        for (int i = 0; i < 3; i++)
            setMac(i, int64_t((rgb >> (8 * i)) & 0xFF) << 16);
        towardFar();
        finishColor();
    }
    void intpl()
    {
        // Scales IR up by 12 bits so that it matches the far colour's scale in towardFar, which
        // then reuses IR for the difference.
        for (int i = 0; i < 3; i++)
            setMac(i, int64_t(ir(i)) * 0x1000);
        towardFar();
        finishColor();
    }
    void gpf()
    {
        for (int i = 0; i < 3; i++)
            setMac(i, A(i, int64_t(ir(i)) * ir0()) >> sh);
        finishColor();
    }
    void gpl()
    {
        for (int i = 0; i < 3; i++) {
            // Undoes the shift of the earlier MAC before adding. A 32-bit value scaled by 12 bits
            // still fits 44, so this step alone cannot overflow.
            int64_t base = A(i, int64_t(mac(i)) * (int64_t(1) << sh));
            setMac(i, A(i, base + int64_t(ir(i)) * ir0()) >> sh);
        }
        finishColor();
    }

    // Runs the command word; false for a function the console does not have.
    bool command(uint32_t word)
    {
        // Cleared once per command, so the flags of a three-vertex command gather over all its
        // rounds. An unknown function clears them as well.
        c[31] = 0;
        sh = (word >> 19) & 1 ? 12 : 0;
        lm = (word >> 10) & 1;
        int mx = (word >> 17) & 3, vx = (word >> 15) & 3, cv = (word >> 13) & 3;
        switch (word & 0x3F) {
        case 0x01: rtps(0, true); break;
        case 0x06: nclip(); break;
        case 0x0C: op(); break;
        case 0x10: dpcs(d[6]); break;
        case 0x11: intpl(); break;
        case 0x12: mvmva(mx, vx, cv); break;
        case 0x13: ncds(0); break;
        case 0x14: cdp(); break;
        case 0x16: for (int n = 0; n < 3; n++) ncds(n); break;
        case 0x1B: nccs(0); break;
        case 0x1C: cc(); break;
        case 0x1E: ncs(0); break;
        case 0x20: for (int n = 0; n < 3; n++) ncs(n); break;
        case 0x28: sqr(); break;
        case 0x29: dcpl(); break;
        // Each round takes the front of the colour queue and pushes its result at the back, so
        // three rounds replace all three entries in order.
        case 0x2A: for (int n = 0; n < 3; n++) dpcs(d[20]); break;
        case 0x2D: avsz(false); break;
        case 0x2E: avsz(true); break;
        case 0x30: rtps(0, false); rtps(1, false); rtps(2, true); break;
        case 0x3D: gpf(); break;
        case 0x3E: gpl(); break;
        case 0x3F: for (int n = 0; n < 3; n++) nccs(n); break;
        default: return false;
        }
        return true;
    }
};

}
