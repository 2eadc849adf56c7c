#pragma once

// The console's drawing rules worked out pixel by pixel, for the tests that
// compare pictures drawn under --accurate: coverage by pixel centres and the
// top-left rule, exact values at the centres, the dither matrix, the cut to
// five bits and the blend modes.
#include <algorithm>
#include <cstdint>

namespace accurate_reference {

inline constexpr int DITHER[4][4] = { { -4, 0, -3, 1 }, { 2, -2, 3, -1 }, { -3, 1, -4, 0 }, { 3, -1, 2, -2 } };

// Halfword to the surface's 32-bit form, written out from the formats.
inline uint32_t surfaceOf(uint16_t p)
{
    uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    return ((p & 0x8000) ? 0x80000000u : 0) | (r << 19) | (g << 11) | (b << 3);
}

inline uint16_t rgb15(int r5, int g5, int b5, bool mask = false)
{
    return static_cast<uint16_t>(r5 | (g5 << 5) | (b5 << 10) | (mask ? 0x8000 : 0));
}

inline int clampByte(int c) { return std::clamp(c, 0, 255); }

// 8-bit components to 15 bits, dithered at (x, y) when asked.
inline uint16_t cut(int r, int g, int b, bool dither, int x, int y)
{
    int d = dither ? DITHER[y & 3][x & 3] : 0;
    return rgb15(clampByte(r + d) >> 3, clampByte(g + d) >> 3, clampByte(b + d) >> 3);
}

inline uint16_t blend(uint16_t back, uint16_t front, int mode)
{
    int out[3];
    for (int i = 0; i < 3; i++) {
        int b = (back >> (5 * i)) & 31, f = (front >> (5 * i)) & 31;
        int c = mode == 0 ? (b + f) / 2 : mode == 1 ? b + f : mode == 2 ? b - f : b + f / 4;
        out[i] = std::clamp(c, 0, 31);
    }
    return rgb15(out[0], out[1], out[2]);
}

struct Point {
    int x, y;
};

// Is the centre of pixel (x, y) inside triangle abc? On an edge only when
// the edge is a top one (horizontal, the triangle below it) or a left one
// (the triangle to its right).
inline bool centreInside(Point a, Point b, Point c, int x, int y)
{
    long area = static_cast<long>(b.x - a.x) * (c.y - a.y) - static_cast<long>(b.y - a.y) * (c.x - a.x);
    if (area == 0)
        return false;
    Point corners[3] = { a, b, c };
    for (int i = 0; i < 3; i++) {
        Point p = corners[i], q = corners[(i + 1) % 3], r = corners[(i + 2) % 3];
        long dx = q.x - p.x, dy = q.y - p.y;
        long side = dx * (2 * y + 1 - 2 * p.y) - dy * (2 * x + 1 - 2 * p.x);
        long inner = dx * (2 * (r.y - p.y)) - dy * (2 * (r.x - p.x));
        if (side == 0) {
            bool top = dy == 0 && r.y > p.y;
            bool left = dy != 0 && ((-dy > 0) == (inner > 0));
            if (!top && !left)
                return false;
        } else if ((side > 0) != (inner > 0)) {
            return false;
        }
    }
    return true;
}

// The value at the centre of (x, y) of the plane through (a, va), (b, vb), (c, vc), cut down.
inline int planeAt(Point a, Point b, Point c, int va, int vb, int vc, int x, int y)
{
    auto weight = [&](Point p, Point q) {
        return static_cast<long>(2 * q.x - 2 * p.x) * (2 * y + 1 - 2 * p.y) -
               static_cast<long>(2 * q.y - 2 * p.y) * (2 * x + 1 - 2 * p.x);
    };
    long wa = weight(b, c), wb = weight(c, a), wc = weight(a, b);
    long total = wa + wb + wc;
    long n = va * wa + vb * wb + vc * wc;
    if (total < 0) {
        n = -n;
        total = -total;
    }
    return static_cast<int>(n >= 0 ? n / total : -((-n + total - 1) / total));
}

} // namespace accurate_reference
