#pragma once

// A small MDEC encoder and reference decoder for the tests and benchmarks,
// written from the console's documented formulas: colour conversion and a
// forward DCT to code a picture, and the run-length decoding, dequantisation,
// the scale-table IDCT in floating point and the colour conversion to check
// what the device decoded.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace mdec_codec {

constexpr double PI = 3.14159265358979323846;

// The raster position of each zigzag index, from the documented zigzag table.
inline std::vector<int> zigzagToRaster()
{
    static const int zigzag[64] = {
        0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42, 3,  8,  12, 17, 25, 30,
        41, 43, 9,  11, 18, 24, 31, 40, 44, 53, 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38,
        46, 51, 55, 60, 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63,
    };
    std::vector<int> result(64);
    for (int raster = 0; raster < 64; raster++)
        result[zigzag[raster]] = raster;
    return result;
}

// The standard scale table: row z, column x = 2 c(z) cos((2x+1) z pi/16)
// with 14 fractional bits (c(0) = 1/sqrt 2).
inline std::vector<int16_t> standardScaleTable()
{
    std::vector<int16_t> table(64);
    for (int z = 0; z < 8; z++)
        for (int x = 0; x < 8; x++) {
            double c = z == 0 ? std::sqrt(0.5) : 1.0;
            double value = 2 * c * std::cos((2 * x + 1) * z * PI / 16) * 16384;
            table[x + z * 8] = static_cast<int16_t>(std::lround(std::min(value, 32767.0)));
        }
    return table;
}

struct Tables {
    uint8_t luma[64];
    uint8_t colour[64];
    std::vector<int16_t> scale = standardScaleTable();
};

inline Tables defaultTables()
{
    Tables tables;
    for (int k = 0; k < 64; k++) {
        tables.luma[k] = static_cast<uint8_t>(k == 0 ? 4 : 2 + k / 8);
        tables.colour[k] = static_cast<uint8_t>(k == 0 ? 4 : 3 + k / 6);
    }
    return tables;
}

// Forward DCT of an 8x8 block of signed samples, row-major.
inline std::vector<double> forwardDct(const double* samples)
{
    std::vector<double> out(64);
    for (int v = 0; v < 8; v++)
        for (int u = 0; u < 8; u++) {
            double sum = 0;
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++)
                    sum += samples[x + y * 8] * std::cos((2 * x + 1) * u * PI / 16) * std::cos((2 * y + 1) * v * PI / 16);
            double cu = u == 0 ? std::sqrt(0.5) : 1.0;
            double cv = v == 0 ? std::sqrt(0.5) : 1.0;
            out[u + v * 8] = 0.25 * cu * cv * sum;
        }
    return out;
}

inline uint16_t field10(int value) { return static_cast<uint16_t>(std::clamp(value, -512, 511) & 0x3FF); }

// One block as run-length halfwords: the DC with the quantiser scale, the
// non-zero AC values with their runs of zeros, the end code.
inline void encodeBlock(const double* samples, const uint8_t* table, int quantScale, std::vector<uint16_t>& out)
{
    static const std::vector<int> raster = zigzagToRaster();
    std::vector<double> coefficients = forwardDct(samples);
    int dc = static_cast<int>(std::lround(coefficients[0] / table[0]));
    out.push_back(static_cast<uint16_t>(quantScale << 10 | field10(dc)));
    int run = 0;
    for (int k = 1; k < 64; k++) {
        // decoded = (c * table * scale + 4) / 8
        int c = static_cast<int>(std::lround(coefficients[raster[k]] * 8 / (table[k] * quantScale)));
        if (c == 0) {
            run++;
            continue;
        }
        out.push_back(static_cast<uint16_t>(run << 10 | field10(c)));
        run = 0;
    }
    out.push_back(0xFE00);
}

struct Rgb {
    int r, g, b;
};

// A picture of width x height (multiples of 16) coded as colour macroblocks,
// column by column of macroblocks as the console's movies have them.
inline std::vector<uint16_t> encodeColour(const std::vector<Rgb>& picture, int width, int height, const Tables& tables, int quantScale)
{
    std::vector<uint16_t> out;
    for (int mx = 0; mx < width; mx += 16)
        for (int my = 0; my < height; my += 16) {
            double y[256], cb[64] = {}, cr[64] = {};
            for (int j = 0; j < 16; j++)
                for (int i = 0; i < 16; i++) {
                    const Rgb& p = picture[(mx + i) + (my + j) * width];
                    double luma = 0.299 * p.r + 0.587 * p.g + 0.114 * p.b;
                    y[i + j * 16] = luma - 128;
                    cb[i / 2 + (j / 2) * 8] += (p.b - luma) / 1.772 / 4;
                    cr[i / 2 + (j / 2) * 8] += (p.r - luma) / 1.402 / 4;
                }
            encodeBlock(cr, tables.colour, quantScale, out);
            encodeBlock(cb, tables.colour, quantScale, out);
            for (int block = 0; block < 4; block++) {
                double samples[64];
                for (int j = 0; j < 8; j++)
                    for (int i = 0; i < 8; i++)
                        samples[i + j * 8] = y[(i + (block % 2) * 8) + (j + (block / 2) * 8) * 16];
                encodeBlock(samples, tables.luma, quantScale, out);
            }
        }
    return out;
}

// Reference decoding of one block from its halfwords at at (advanced):
// the documented run-length steps, then the IDCT with the scale table
// (using its upper 13 bits) in floating point, rounded.
inline std::vector<int> decodeBlock(const std::vector<uint16_t>& in, size_t& at, const uint8_t* table, const std::vector<int16_t>& scale)
{
    static const std::vector<int> raster = zigzagToRaster();
    auto signed10 = [](uint16_t n) { return (n & 0x200) ? static_cast<int>(n & 0x3FF) - 0x400 : static_cast<int>(n & 0x3FF); };
    double block[64] = {};
    while (in[at] == 0xFE00)
        at++;
    uint16_t n = in[at++];
    int q = n >> 10;
    int k = 0;
    int value = q == 0 ? signed10(n) * 2 : signed10(n) * table[0];
    for (;;) {
        value = std::clamp(value, -0x400, 0x3FF);
        block[q == 0 ? k : raster[k]] = value;
        if (k == 63)
            break;
        n = in[at++];
        k += (n >> 10) + 1;
        if (k > 63)
            break;
        value = q == 0 ? signed10(n) * 2 : (signed10(n) * table[k] * q + 4) / 8;
    }
    double t[64];
    for (int i = 0; i < 64; i++)
        t[i] = (scale[i] & ~7) / 65536.0;
    double pass1[64], pass2[64];
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 8; y++) {
            double sum = 0;
            for (int z = 0; z < 8; z++)
                sum += block[y + z * 8] * t[x + z * 8];
            pass1[x + y * 8] = sum;
        }
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 8; y++) {
            double sum = 0;
            for (int z = 0; z < 8; z++)
                sum += pass1[y + z * 8] * t[x + z * 8];
            pass2[x + y * 8] = sum;
        }
    std::vector<int> out(64);
    for (int i = 0; i < 64; i++)
        out[i] = static_cast<int>(std::floor(pass2[i] + 0.5));
    return out;
}

// Reference decoding of colour macroblocks: signed channel values.
inline std::vector<Rgb> decodeColour(const std::vector<uint16_t>& in, int width, int height, const Tables& tables)
{
    std::vector<Rgb> picture(static_cast<size_t>(width) * height);
    size_t at = 0;
    for (int mx = 0; mx < width; mx += 16)
        for (int my = 0; my < height; my += 16) {
            std::vector<int> cr = decodeBlock(in, at, tables.colour, tables.scale);
            std::vector<int> cb = decodeBlock(in, at, tables.colour, tables.scale);
            for (int block = 0; block < 4; block++) {
                std::vector<int> y = decodeBlock(in, at, tables.luma, tables.scale);
                for (int j = 0; j < 8; j++)
                    for (int i = 0; i < 8; i++) {
                        int px = i + (block % 2) * 8, py = j + (block / 2) * 8;
                        double r = cr[px / 2 + (py / 2) * 8], b = cb[px / 2 + (py / 2) * 8];
                        double luma = y[i + j * 8];
                        auto cut = [](double v) { return std::clamp(static_cast<int>(std::floor(v + 0.5)), -128, 127); };
                        picture[(mx + px) + (my + py) * width] = { cut(luma + 1.402 * r), cut(luma - 0.3437 * b - 0.7143 * r), cut(luma + 1.772 * b) };
                    }
            }
        }
    return picture;
}

// Reference decoding of monochrome blocks: signed samples, 64 per block.
inline std::vector<int> decodeMono(const std::vector<uint16_t>& in, int blocks, const Tables& tables)
{
    std::vector<int> out;
    size_t at = 0;
    for (int n = 0; n < blocks; n++) {
        std::vector<int> y = decodeBlock(in, at, tables.luma, tables.scale);
        for (int v : y) {
            int nine = (v & 0x100) ? (v & 0x1FF) - 0x200 : (v & 0x1FF);
            out.push_back(std::clamp(nine, -128, 127));
        }
    }
    return out;
}

// Halfwords as parameter words, padded with the end code to a whole word.
inline std::vector<uint32_t> toWords(std::vector<uint16_t> halves)
{
    if (halves.size() % 2)
        halves.push_back(0xFE00);
    std::vector<uint32_t> words;
    for (size_t i = 0; i < halves.size(); i += 2)
        words.push_back(halves[i] | uint32_t { halves[i + 1] } << 16);
    return words;
}

}
