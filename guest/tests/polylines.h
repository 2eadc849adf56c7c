/* Layout of the polylines guest program, shared with the host test that
   works out the picture it must leave in VRAM. Plain C that compiles the
   same as C++ on the host.

   Twenty polylines: flat and gouraud, of 2, 4, 5, 9 and 20 vertices, each
   sent once through the GP0 port (boxes in rows 0 and 1) and once through a
   linked list by DMA (rows 2 and 3). Each is followed by a small flat
   rectangle in its box, sent the same way, which must still appear. */
#ifndef POLYLINES_H
#define POLYLINES_H

#include <stdint.h>

#define POLYLINES_KINDS   2   /* 0 flat, 1 gouraud */
#define POLYLINES_COUNTS  5
#define POLYLINES_MAX     20
#define POLYLINES_BACKGROUND 0x02102010u  /* fill of (0, 0)-(640, 256) */
#define POLYLINES_FLAT_COLOUR 0x00F8A040u /* packet order: red low */
#define POLYLINES_RECT_COLOUR 0x0000F8F8u

static const int polylinesVertices[POLYLINES_COUNTS] = { 2, 4, 5, 9, 20 };

/* Box of polyline `count` (0-4) of `kind` sent by `path` (0 port, 1 list). */
static inline int polylinesBoxX(int count) { return 8 + count * 124; }
static inline int polylinesBoxY(int kind, int path) { return 8 + (path * 2 + kind) * 60; }

/* Vertex k of n in a box: a zigzag from left to right. */
static inline int polylinesX(int count, int k, int n) { return polylinesBoxX(count) + (k * 100) / (n - 1); }
static inline int polylinesY(int kind, int path, int k) { return polylinesBoxY(kind, path) + (k % 2) * 36 + (k % 3) * 3; }

/* Gouraud colour of vertex k, packet order. */
static inline uint32_t polylinesColour(int k)
{
    return (uint32_t)((k * 37 + 20) & 0xFF) | (uint32_t)((250 - k * 11) & 0xFF) << 8 |
           (uint32_t)((k * 71 + 5) & 0xFF) << 16;
}

/* The rectangle after each polyline: 6 x 5 at the box's right. */
static inline int polylinesRectX(int count) { return polylinesBoxX(count) + 106; }
static inline int polylinesRectY(int kind, int path) { return polylinesBoxY(kind, path) + 10; }

#endif
