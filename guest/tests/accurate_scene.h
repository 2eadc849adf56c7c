/* The scene accurate_scene.exe draws, shared with the host test that checks
   it under --accurate: a fill, a dithered gouraud triangle, two rectangles
   under the mask bits, a windowed and mirrored sprite over an uploaded
   texture and an additive quadrilateral. */
#ifndef ACCURATE_SCENE_H
#define ACCURATE_SCENE_H

#define SCENE_W 128 /* the filled area at (0, 0) */
#define SCENE_H 128

/* The gouraud triangle: corners and colours (0xBBGGRR). */
#define SCENE_TRI_X0 2
#define SCENE_TRI_Y0 2
#define SCENE_TRI_X1 34
#define SCENE_TRI_Y1 6
#define SCENE_TRI_X2 8
#define SCENE_TRI_Y2 36
#define SCENE_TRI_C0 0x2080F0u
#define SCENE_TRI_C1 0xF04020u
#define SCENE_TRI_C2 0x40F080u

/* The rectangles: the first sets bit 15, the second checks it. */
#define SCENE_MASKED_X 40
#define SCENE_MASKED_Y 2
#define SCENE_CHECKED_X 48
#define SCENE_CHECKED_Y 10
#define SCENE_RECT_SIZE 16
#define SCENE_MASKED_COLOUR 0x0000F8u
#define SCENE_CHECKED_COLOUR 0xF80000u

/* The texture: 16 x 16 halfwords at (640, 0), texel (u, v) as below; the
   sprite shows it from (0, 0) mirrored left to right through a window
   that clears bit 3 of u. */
#define SCENE_TEXEL(u, v) ((uint16_t)(((u) & 31) | (((v) & 31) << 5) | (1u << 10)))
#define SCENE_SPRITE_X 80
#define SCENE_SPRITE_Y 2
#define SCENE_SPRITE_U 15
#define SCENE_WINDOW_MASK_X 1

/* The quadrilateral, B + F over the black fill. */
#define SCENE_QUAD_COLOUR 0x282828u
static const int sceneQuad[4][2] = { { 4, 50 }, { 50, 54 }, { 8, 90 }, { 60, 94 } };

#endif
