/* A small scene through the GP0 port for the console's drawing rules; the
   layout is in accurate_scene.h and the host test works the picture out
   from the rules and compares it with the VRAM dump. */
#include "ps1.h"
#include "accurate_scene.h"

#define XY(x, y) (((uint32_t)(uint16_t)(int16_t)(y) << 16) | (uint16_t)(int16_t)(x))

static void gp0(uint32_t word) { ps1Write32(GPU_GP0, word); }

static void uploadTexture(void)
{
    gp0(0xA0000000u);
    gp0(XY(640, 0));
    gp0(XY(16, 16));
    for (int v = 0; v < 16; v++)
        for (int u = 0; u < 16; u += 2)
            gp0((uint32_t)SCENE_TEXEL(u, v) | ((uint32_t)SCENE_TEXEL(u + 1, v) << 16));
}

int main(void)
{
    gp0(0xE3000000u);
    gp0(0xE4000000u | (511u << 10) | 1023u);
    gp0(0xE5000000u);
    gp0(0x02000000u);
    gp0(XY(0, 0));
    gp0(XY(SCENE_W, SCENE_H));

    gp0(0xE1000000u | (1u << 9)); /* dithering on */
    gp0(0x30000000u | SCENE_TRI_C0);
    gp0(XY(SCENE_TRI_X0, SCENE_TRI_Y0));
    gp0(SCENE_TRI_C1);
    gp0(XY(SCENE_TRI_X1, SCENE_TRI_Y1));
    gp0(SCENE_TRI_C2);
    gp0(XY(SCENE_TRI_X2, SCENE_TRI_Y2));

    gp0(0xE6000001u); /* set bit 15 */
    gp0(0x60000000u | SCENE_MASKED_COLOUR);
    gp0(XY(SCENE_MASKED_X, SCENE_MASKED_Y));
    gp0(XY(SCENE_RECT_SIZE, SCENE_RECT_SIZE));
    gp0(0xE6000002u); /* keep pixels with bit 15 */
    gp0(0x60000000u | SCENE_CHECKED_COLOUR);
    gp0(XY(SCENE_CHECKED_X, SCENE_CHECKED_Y));
    gp0(XY(SCENE_RECT_SIZE, SCENE_RECT_SIZE));
    gp0(0xE6000000u);

    uploadTexture();
    gp0(0xE1000000u | 10u | (2u << 7) | (1u << 12)); /* page (640, 0), 15-bit, x-flip */
    gp0(0xE2000000u | SCENE_WINDOW_MASK_X);
    gp0(0x7D000000u); /* 16 x 16 raw sprite */
    gp0(XY(SCENE_SPRITE_X, SCENE_SPRITE_Y));
    gp0(SCENE_SPRITE_U);
    gp0(0xE2000000u);

    gp0(0xE1000000u | (1u << 5)); /* B + F */
    gp0(0x2A000000u | SCENE_QUAD_COLOUR);
    for (int i = 0; i < 4; i++)
        gp0(XY(sceneQuad[i][0], sceneQuad[i][1]));
    return 0;
}
