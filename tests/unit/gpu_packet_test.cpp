/*
 * Feeds command words to the GPU and checks the state, pixels, VRAM and log that result. Words
 * collect in the command buffer until the packet has the length its table entry gives, then the
 * handler from the table runs; polylines have no handler there and stop at an end word. The
 * picture is held twice, as 16-bit VRAM and as a 32-bit surface: uploads and moves write both,
 * fills and drawing only the surface, and copies to the CPU read the surface.
 */
#include "gpu_fixture.h"

namespace {

using GpuPacketTest = GpuMachineTest;

TEST_F(GpuPacketTest, InitialLengthsAndHandlers)
{
    struct Case {
        uint32_t command, length;
        PacketHandler handler;
    } cases[] = {
        { 0x00, 1, packetSkip },    { 0x01, 1, cmndClearCache }, { 0x02, 3, cmndRect },       { 0x03, 0, packetSkip },
        { 0x05, 1, packetSkip },    { 0x07, 0, packetSkip },     { 0x0D, 1, packetSkip },     { 0x1F, 0, packetSkip },
        { 0x20, 4, primPoly3F },    { 0x27, 7, primPoly3FT },    { 0x2B, 5, primPoly4F },     { 0x2C, 9, primPoly4FT },
        { 0x30, 6, primPoly3G },    { 0x37, 9, primPoly3GT },    { 0x38, 8, primPoly4G },     { 0x3F, 12, primPoly4GT },
        { 0x47, 3, primLineF },     { 0x48, 5, nullptr },        { 0x4F, 6, nullptr },     { 0x50, 4, primLineG },
        { 0x5B, 7, nullptr },        { 0x5C, 9, nullptr },     { 0x60, 3, primRect },       { 0x67, 4, primSprite },
        { 0x68, 2, primDotF },      { 0x6C, 0, packetSkip },     { 0x73, 2, packetSkip },     { 0x74, 3, primSprite08x08 },
        { 0x7B, 2, primRect16x16 }, { 0x7C, 3, primSprite16x16 }, { 0x80, 4, dataMoveImage }, { 0x81, 0, packetSkip },
        { 0xA0, 3, dataSendImage }, { 0xBF, 0, packetSkip },     { 0xC0, 3, dataCopyImage },  { 0xE0, 0, packetSkip },
        { 0xE1, 1, drawSetMode },   { 0xE2, 1, textSetWindow },  { 0xE3, 1, drawTL },         { 0xE4, 1, drawBR },
        { 0xE5, 1, drawXY },        { 0xE6, 1, drawSetMask },    { 0xE7, 0, packetSkip },     { 0xFF, 0, packetSkip },
    };
    // Lengths are in words and include the command: 0x2C is one colour word, four vertices and
    // four texture coordinates, so 9. The machine's own copy is checked beside the reset table
    // because skipped commands change it.
    for (const Case& c : cases) {
        EXPECT_EQ(packetLengthAtReset[c.command], c.length) << std::hex << c.command;
        EXPECT_EQ(gpu->packetLength[c.command], c.length) << std::hex << c.command;
        EXPECT_EQ(packetTable[c.command], c.handler) << std::hex << c.command;
    }
}

TEST_F(GpuPacketTest, SkipMakesItsCommandOneWordLong)
{
    gp0({ 0x70123456 });
    EXPECT_EQ(gpu->cmdIndex, 1u);
    // 0x70 starts out two words long, so this zero is taken as its second word; only then does the
    // handler run and set the length to 1.
    gp0({ 0x00000000 });
    EXPECT_EQ(gpu->packetLength[0x70], 1u);
    EXPECT_TRUE(contains(gpuLog(), "packet-skip(70:123456)"));
    // Zero-length entries count as one word.
    gp0({ 0x03ABCDEF, 0xE3000000 | 5 });
    EXPECT_EQ(gpu->drawLeft, 5);
    EXPECT_TRUE(contains(gpuLog(), "packet-skip(03:ABCDEF)"));
    // With 0x70 now one word long, the area command after it runs on its own. At the old length of
    // 2 it would be swallowed and drawLeft would stay 5.
    gp0({ 0x70000001, 0xE3000000 | 6 });
    EXPECT_EQ(gpu->drawLeft, 6);
    EXPECT_EQ(gpu->packetCount[0x70], 2u);
}

TEST_F(GpuPacketTest, SetModeChangesTheTexturePage)
{
    gp0({ 0xE100021F });
    EXPECT_EQ(gpu->texPageX, 960u);
    EXPECT_EQ(gpu->texPageY, 256u);
    EXPECT_EQ(gpu->texDepth, 0u);
    EXPECT_EQ(gpuStat() & 0x7FF, 0x21Fu);
    EXPECT_TRUE(contains(gpuLog(), "drawSetMode(21F)"));
    EXPECT_TRUE(contains(gpuLog(), "> TX:0960 TY:256 TC:04"));
    gp0({ 0xE100021F });
    EXPECT_EQ(countOf(gpuLog(), "drawSetMode("), 1u);
    gp0({ 0xE1000185 });
    EXPECT_EQ(gpu->texPageX, 320u);
    EXPECT_EQ(gpu->texPageY, 0u);
    EXPECT_EQ(gpu->texDepth, 3u);
    EXPECT_TRUE(contains(gpuLog(), "> TX:0320 TY:000 TC:32"));
}

TEST_F(GpuPacketTest, PageFieldsSurviveAModeEqualToTheStatus)
{
    gp0({ 0xE1000112 });
    gp1(0x00000000);
    // The reset has cleared the status, so mode 0 equals it and is passed over as no change. The
    // page fields therefore keep what 0x112 set: 2 * 64 = 128, row 256, depth 2.
    gp0({ 0xE1000000 });
    EXPECT_EQ(gpuStat() & 0x7FF, 0u);
    EXPECT_EQ(gpu->texPageX, 128u);
    EXPECT_EQ(gpu->texPageY, 256u);
    EXPECT_EQ(gpu->texDepth, 2u);
}

TEST_F(GpuPacketTest, UpdateSetModeLogsOnlyChanges)
{
    updateSetMode(0xFFFF0094);
    EXPECT_EQ(gpuStat() & 0x7FF, 0x094u);
    EXPECT_EQ(gpu->texDepth, 1u);
    updateSetMode(0x0094);
    EXPECT_EQ(countOf(gpuLog(), "updateSetMode(094)"), 1u);
    EXPECT_TRUE(contains(gpuLog(), "> TX:0256 TY:256 TC:08"));
}

TEST_F(GpuPacketTest, DrawingOffsetSignExtension)
{
    struct Case {
        uint32_t value;
        int32_t x, y;
    } cases[] = {
        { 0x00000400, -1024, 0 }, { 0x00100000, 0, -512 }, { 0x00200000, 0, 0 },
        { 0x000003FF, 1023, 0 },  { 0x000FF800, 0, 511 },  { 0x001FFFFF, -1, -1 },
    };
    // x is 11 bits signed and y, from bit 11 up, 10 bits signed: 0x00100000 >> 11 is 512, which
    // reads as -512. Bit 21 lies above y and moves nothing, yet infoDrawOffset keeps it.
    for (const Case& c : cases) {
        gp0({ 0xE5000000 | c.value });
        EXPECT_EQ(gpu->drawOffX, c.x) << std::hex << c.value;
        EXPECT_EQ(gpu->drawOffY, c.y) << std::hex << c.value;
        EXPECT_EQ(gpu->infoDrawOffset, c.value);
    }
    EXPECT_TRUE(contains(gpuLog(), "drawXY(-1024, 000)"));
}

TEST_F(GpuPacketTest, DrawingAreaWindowAndMask)
{
    gp0({ 0xE3000000 | (20 << 10) | 10, 0xE4000000 | (200 << 10) | 300 });
    EXPECT_EQ(gpu->drawLeft, 10);
    EXPECT_EQ(gpu->drawTop, 20);
    EXPECT_EQ(gpu->drawRight, 300);
    EXPECT_EQ(gpu->drawBottom, 200);
    EXPECT_TRUE(contains(gpuLog(), "drawTL(020, 010)"));
    EXPECT_TRUE(contains(gpuLog(), "drawBR(200, 300)"));
    gp0({ 0xE2000000 | (2 << 15) | (1 << 10) | (3 << 5) | 4 });
    EXPECT_EQ(gpu->infoTexWindow, uint32_t((2 << 15) | (1 << 10) | (3 << 5) | 4));
    // The window fields count in units of 8: offsets 1 and 2 give (8, 16), and masks 4 and 3 give
    // 256 - 32 = 224 and 256 - 24 = 232.
    EXPECT_TRUE(contains(gpuLog(), "](8, 16)(224, 232)"));
    gp0({ 0xE6000002 });
    EXPECT_EQ(gpuStat() & 0x1800, 0x1000u);
    gp0({ 0xE6000005 });
    EXPECT_EQ(gpuStat() & 0x1800, 0x0800u);
    EXPECT_TRUE(contains(gpuLog(), "drawSetMask(1)"));
}

TEST_F(GpuPacketTest, FillClipsToVramAndLeavesTheSixteenBitForm)
{
    gpu->vram[0][0] = 0x1234;
    // x is -4 and the width 8, so columns 0 to 3 are filled; the part left of 0 is cut off, not
    // wrapped to the right edge. 0x3F3F3F3F is the untouched surface.
    gp0({ 0x02FF8040, 0x0000FFFC, 0x00010008 });
    EXPECT_EQ(pixel(0, 0), 0x004080F8u);
    EXPECT_EQ(pixel(3, 0), 0x004080F8u);
    EXPECT_EQ(pixel(4, 0), 0x3F3F3F3Fu);
    EXPECT_EQ(pixel(1023, 0), 0x3F3F3F3Fu);
    EXPECT_EQ(pixel(0, 1), 0x3F3F3F3Fu);
    EXPECT_EQ(gpu->vram[0][0], 0x1234u);
    gp0({ 0x02000008, 0x01FE0010, 0x00040002 });
    EXPECT_EQ(pixel(16, 510), 0x00080000u);
    EXPECT_EQ(pixel(17, 511), 0x00080000u);
    EXPECT_EQ(pixel(16, 509), 0x3F3F3F3Fu);
    EXPECT_EQ(pixel(16, 0), 0x3F3F3F3Fu);
    EXPECT_TRUE(contains(gpuLog(), "cmndRect\n"));
    EXPECT_TRUE(contains(gpuLog(), "- (FF8040)( -4,   0)(  8,   1)"));
}

TEST_F(GpuPacketTest, FillIgnoresOffsetAndArea)
{
    gp0({ 0xE3000000 | (100 << 10) | 100, 0xE5000000 | 50 });
    gp0({ 0x020000F8, 0x00000000, 0x00010001 });
    EXPECT_EQ(pixel(0, 0), 0x00F80000u);
}

TEST_F(GpuPacketTest, ClearCacheActsAsControlCommandOne)
{
    gp0({ 0x01000000 });
    EXPECT_TRUE(contains(gpuLog(), "cmndClearCache()"));
    EXPECT_EQ(gpuStat() & GPU_STAT_READY_COMMAND.mask(), GPU_STAT_READY_COMMAND.mask());
    EXPECT_EQ(gpu->packetCount[0x01], 1u);
    EXPECT_EQ(gpu->packetTicks[0x01], 0u);
}

TEST_F(GpuPacketTest, MoveReadsWhatItHasJustWritten)
{
    upload(0, 0, 4, 1, { 0x0011, 0x0022, 0x0033, 0x0044 });
    // The copy goes pixel by pixel from the left, so column 1 already holds 0x0011 when it is read
    // as the source of column 2. Copying through a row buffer would give 0x0011, 0x0022, 0x0033,
    // 0x0044.
    gp0({ 0x80000000, 0x00000000, 0x00000001, 0x00010004 });
    for (int x = 1; x <= 4; x++) {
        EXPECT_EQ(gpu->vram[0][x], 0x0011u) << x;
        EXPECT_EQ(pixel(x, 0), vramToSurface(0x0011)) << x;
    }
    EXPECT_TRUE(contains(gpuLog(), "dataMoveImage(0, 0)(1, 0)(4, 1)"));
}

TEST_F(GpuPacketTest, MoveCopiesEachFormFromItself)
{
    upload(10, 10, 2, 1, { 0x8001, 0x0002 });
    // The fill changes only the surface at (11, 10), so the two forms now differ there. The move
    // must carry over both, 0x0002 and red 0xF8, and not derive one from the other.
    gp0({ 0x02000000 | 0xF8, 0x000A000B, 0x00010001 });
    gp0({ 0x80000000, 0x000A000A, 0x0014000A, 0x00010002 });
    EXPECT_EQ(gpu->vram[20][10], 0x8001u);
    EXPECT_EQ(gpu->vram[20][11], 0x0002u);
    EXPECT_EQ(pixel(10, 20), vramToSurface(0x8001));
    EXPECT_EQ(pixel(11, 20), 0x00F80000u);
}

TEST_F(GpuPacketTest, MoveWrapsColumnsAndSkipsRowsOutside)
{
    upload(1022, 0, 2, 1, { 0x0005, 0x0006 });
    gp0({ 0x80000000, 0x000003FE, 0x00010000, 0x00020004 });
    EXPECT_EQ(gpu->vram[1][0], 0x0005u);
    EXPECT_EQ(gpu->vram[1][1], 0x0006u);
    EXPECT_EQ(pixel(1, 1), vramToSurface(0x0006));
    upload(0, 511, 1, 1, { 0x0555 });
    upload(0, 6, 1, 1, { 0x0777 });
    // Of the three source rows from 511, rows 512 and 513 do not exist and are skipped, so row 6
    // keeps 0x0777.
    gp0({ 0x80000000, 0x01FF0000, 0x00050000, 0x00030001 });
    EXPECT_EQ(gpu->vram[5][0], 0x0555u);
    EXPECT_EQ(pixel(0, 5), vramToSurface(0x0555));
    EXPECT_EQ(gpu->vram[6][0], 0x0777u);
}

TEST_F(GpuPacketTest, CopyReadsTheSurfaceAndWrapsRows)
{
    upload(4, 4, 2, 1, { 0x801F, 0x03E0 });
    gp0({ 0xC0000000, 0x00040004, 0x00010002 });
    EXPECT_EQ(ps1GPUrd32r1810(0x1810), 0x03E0001Fu) << "the mask bit is not kept by the surface";
    // A rectangle from row 511 wraps to row 0.
    upload(4, 0, 1, 1, { 0x1234 });
    // Unlike a move, this wraps rows: the low half is untouched row 511, the high half 0x1234 from
    // row 0. remain counts halfwords still to be read, so it is checked before the read.
    gp0({ 0xC0000000, 0x01FF0004, 0x00020001 });
    EXPECT_EQ(gpu->remain, 2);
    EXPECT_EQ(ps1GPUrd32r1810(0x1810), surfaceToVram(0x3F3F3F3F) | 0x1234u << 16);
}

TEST_F(GpuPacketTest, DrawingHandlersLogTheirVertices)
{
    gp0({ 0x20FF0000, 0x00020001, 0x00040003, 0xFFFB0006 });
    gp0({ 0x30000011, 0x00000000, 0x00000022, 0x00000010, 0x00000033, 0x00100000 });
    // The upper half of the second texture coordinate, 0x0088, is the texture page, so drawing
    // this triangle also changes the mode bits of the status.
    gp0({ 0x24808080, 0x00000000, 0x7FC00201, 0x00000010, 0x00880403, 0x00100000, 0x00000605 });
    std::string log = gpuLog();
    EXPECT_TRUE(contains(log, "primPoly3F\n"));
    EXPECT_TRUE(contains(log, "- (FF0000)(  1,   2)"));
    EXPECT_TRUE(contains(log, "- (FF0000)(  6,  -5)"));
    EXPECT_TRUE(contains(log, "primPoly3G\n"));
    EXPECT_TRUE(contains(log, "- (000022)( 16,   0)"));
    EXPECT_TRUE(contains(log, "- (000033)(  0,  16)"));
    EXPECT_TRUE(contains(log, "primPoly3FT\n"));
    EXPECT_TRUE(contains(log, "- (808080)(  0,   0)(  1,   2)"));
    EXPECT_TRUE(contains(log, "- (808080)(  0,  16)(  5,   6)"));
    EXPECT_TRUE(contains(log, "updateSetMode(088)"));
    EXPECT_EQ(gpuStat() & 0x7FF, 0x088u);
    EXPECT_EQ(gpu->packetCount[0x20], 1u);
    EXPECT_EQ(gpu->packetCount[0x30], 1u);
    EXPECT_EQ(gpu->packetCount[0x24], 1u);
    EXPECT_GT(gpu->packetTicks[0x20], 0u);
}

TEST_F(GpuPacketTest, TexturedQuadLogsItsPageAndClut)
{
    // 0x7FC3 places the palette: 3 * 16 = 48 and 0x7FC3 >> 6 = 511. 0x0092 is the page: 2 * 64 =
    // 128, row 256, 8-bit.
    gp0({ 0x2C808080, 0x00000000, 0x7FC30000, 0x00000008, 0x00920800, 0x00080000, 0x00000008, 0x00080008,
          0x00000808 });
    std::string log = gpuLog();
    EXPECT_TRUE(contains(log, "primPoly4FT\n"));
    EXPECT_TRUE(contains(log, "- TP08(128, 256) CL( 48, 511)"));
    EXPECT_EQ(countOf(log, "- (808080)("), 4u);
    EXPECT_TRUE(contains(log, "- (808080)(  8,   8)(  8,   8)"));
}

TEST_F(GpuPacketTest, GouraudTexturedAndLines)
{
    gp0({ 0x3C000001, 0x00000000, 0x00000000, 0x00000002, 0x00000010, 0x00000010, 0x00000003, 0x00100000,
          0x00001000, 0x00000004, 0x00100010, 0x00001010 });
    gp0({ 0x40000005, 0x00000000, 0x00030003 });
    gp0({ 0x50000006, 0x00000000, 0x00000007, 0x00050005 });
    gp0({ 0x68000008, 0x00090009 });
    gp0({ 0x78000009, 0x00200020 });
    gp0({ 0x6000000A, 0x00300030, 0x00020003 });
    std::string log = gpuLog();
    EXPECT_TRUE(contains(log, "primPoly4GT\n"));
    EXPECT_TRUE(contains(log, "- (000004)( 16,  16)( 16,  16)"));
    EXPECT_TRUE(contains(log, "primLineF\n"));
    EXPECT_TRUE(contains(log, "- (000005)(  3,   3)"));
    EXPECT_TRUE(contains(log, "primLineG\n"));
    EXPECT_TRUE(contains(log, "- (000007)(  5,   5)"));
    EXPECT_TRUE(contains(log, "primDotF\n"));
    EXPECT_TRUE(contains(log, "- (000008)(  9,   9)"));
    EXPECT_TRUE(contains(log, "primRect16x16\n"));
    EXPECT_TRUE(contains(log, "- (000009)( 32,  32)"));
    EXPECT_TRUE(contains(log, "primRect\n"));
    EXPECT_TRUE(contains(log, "- (00000A)( 48,  48)(  3,   2)"));
}

TEST_F(GpuPacketTest, PolygonReadBackShowsDrawnColoursWhileVramKeepsTheUpload)
{
    upload(0, 0, 8, 8, std::vector<uint16_t>(64, 0x1234));
    gp0({ 0x2800F800, 0x00000000, 0x00000008, 0x00080000, 0x00080008 });
    // The top byte is masked off because drawing sets a mark there. Reading back turns green 0xF8
    // into 31 in bits 5 to 9, which is 0x03E0 for each pixel.
    EXPECT_EQ(pixel(1, 1) & 0xFFFFFF, 0x00F800u);
    EXPECT_EQ(gpu->vram[1][1], 0x1234u);
    gp0({ 0xC0000000, 0x00010001, 0x00010002 });
    EXPECT_EQ(gpuRead(), 0x03E003E0u);
}

TEST_F(GpuPacketTest, PolylineEndingAtOnceLeavesTheNextWordsPackets)
{
    // The table gives 0x48 five words, but this polyline ends at its second; the three zeros must
    // each run as command 0x00 and not be swallowed.
    gp0({ 0x48000000, POLYLINE_END, 0, 0, 0 });
    EXPECT_EQ(gpu->packetCount[0x00], 3u);
    EXPECT_EQ(gpu->cmdIndex, 0u);
}

TEST_F(GpuPacketTest, PolylineEndAndSeal)
{
    uint32_t flat[6] = { 0x48000000, 1, 2, 3, 4, 5 };
    EXPECT_EQ(polylineEnd(flat, 6), -1);
    polylineSeal(flat, 4, 6);
    EXPECT_EQ(polylineEnd(flat, 6), 4);
    polylineSeal(flat, 6, 6);
    EXPECT_EQ(flat[5], 5u);
    uint32_t gouraud[8] = { 0x58000000, 1, POLYLINE_END, 3, 4, 5, 6, 7 };
    EXPECT_EQ(polylineEnd(gouraud, 8), 2);
    gouraud[2] = 2;
    gouraud[3] = POLYLINE_END;
    // In a shaded polyline the end word counts only in a colour slot, an even index; at 3 it is
    // taken as a vertex.
    EXPECT_EQ(polylineEnd(gouraud, 8), -1);
    polylineSeal(gouraud, 8, 8);
    EXPECT_EQ(polylineEnd(gouraud, 8), 6);
    uint32_t odd[8] = { 0x58000000, 1, 2, 3, 4, 0, 0, 0 };
    // With five words in use the next slot, 5, is for a vertex, so the end word replaces the
    // dangling colour at 4. The full buffer above likewise gives up its last colour, at 6.
    polylineSeal(odd, 5, 8);
    EXPECT_EQ(polylineEnd(odd, 8), 4);
}

}
