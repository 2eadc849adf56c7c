#pragma once

// The guest program of the tests that look inside a run: a 320 x 240
// display at (0, 0) filled white, a drawing area, a known upload and a
// textured rectangle (whose texels are all transparent) that sets the
// texture page and CLUT the VRAM viewer outlines.
#include <cstdint>
#include <string>
#include <vector>

#include "support/raw_exe.h"

namespace inside {

constexpr int UPLOAD_X = 600, UPLOAD_Y = 300, UPLOAD_W = 8, UPLOAD_H = 4;
constexpr int DRAW_LEFT = 16, DRAW_TOP = 8, DRAW_RIGHT = 300, DRAW_BOTTOM = 200; // inclusive
constexpr int PAGE_X = 128, PAGE_Y = 256; // GP0(E1h) page 2, 1; 4-bit texels
constexpr int CLUT_X = 48, CLUT_Y = 480;
constexpr int WHITE_HEIGHT = 100; // rows of the display filled white from the top

inline uint16_t uploadHalfword(int i)
{
    return static_cast<uint16_t>((i * 0x0843 + 0x1111) ^ ((i & 1) ? 0x8000 : 0));
}

inline std::vector<uint32_t> program()
{
    std::vector<uint32_t> code;
    code.push_back(0x3C081F80); // lui $t0, 0x1F80
    const uint32_t gp1[] = { 0x00000000, 0x03000000, 0x05000000, 0x06C60260, 0x07040010, 0x08000001 };
    for (uint32_t command : gp1)
        rawStoreIo(code, 0x1814, command);
    std::vector<uint32_t> gp0 = {
        0x02FFFFFF, 0x00000000, static_cast<uint32_t>(WHITE_HEIGHT << 16 | 320), // white fill over the top rows
        0xE3000000 | DRAW_TOP << 10 | DRAW_LEFT,
        0xE4000000 | DRAW_BOTTOM << 10 | DRAW_RIGHT,
        0xE1000000 | (PAGE_Y / 256) << 4 | (PAGE_X / 64),
        0xA0000000, static_cast<uint32_t>(UPLOAD_Y << 16 | UPLOAD_X), static_cast<uint32_t>(UPLOAD_H << 16 | UPLOAD_W),
    };
    for (int i = 0; i < UPLOAD_W * UPLOAD_H; i += 2)
        gp0.push_back(uploadHalfword(i) | static_cast<uint32_t>(uploadHalfword(i + 1)) << 16);
    uint32_t clut = static_cast<uint32_t>(CLUT_Y << 6 | CLUT_X / 16);
    for (uint32_t word : { 0x64808080u, 20u << 16 | 20u, clut << 16, 16u << 16 | 16u })
        gp0.push_back(word);
    for (uint32_t word : gp0)
        rawStoreIo(code, 0x1810, word);
    rawLoop(code);
    return code;
}

inline bool writeProgram(const std::string& path) { return rawWriteExe(path, program()); }

}
