/*
 * Drives the emulated GPU from outside, through its command and status ports, through the DMA
 * routines and through whole linked lists in RAM, then checks what the machine holds afterwards.
 * Image transfers are compared in vram, the 16-bit store, while drawing is compared in surface,
 * the 32-bit store that is kept bottom up and starts out as 0x3F3F3F3F. Because packets are
 * collected word by word, many tests stop halfway, look at cmdIndex, remain or the status bits,
 * and then send the rest. A frequent last step is a drawing-area word, whose value in drawLeft
 * proves that the word after a packet was decoded as a new command. Log text, packetCount and
 * STOP_ERROR cover what leaves no pixel behind.
 */
#include <fstream>
#include <iterator>
#include <set>

#include "gpu_fixture.h"
#include "sys/counters.h"

namespace {

using GpuApiTest = GpuMachineTest;

// Consecutive values make a pixel that lands in the wrong place visible. The cast lets the
// sequence wrap from 65535 to 0 when first plus count runs past 16 bits.
std::vector<uint16_t> ramp(size_t count, uint16_t first = 1)
{
    std::vector<uint16_t> pixels(count);
    for (size_t i = 0; i < count; i++)
        pixels[i] = static_cast<uint16_t>(first + i);
    return pixels;
}

// 0x14802000 has bits 28, 26, 23 and 13 set and the rest clear. The port address must give the
// same word as gpuStat().
TEST_F(GpuApiTest, StateAfterCreation)
{
    EXPECT_EQ(gpuStat(), 0x14802000u);
    EXPECT_EQ(gpuRead(), 0u);
    EXPECT_EQ(gpu->infoVersion, 2u);
    EXPECT_EQ(gpu->vram[511][1023], 0u);
    EXPECT_EQ(rd32(0x1F801814), 0x14802000u);
    // These two ports take neither a 16-bit read nor an 8-bit write; both end in a machine stop
    // instead of a partial access.
    EXPECT_EQ(stopOf([] { rd16(0x1F801814); }), STOP_ERROR);
    EXPECT_EQ(stopOf([] { wr08(0x1F801810, 0); }), STOP_ERROR);
}

// Row y is stored at index 511 - y, so (3, 2) is surface[509][3]. Coordinates outside 1024 x 512
// give a null pointer, which callers have to expect.
TEST_F(GpuApiTest, SurfaceIsStoredBottomUp)
{
    EXPECT_EQ(surfaceRow(0), gpu->surface[511]);
    EXPECT_EQ(surfaceRow(511), gpu->surface[0]);
    EXPECT_EQ(surfacePixel(3, 2), &gpu->surface[509][3]);
    EXPECT_EQ(surfaceRow(512), nullptr);
    EXPECT_EQ(surfaceRow(-1), nullptr);
    EXPECT_EQ(surfacePixel(1024, 0), nullptr);
    EXPECT_EQ(surfacePixel(-1, 0), nullptr);
}

TEST_F(GpuApiTest, InfoQueriesAnswerThroughGpuRead)
{
    // Each of the four settings is answered later without its command byte: 0xE5100FFF comes back
    // as 0x100FFF. Index 7 returns infoVersion, 2.
    gp0({ 0xE2012345, 0xE3054321, 0xE40ABCDE, 0xE5100FFF });
    struct Case {
        uint32_t index, answer;
    } cases[] = { { 7, 2 }, { 2, 0x012345 }, { 3, 0x054321 }, { 4, 0x0ABCDE }, { 5, 0x100FFF } };
    for (const Case& c : cases) {
        gp1(0x10000000 | c.index);
        EXPECT_EQ(gpuRead(), c.answer) << c.index;
    }
    // Index 6 has no register behind it, so the answer of the last case, index 5, is still there
    // to be read.
    gp1(0x10000006);
    EXPECT_EQ(gpuRead(), 0x100FFFu);
    // A single request for index 6 leaves this text in the log twice, while the answered index 7
    // leaves it once.
    EXPECT_EQ(countOf(gpuLog(), "ps1GPUwr32r1814(10:000006)"), 2u);
    EXPECT_EQ(countOf(gpuLog(), "ps1GPUwr32r1814(10:000007)"), 1u);
}

TEST_F(GpuApiTest, DisplayControlCommands)
{
    // X sits in the low ten bits and Y starts at bit 10. The horizontal range below packs its
    // second value from bit 12 instead, so the shifts are not interchangeable.
    gp1(0x05000000 | (200 << 10) | 320);
    EXPECT_EQ(gpu->dispX, 320u);
    EXPECT_EQ(gpu->dispY, 200u);
    gp1(0x06000000 | (0xC60 << 12) | 0x260);
    EXPECT_EQ(gpu->dispX1, 0x260u);
    EXPECT_EQ(gpu->dispX2, 0xC60u);
    gp1(0x07000000 | (256 << 10) | 16);
    EXPECT_EQ(gpu->dispY1, 16u);
    EXPECT_EQ(gpu->dispY2, 256u);
    // The end field is 0 here, and dispY2 keeps its earlier 256 while dispY1 moves to 20. That is
    // why the last log line gives 256 - 20 = 236.
    gp1(0x07000000 | 20);
    EXPECT_EQ(gpu->dispY1, 20u);
    EXPECT_EQ(gpu->dispY2, 256u);
    std::string log = gpuLog();
    EXPECT_TRUE(contains(log, "dispXY(320, 200)"));
    // The number after the colon is the width of the range: 0xC60 - 0x260 is 3168 - 608 = 2560.
    EXPECT_TRUE(contains(log, "dispLR(608, 3168): 2560"));
    EXPECT_TRUE(contains(log, "dispTB( 16, 256): 240"));
    EXPECT_TRUE(contains(log, "dispTB( 20, 256): 236"));
}

// The mode bits do not move as one block: bits 0 to 5 go to status bits 17 to 22, but bit 6 goes
// to bit 16. So 0x01 sets 0x00020000 and 0x40 sets 0x00010000. The mask limits each check to the
// field its command owns.
TEST_F(GpuApiTest, StatusBitsSetByControlCommands)
{
    struct Case {
        uint32_t value, mask, bits;
    } cases[] = {
        { 0x0800007F, 0x007F0000, 0x007F0000 }, { 0x08000040, 0x007F0000, 0x00010000 },
        { 0x08000001, 0x007F0000, 0x00020000 }, { 0x03000000, 0x00800000, 0x00000000 },
        { 0x03000001, 0x00800000, 0x00800000 }, { 0x04000002, 0x60000000, 0x40000000 },
        { 0x04000003, 0x60000000, 0x60000000 },
    };
    for (const Case& c : cases) {
        gp1(c.value);
        EXPECT_EQ(gpuStat() & c.mask, c.bits) << std::hex << c.value;
    }
    EXPECT_TRUE(contains(gpuLog(), "dispMD(800007F)"));
    uint32_t before = gpuStat();
    // Neither command may touch the status word, so it is compared whole with the copy taken
    // before them.
    gp1(0x02000000);
    gp1(0x40000000);
    EXPECT_EQ(gpuStat(), before);
    EXPECT_TRUE(contains(gpuLog(), "ps1GPUwr32r1814(40)"));
}

// A reset returns the status to its creation value, although the display bit and the page bits
// were changed before it. The display origin, the drawing area, the decoded texture page and the
// pending GPUREAD answer live outside that word and survive.
TEST_F(GpuApiTest, ResetKeepsDisplayAndEnvironment)
{
    gp1(0x05000000 | 64);
    gp1(0x03000000);
    gp0({ 0xE1000210, 0xE3000000 | 5 });
    gp1(0x10000007);
    // This is the first of three words of a fill, left incomplete so that the reset has a partial
    // packet to drop; cmdIndex must be 0 afterwards.
    gp0({ 0x02000000 });
    gp1(0x00000000);
    EXPECT_EQ(gpuStat(), 0x14802000u);
    EXPECT_EQ(gpu->cmdIndex, 0u);
    EXPECT_EQ(gpu->dispX, 64u);
    EXPECT_EQ(gpu->drawLeft, 5);
    EXPECT_EQ(gpu->texPageY, 256u);
    EXPECT_EQ(gpuRead(), 2u);
}

// GP1(09h) and the commands the console ignores change nothing and are
// logged once per command byte, then counted.
TEST_F(GpuApiTest, IgnoredControlCommandsAreLoggedOnce)
{
    uint32_t before = gpuStat();
    for (uint32_t c : { 0x09u, 0x0Bu, 0x0Fu, 0x20u, 0x3Fu, 0x41u, 0xFFu }) {
        for (int repeat = 0; repeat < 3; repeat++)
            EXPECT_EQ(stopOf([c] { gp1(c << 24 | 1); }), 0u) << std::hex << c;
        char line[48];
        // The expected line is the one for the first occurrence. After three writes it must still
        // be there exactly once.
        snprintf(line, sizeof line, "ps1GPUwr32r1814(%02X:000001) ignored", c);
        EXPECT_EQ(countOf(gpuLog(), line), 1u) << line;
    }
    EXPECT_EQ(gpuStat(), before);
    // The totals appear in the log on gpuTerm, so the GPU has to be shut down before they can be
    // read. gpuInit then brings it up again, so the test does not leave it terminated.
    gpuTerm();
    EXPECT_TRUE(contains(gpuLog(), "ps1GPUwr32r1814(09) ignored 3 times"));
    gpuInit();
}

// GP1(10h)-(1Fh): the index's low four bits choose the register; those
// without one leave GPUREAD as it was.
TEST_F(GpuApiTest, InfoRequestsAnswerThroughGpuRead)
{
    gp0({ 0xE2012345, 0xE3012345, 0xE4023456, 0xE5034567 });
    struct Case {
        uint32_t command;
        // The marker cannot be mistaken for an answer, because the largest one in the table is
        // 0x00034567. A real answer of 0, as for index 8, therefore stays distinct from no answer.
        uint32_t expected; // 0xFFFFFFFF: GPUREAD unchanged
    } cases[] = {
        { 0x10000002, 0x00012345 }, { 0x10000003, 0x00012345 }, { 0x10000004, 0x00023456 },
        { 0x10000005, 0x00034567 }, { 0x10000007, 2 },          { 0x10000008, 0 },
        { 0x10000012, 0x00012345 }, { 0x1F000007, 2 },          { 0x10000000, 0xFFFFFFFF },
        { 0x10000001, 0xFFFFFFFF }, { 0x10000006, 0xFFFFFFFF }, { 0x1000000F, 0xFFFFFFFF },
    };
    for (const Case& c : cases) {
        // Asking for index 5 first puts a known value, 0x34567, in GPUREAD before each case. A
        // request that wrongly answered with something else would then show.
        gp1(0x10000005);
        uint32_t previous = gpuRead();
        gp1(c.command);
        EXPECT_EQ(gpuRead(), c.expected == 0xFFFFFFFF ? previous : c.expected) << std::hex << c.command;
    }
}

// Bit 31: 0 in the vertical blank; otherwise the field shown in 480-line
// mode and the parity of the current line in every other mode.
TEST_F(GpuApiTest, StatusLineBit)
{
    // rtc points at this local variable for the length of the test, so it has to be set back to
    // null before the function returns.
    ps1RTC timing {};
    rtc = &timing;
    // Half lines + 1 and + 3 are one full line apart, so in mode 01h their expected bits are
    // opposite whatever the constant is. In mode 25h the same two positions both give the field
    // bit.
    struct Case {
        uint32_t mode;     // GP1(08h)
        uint32_t halfLine; // of the 1050 in two fields
        bool oddField;     // the field bit the vertical syncs left
        uint32_t bit;
    } cases[] = {
        { 0x01, RTC_DISPLAY_LINE_0 + 1, false, (RTC_DISPLAY_LINE_0 + 1) / 2 & 1 },
        { 0x01, RTC_DISPLAY_LINE_0 + 3, false, (RTC_DISPLAY_LINE_0 + 3) / 2 & 1 },
        { 0x01, RTC_DISPLAY_LINE_1 + 10, true, (RTC_DISPLAY_LINE_1 + 10) / 2 & 1 },
        { 0x01, RTC_VBLANK_LINE_0 + 2, true, 0 },
        { 0x01, RTC_VBLANK_LINE_1 + 1, false, 0 },
        { 0x25, RTC_DISPLAY_LINE_0 + 1, true, 1 },
        { 0x25, RTC_DISPLAY_LINE_0 + 3, true, 1 },
        { 0x25, RTC_DISPLAY_LINE_1 + 2, false, 0 },
        { 0x25, RTC_VBLANK_LINE_0, true, 0 },
    };
    for (const Case& c : cases) {
        gp1(0x08000000 | c.mode);
        // No vertical sync runs here, so the field bit is written straight into the status word.
        // In the 01h cases it often disagrees with the line's parity, or is set during the blank,
        // to show that it is not used there.
        GPU_STAT_ODD.set(gpu->gpuStat, c.oddField);
        timing.halfLine = c.halfLine;
        EXPECT_EQ(gpuStat() >> 31, c.bit) << std::hex << c.mode << " " << std::dec << c.halfLine;
    }
    rtc = nullptr;
}

// Bit 25 by the DMA direction; bits 26, 27 and 28 by the transfer state.
TEST_F(GpuApiTest, StatusRequestAndReadyBits)
{
    constexpr uint32_t B25 = 1u << 25, B26 = 1u << 26, B27 = 1u << 27, B28 = 1u << 28;
    struct Case {
        const char* what;
        uint32_t direction;
        // The sequences stop at chosen points: two of the five words of a quad, one of the two
        // data words of a 4 x 1 upload, or a complete download header with nothing read yet.
        std::vector<uint32_t> words; // GP0 words sent first
        uint32_t bits;               // bits 25-28 expected
    } cases[] = {
        { "idle, direction off", 0, {}, B26 | B28 },
        { "idle, FIFO", 1, {}, B25 | B26 | B28 },
        { "idle, to the GPU", 2, {}, B25 | B26 | B28 },
        { "idle, from the GPU", 3, {}, B26 | B28 },
        { "packet half collected", 2, { 0x28000000, 0 }, B25 | B28 },
        { "upload under way", 0, { 0xA0000000, 0, 0x00010004, 0 }, B28 },
        { "download waiting, from the GPU", 3, { 0xC0000000, 0, 0x00010002 }, B25 | B26 | B27 | B28 },
        { "download waiting, to the GPU", 2, { 0xC0000000, 0, 0x00010002 }, B25 | B26 | B27 | B28 },
    };
    for (const Case& c : cases) {
        // The reset drops the packet or transfer the previous case left open. It also clears the
        // direction bits, so the direction has to be sent after it.
        gp1(0x00000000);
        gp1(0x04000000 | c.direction);
        for (uint32_t word : c.words)
            gp0({ word });
        EXPECT_EQ(gpuStat() & (B25 | B26 | B27 | B28), c.bits) << c.what;
        EXPECT_EQ(gpuStat() >> 29 & 3, c.direction) << c.what;
    }
}

// The fill needs three words: with two it is only collected, with the third it is drawn, counted
// and timed. Colour 0x112233 loses the low three bits of each part and red moves to the top, which
// gives 0x00302010.
TEST_F(GpuApiTest, PacketIsDispatchedWhenItsLastWordArrives)
{
    gp0({ 0x02112233, 0x00000000 });
    EXPECT_EQ(gpu->cmdIndex, 2u);
    EXPECT_EQ(gpu->packetCount[0x02], 0u);
    EXPECT_EQ(pixel(0, 0), 0x3F3F3F3Fu);
    gp0({ 0x00010001 });
    EXPECT_EQ(gpu->cmdIndex, 0u);
    EXPECT_EQ(gpu->packetCount[0x02], 1u);
    EXPECT_EQ(pixel(0, 0), 0x00302010u);
    EXPECT_GT(gpu->packetTicks[0x02], 0u);
    EXPECT_GT(gpu->ticks, 0u);
}

TEST_F(GpuApiTest, DataWordsAreNotDecoded)
{
    // An empty pixel list sends the header alone, leaving the upload waiting for one word of two
    // pixels.
    upload(0, 0, 2, 1, {});
    EXPECT_EQ(gpuStat() & GPU_STAT_READY_COMMAND.mask(), 0u);
    // As a command this word would change the draw mode bits of the status. As data its low half
    // is the first pixel and its high half the second.
    gp0({ 0xE1FF02FF });
    EXPECT_EQ(gpuStat() & GPU_STAT_READY_COMMAND.mask(), GPU_STAT_READY_COMMAND.mask());
    EXPECT_EQ(gpu->vram[0][0], 0x02FFu);
    EXPECT_EQ(gpu->vram[0][1], 0xE1FFu);
    EXPECT_EQ(gpuStat() & 0x7FF, 0u);
    EXPECT_EQ(gpu->packetCount[0xE1], 0u);
}

// Three pixels take two words, so the last half word is padding and must not reach column 3, which
// keeps 0x1234. On the surface the mask bit becomes 0x80 in the top byte and a red of 1 becomes
// 0x08: 0x8001 turns into 0x80080000.
TEST_F(GpuApiTest, OddUploadStoresExactlyItsPixels)
{
    gpu->vram[0][3] = 0x1234;
    upload(0, 0, 3, 1, { 0x8001, 0x0002, 0x0003, 0x7FFF });
    EXPECT_EQ(gpu->vram[0][0], 0x8001u);
    EXPECT_EQ(gpu->vram[0][2], 0x0003u);
    EXPECT_EQ(gpu->vram[0][3], 0x1234u);
    EXPECT_EQ(pixel(0, 0), 0x80080000u);
    EXPECT_EQ(pixel(2, 0), 0x00180000u);
    EXPECT_TRUE(contains(gpuLog(), "dataSendImage(0, 0)(3, 1)"));
    EXPECT_TRUE(contains(gpuLog(), "#GPU2VRAM(0, 0)-(3, 1)"));
}

TEST_F(GpuApiTest, UploadOfOddSizesInBothForms)
{
    // All four sizes have an odd number of pixels (1, 15, 21 and 15), so each upload ends with a
    // padded word. The third one also ends exactly on the last row, 511.
    struct Case {
        uint32_t x, y, w, h;
    } cases[] = { { 10, 20, 1, 1 }, { 100, 7, 5, 3 }, { 0, 509, 7, 3 }, { 1000, 0, 3, 5 } };
    for (const Case& c : cases) {
        auto pixels = ramp(c.w * c.h, static_cast<uint16_t>(c.x + 0x100));
        upload(c.x, c.y, c.w, c.h, pixels);
        // An upload still open would swallow the next case's header as pixels, so the test stops
        // here instead of reporting false mismatches.
        ASSERT_EQ(gpuStat() & GPU_STAT_READY_COMMAND.mask(), GPU_STAT_READY_COMMAND.mask());
        for (uint32_t r = 0; r < c.h; r++)
            for (uint32_t col = 0; col < c.w; col++) {
                uint16_t p = pixels[r * c.w + col];
                EXPECT_EQ(gpu->vram[c.y + r][c.x + col], p) << c.x << "," << c.y;
                EXPECT_EQ(pixel(c.x + col, c.y + r), vramToSurface(p));
            }
    }
}

TEST_F(GpuApiTest, UploadPastTheEdgesWrapsColumnsAndRows)
{
    // Pixels 1 to 4 go to columns 1022, 1023, 0 and 1 of row 510. A column that wraps stays on its
    // row, and the third row wraps to row 0, where pixels 9 to 12 land.
    upload(1022, 510, 4, 3, ramp(12, 1));
    EXPECT_EQ(gpu->vram[510][1022], 1u);
    EXPECT_EQ(gpu->vram[510][1023], 2u);
    EXPECT_EQ(gpu->vram[510][0], 3u);
    EXPECT_EQ(gpu->vram[511][1], 8u);
    EXPECT_EQ(pixel(1, 511), vramToSurface(8));
    EXPECT_EQ(gpu->vram[0][1022], 9u);
    EXPECT_EQ(gpu->vram[0][1], 12u);
    EXPECT_EQ(pixel(1, 0), vramToSurface(12));
}

// The console takes a size field of 0 as the whole extent (1024 or 512) and
// a larger one modulo it.
TEST_F(GpuApiTest, UploadSizeFieldsAsTheConsoleTakesThem)
{
    // 0x401 is 1025, which leaves 1 modulo 1024. A field of exactly 1024 or 512 leaves 0 and so
    // counts as the full extent, like a field of 0.
    struct Case {
        uint32_t size;
        int32_t w, h;
    } cases[] = { { 0x00000000, 1024, 512 }, { 0x00010401, 1, 1 }, { 0x02000400, 1024, 512 }, { 0x00030005, 5, 3 } };
    for (const Case& c : cases) {
        gp0({ 0xA0000000, 0x00000000, c.size });
        EXPECT_EQ(gpu->xferW, c.w) << std::hex << c.size;
        EXPECT_EQ(gpu->xferH, c.h) << std::hex << c.size;
        // remain counts pixels, rounded up to whole words: 1 x 1 waits for 2 and 5 x 3 for 16.
        EXPECT_EQ(gpu->remain, (c.w * c.h + 1) & ~1) << std::hex << c.size;
        // The upload just announced never gets its data; without this the next header would be
        // stored as pixels.
        gp1(0x01000000);
    }
}
// One of two data words is sent, then the transfer is cancelled. The first row stays in VRAM, the
// second is untouched, and the completion line is missing from the log because the upload never
// completed.
TEST_F(GpuApiTest, ClearBufferDuringUploadEndsIt)
{
    gp0({ 0xA0000000, 0x00000000, 0x00020002, 0x11112222 });
    EXPECT_EQ(gpuStat() & GPU_STAT_READY_COMMAND.mask(), 0u);
    gp1(0x01000000);
    EXPECT_EQ(gpuStat() & GPU_STAT_READY_COMMAND.mask(), GPU_STAT_READY_COMMAND.mask());
    gp0({ 0xE3000000 | 77 });
    EXPECT_EQ(gpu->drawLeft, 77);
    EXPECT_EQ(gpu->vram[0][1], 0x1111u) << "pixels reach VRAM as their words arrive";
    EXPECT_EQ(gpu->vram[1][0], 0u);
    EXPECT_FALSE(contains(gpuLog(), "#GPU2VRAM"));
}

TEST_F(GpuApiTest, ClearBufferDropsAPartialPacket)
{
    // Two of the five words of a quad. If they were kept, the setting sent after the clear would
    // be taken as a vertex and drawLeft would not change.
    gp0({ 0x28FFFFFF, 0x00000000 });
    gp1(0x01000000);
    gp0({ 0xE3000000 | 9 });
    EXPECT_EQ(gpu->drawLeft, 9);
    EXPECT_EQ(gpu->packetCount[0x28], 0u);
}

TEST_F(GpuApiTest, UploadOfTheWholeVramThroughThePort)
{
    // Word i carries pixels 2i and 2i + 1, so pixel n holds n modulo 65536. At (1, 255), n is
    // 261121 and the stored value is 64513.
    gp0({ 0xA0000000, 0x00000000, (512u << 16) | 1024 });
    for (uint32_t i = 0; i < 512 * 1024 / 2; i++)
        gp0({ (2 * i + 1) << 16 | ((2 * i) & 0xFFFF) });
    EXPECT_EQ(gpuStat() & GPU_STAT_READY_COMMAND.mask(), GPU_STAT_READY_COMMAND.mask());
    for (uint32_t y : { 0u, 255u, 256u, 511u })
        for (uint32_t x : { 0u, 1u, 1023u }) {
            uint32_t n = y * 1024 + x;
            EXPECT_EQ(gpu->vram[y][x], n & 0xFFFF) << x << "," << y;
            EXPECT_EQ(pixel(x, y), vramToSurface(n & 0xFFFF)) << x << "," << y;
        }
    EXPECT_TRUE(contains(gpuLog(), "#GPU2VRAM(0, 0)-(1024, 512)"));
}
TEST_F(GpuApiTest, DownloadThroughGpuReadClearsTheMaskBit)
{
    upload(8, 4, 3, 1, { 0x801F, 0xFC00, 0x03E0 });
    // This puts 2 in GPUREAD before the download. The port must return to it once the last pixel
    // has been read.
    gp1(0x10000007);
    gp0({ 0xC0000000, 0x00040008, 0x00010003 });
    EXPECT_EQ(gpuStat() & GPU_STAT_DOWNLOAD.mask(), GPU_STAT_DOWNLOAD.mask());
    // The first pixel is the low half. 0x801F and 0xFC00 lose bit 15 and become 0x001F and 0x7C00,
    // hence 0x7C00001F.
    EXPECT_EQ(gpuRead(), 0x7C00001Fu);
    EXPECT_EQ(gpuStat() & GPU_STAT_DOWNLOAD.mask(), GPU_STAT_DOWNLOAD.mask());
    // Three pixels leave the upper half of the second word without a pixel, so that half is not
    // compared.
    EXPECT_EQ(gpuRead() & 0xFFFF, 0x03E0u);
    EXPECT_EQ(gpuStat() & GPU_STAT_DOWNLOAD.mask(), 0u);
    EXPECT_EQ(gpuRead(), 2u);
    EXPECT_TRUE(contains(gpuLog(), "dataCopyImage(8, 4)(3, 1)"));
}

// The fill changes the surface and leaves vram at 0, yet the download returns its colour, so drawn
// pixels are taken from the surface and converted. Red 0x30, green 0x20 and blue 0x10 become 6, 4
// and 2, together 0x0886.
TEST_F(GpuApiTest, DownloadOfDrawnPixels)
{
    gp0({ 0x02102030, 0x00000010, 0x00020002 });
    gp0({ 0xC0000000, 0x00000010, 0x00020002 });
    uint16_t drawn = surfaceToVram(pixel(16, 0));
    EXPECT_EQ(drawn, (0x30 >> 3) | ((0x20 >> 3) << 5) | ((0x10 >> 3) << 10));
    EXPECT_EQ(gpuRead(), drawn | (uint32_t(drawn) << 16));
    EXPECT_EQ(gpuRead(), drawn | (uint32_t(drawn) << 16));
    EXPECT_EQ(gpuStat() & GPU_STAT_DOWNLOAD.mask(), 0u);
    EXPECT_EQ(gpu->vram[0][16], 0u);
}

TEST_F(GpuApiTest, PacketDuringDownloadTakesOverTheSharedCounter)
{
    gp0({ 0xC0000000, 0x00000000, 0x00100010 });
    gp0({ 0x28000000, 0x00000000, 0x00000000 });
    // Collecting a packet and counting down a download use the same field. The quad's length of 5
    // replaces the 256 pixels left, and as a read takes off two, the third read ends the download.
    EXPECT_EQ(gpu->remain, 5);
    gpuRead();
    gpuRead();
    EXPECT_EQ(gpuStat() & GPU_STAT_DOWNLOAD.mask(), GPU_STAT_DOWNLOAD.mask());
    gpuRead();
    EXPECT_EQ(gpuStat() & GPU_STAT_DOWNLOAD.mask(), 0u);
    // The packet still completes and cmdBuf is never overrun.
    gp0({ 0x00000000, 0x00000000 });
    EXPECT_EQ(gpu->cmdIndex, 0u);
    EXPECT_EQ(gpu->packetCount[0x28], 1u);
}

TEST_F(GpuApiTest, DownloadOfTheWholeVramWrapsAndEnds)
{
    upload(0, 511, 2, 1, { 0x1111, 0x2222 });
    upload(1023, 511, 1, 1, { 0x3333 });
    // The start is the last pixel of VRAM and the size fields of 0 ask for all of it. The second
    // pixel wraps to column 0 of the same row, not to row 0.
    gp0({ 0xC0000000, 0x01FF03FF, 0x00000000 });
    EXPECT_EQ(gpuRead(), 0x11113333u) << "the download starts at (1023, 511) and wraps to (0, 511)";
    uint32_t words = 512 * 1024 / 2;
    // One word was read above and the loop reads all but one of the rest, so the status is seen
    // just before and just after the final read.
    for (uint32_t i = 1; i < words - 1; i++)
        gpuRead();
    EXPECT_EQ(gpuStat() & GPU_STAT_DOWNLOAD.mask(), GPU_STAT_DOWNLOAD.mask());
    gpuRead();
    EXPECT_EQ(gpuStat() & GPU_STAT_DOWNLOAD.mask(), 0u);
}
TEST_F(GpuApiTest, DownloadThroughDma)
{
    upload(0, 100, 4, 1, { 0x0001, 0x0002, 0x8003, 0x0004 });
    gp0({ 0xC0000000, 0x00640000, 0x00010004 });
    // The size is a block count in the upper half and a block length in words in the lower: one
    // block of two words, enough for four pixels. The address 0x80001000 reaches RAM at 0x1000.
    dmaReadDataStream(0x80001000, 0x00010002);
    EXPECT_EQ(peek(0x1000), 0x00020001u);
    EXPECT_EQ(peek(0x1004), 0x00040003u);
    EXPECT_EQ(gpuStat() & GPU_STAT_DOWNLOAD.mask(), 0u);
    EXPECT_TRUE(contains(gpuLog(), "dmaReadDataStream(80001000, 00010002)"));
}

TEST_F(GpuApiTest, UploadThroughDmaInBlocks)
{
    gp0({ 0xA0000000, 0x00000000, 0x00020004 });
    std::vector<uint32_t> words = { 0x00020001, 0x00040003, 0x00060005, 0x00080007 };
    for (uint32_t i = 0; i < words.size(); i++)
        put(0x3000 + i * 4, { words[i] });
    // Two blocks of one word carry the first row, and the next call, one block of two words, the
    // second. The upload has to stay open between the calls and go on where it stopped.
    dmaWriteDataStream(0x3000, 0x00020001);
    EXPECT_EQ(gpuStat() & GPU_STAT_READY_COMMAND.mask(), 0u);
    dmaWriteDataStream(0x3008, 0x00010002);
    EXPECT_EQ(gpuStat() & GPU_STAT_READY_COMMAND.mask(), GPU_STAT_READY_COMMAND.mask());
    EXPECT_EQ(gpu->vram[0][3], 4u);
    EXPECT_EQ(gpu->vram[1][3], 8u);
}

TEST_F(GpuApiTest, UploadThroughDmaFollowsTheRamMirror)
{
    gp0({ 0xA0000000, 0x00000000, 0x00010004 });
    put(0x1FFFFC, { 0x00020001 });
    put(0x000000, { 0x00040003 });
    // The first word is the last one in the 2 MB of RAM; the following address, 0x200000, wraps to
    // 0, where the second word lies.
    dmaWriteDataStream(0x1FFFFC, 0x00010002);
    EXPECT_EQ(gpu->vram[0][0], 1u);
    EXPECT_EQ(gpu->vram[0][3], 4u);
}

TEST_F(GpuApiTest, DmaBlocksCarryPacketsAndUploadsAlike)
{
    // One block mixes a setting, an upload header with its single data word, and another setting.
    // The last word is decoded as a command only if the upload ends after exactly two pixels.
    put(0x100, { 0xE3000000 | 21, 0xA0000000, 0x00000000, 0x00010002, 0x00020001, 0xE3000000 | 42 });
    dmaWriteDataStream(0x100, 0x00010006);
    EXPECT_EQ(gpu->drawLeft, 42);
    EXPECT_EQ(gpu->vram[0][0], 1u);
    EXPECT_EQ(gpu->vram[0][1], 2u);
}
TEST_F(GpuApiTest, ReverseClearBuildsTheTableDownwards)
{
    // Each entry points to the word four bytes below it, and the lowest of the four gets the end
    // mark 0xFFFFFF.
    dmaReverseClear(0x001FFFFC, 4);
    EXPECT_EQ(peek(0x1FFFFC), 0x001FFFF8u);
    EXPECT_EQ(peek(0x1FFFF8), 0x001FFFF4u);
    EXPECT_EQ(peek(0x1FFFF4), 0x001FFFF0u);
    EXPECT_EQ(peek(0x1FFFF0), 0x00FFFFFFu);
    EXPECT_TRUE(contains(gpuLog(), "dmaReverseClear(001FFFFC, 00000004)"));
    // A count of 0 acts like a count of 1: the end mark is written at the start address and the
    // word below stays as it was.
    for (uint32_t count : { 0u, 1u }) {
        put(0x500, { 0 });
        put(0x4FC, { 0xAAAAAAAA });
        dmaReverseClear(0x80000500, count);
        EXPECT_EQ(peek(0x500), 0x00FFFFFFu);
        EXPECT_EQ(peek(0x4FC), 0xAAAAAAAAu);
    }
    put(0x0, { 0x5A5A5A5A });
    // With bit 23 set the address is outside RAM. It must not be folded back onto word 0, which
    // keeps its pattern.
    dmaReverseClear(0x80800000, 2);
    EXPECT_EQ(peek(0x0), 0x5A5A5A5Au);
    // Entries at 8, 4 and 0 are written before the fourth falls below address 0 and stops the
    // machine. Word 0 therefore already holds its link, 0 - 4 = 0xFFFFFFFC.
    EXPECT_EQ(stopOf([] { dmaReverseClear(0x8, 4); }), STOP_ERROR);
    EXPECT_EQ(peek(0x0), 0xFFFFFFFCu);
}

// Linked lists.

TEST_F(GpuApiTest, ListFollowsLinksAndSkipsEmptyNodes)
{
    // A node's header has its word count in the top byte and the next address in the low 24 bits.
    // This one has a count of 0, so the walk passes to 0x200 without decoding anything.
    put(0x100, { 0x00000200 });
    put(0x200, { 0x01000300, 0xE3000000 | 11 });
    put(0x300, { 0x01FFFFFF, 0xE5000000 | 3 });
    dmaLinkedList(0x80000100);
    EXPECT_EQ(gpu->drawLeft, 11);
    EXPECT_EQ(gpu->drawOffX, 3);
    EXPECT_EQ(gpu->packetCount[0xE3], 1u);
    EXPECT_EQ(gpu->packetCount[0xE5], 1u);
    EXPECT_TRUE(contains(gpuLog(), "dmaLinkedList(80000100)"));
}

TEST_F(GpuApiTest, ListLinksUseWholeWords)
{
    // Both the start address 0xC02 and the link 0xD03 have low bits set; these are dropped, giving
    // 0xC00 and 0xD00.
    put(0xC00, { 0x00000D03 });
    put(0xD00, { 0x01FFFFFF, 0xE3000000 | 17 });
    dmaLinkedList(0xC02);
    EXPECT_EQ(gpu->drawLeft, 17);
}

TEST_F(GpuApiTest, ListEndsAtEveryEndLink)
{
    for (uint32_t end : { 0x00000000u, 0x007FFFFFu, 0x00FFFFFFu }) {
        gpu->packetCount.fill(0);
        put(0x600, { 0x01000000 | (end & 0x00FFFFFF), 0xE6000001 });
        // A valid node is placed at address 0, so a walker that followed the end link 0 would draw
        // from it and the count would be 2.
        put(0x000, { 0x01FFFFFF, 0xE6000002 });
        dmaLinkedList(0x600);
        EXPECT_EQ(gpu->packetCount[0xE6], 1u) << std::hex << end;
    }
    gpu->packetCount.fill(0);
    dmaLinkedList(0);
    EXPECT_EQ(gpu->packetCount[0xE6], 0u);
}

TEST_F(GpuApiTest, ListThatLoopsBackStops)
{
    // Two empty nodes link to each other. No packet is ever decoded, so the stop has to come from
    // the walk itself.
    put(0x700, { 0x00000710 });
    put(0x710, { 0x00000700 });
    EXPECT_EQ(stopOf([] { dmaLinkedList(0x700); }), STOP_ERROR);
    EXPECT_TRUE(contains(gpuLog(), "> endless list"));
}

TEST_F(GpuApiTest, SkippedCommandBecomesOneWordLong)
{
    // Command 0x70 is passed over as a single word and its packetLength becomes 1. The two
    // settings behind it in the same node still run: drawLeft becomes 21 and the mask bits 0x1800
    // are set.
    put(0x800, { 0x03FFFFFF, 0x70123456, 0xE3000000 | 21, 0xE6000003 });
    dmaLinkedList(0x800);
    EXPECT_EQ(gpu->packetLength[0x70], 1u);
    EXPECT_EQ(gpu->drawLeft, 21);
    EXPECT_EQ(gpuStat() & 0x1800, 0x1800u);
    EXPECT_TRUE(contains(gpuLog(), "packet-skip(70:123456)"));
}

TEST_F(GpuApiTest, PacketOverTheRamMirrorIsGathered)
{
    // The fill's colour word is the last word of RAM and its other two words are at address 0, so
    // the packet is not contiguous in memory. A 3 x 2 size covers (2, 1) but not (3, 0).
    put(0x1FFFF8, { 0x03FFFFFF, 0x02001020 });
    put(0x000000, { 0x00000000, 0x00020003 });
    dmaLinkedList(0x1FFFF8);
    EXPECT_EQ(pixel(0, 0), 0x00201000u);
    EXPECT_EQ(pixel(2, 1), pixel(0, 0));
    EXPECT_EQ(pixel(3, 0), 0x3F3F3F3Fu);
}

// Polylines.

TEST_F(GpuApiTest, PolylineLengthStepsTheListOverIt)
{
    // The node holds seven words: the command, four vertices, the end word and a setting. The
    // setting takes effect only if the walker steps over the whole variable-length polyline.
    put(0x900, { 0x07FFFFFF, 0x48000000 | 0x0000F8, 0x00000000, 0x00000004, 0x00040004, 0x00040000,
                 POLYLINE_END, 0xE3000000 | 33 });
    dmaLinkedList(0x900);
    EXPECT_EQ(gpu->drawLeft, 33);
    EXPECT_EQ(countOf(gpuLog(), "- (0000F8)"), 4u);
    // Only the colour is compared; the top byte is taken from the pixel itself and so always
    // matches.
    EXPECT_EQ(pixel(4, 2), 0x00F80000u | (pixel(4, 2) & 0xFF000000));
}

TEST_F(GpuApiTest, GouraudPolylineThroughTheListAndThePort)
{
    put(0xA00, { 0x08FFFFFF, 0x58000000 | 0xFF, 0x00000000, 0x0000FF00, 0x00000008, 0x00FF0000, 0x00080008,
                 POLYLINE_END, 0xE3000000 | 44 });
    dmaLinkedList(0xA00);
    EXPECT_EQ(gpu->drawLeft, 44);
    // Through the port it is drawn as its words arrive.
    gp0({ 0x58000000 | 0xFF, 0x00100000, 0x0000FF00, 0x00100008, 0x00FF0000, 0x00180008, POLYLINE_END });
    EXPECT_EQ(gpu->cmdIndex, 0u);
    EXPECT_EQ(gpu->packetCount[0x58], 2u);
    gp0({ 0xE3000000 | 55 });
    EXPECT_EQ(gpu->drawLeft, 55);
}

// A staircase of n vertices from (x, y): right 3, down 2, right 3, ...; its
// axis-aligned segments make the drawn pixels plain to list.
std::vector<std::pair<int, int>> staircase(int n, int x, int y)
{
    std::vector<std::pair<int, int>> points;
    // Four vertices from (10, 10) are (10, 10), (13, 10), (13, 12) and (16, 12): x grows at odd k,
    // y at even k from 2 on.
    for (int k = 0; k < n; k++)
        points.push_back({ x + 3 * ((k + 1) / 2), y + 2 * (k / 2) });
    return points;
}

// The 16-bit cast keeps a negative x out of the upper half: -30000 becomes 0x8AD0 and y is left
// alone.
uint32_t xy(int x, int y) { return static_cast<uint32_t>(y) << 16 | static_cast<uint16_t>(x); }

// The words of a polyline over the points, ended by the end word: flat with
// colour 0x0000F8 (red), or gouraud with colour k * 8 in green for vertex k.
std::vector<uint32_t> polylineWords(bool gouraud, const std::vector<std::pair<int, int>>& points)
{
    std::vector<uint32_t> words;
    // Gouraud puts a colour before every vertex, flat only one before the first, so four vertices
    // make 9 or 6 words. Steps of 8 in green survive the cut to five bits, and the top byte of
    // later colours stays 0.
    for (size_t k = 0; k < points.size(); k++) {
        if (gouraud)
            words.push_back((k == 0 ? 0x58000000u : 0u) | static_cast<uint32_t>(k * 8) << 8);
        else if (k == 0)
            words.push_back(0x48000000u | 0xF8);
        words.push_back(xy(points[k].first, points[k].second));
    }
    words.push_back(POLYLINE_END);
    return words;
}

struct PolylineCase {
    int vertices;
    bool gouraud;
    bool throughList;
};

class PortAndListPolylines : public GpuMachineTest, public testing::WithParamInterface<PolylineCase> {};

// Every segment is drawn, none of the polyline's words is taken for a packet,
// and the rectangle sent after it appears.
TEST_P(PortAndListPolylines, DrawEverySegmentAndLeaveTheNextPacketWhole)
{
    const PolylineCase& c = GetParam();
    auto points = staircase(c.vertices, 10, 10);
    std::vector<uint32_t> words = polylineWords(c.gouraud, points);
    const std::vector<uint32_t> rect = { 0x6000FF00, xy(100, 100), xy(4, 3) };
    if (c.throughList) {
        // One node for the polyline, one for the rectangle.
        uint32_t second = 0x800 + 4 * static_cast<uint32_t>(words.size() + 1);
        // The second node starts right behind the first, after its header and its words: with 6
        // words that is 0x800 + 4 * 7 = 0x81C.
        put(0x800, { static_cast<uint32_t>(words.size()) << 24 | second });
        for (size_t k = 0; k < words.size(); k++)
            put(0x804 + 4 * static_cast<uint32_t>(k), { words[k] });
        put(second, { 3u << 24 | 0xFFFFFF, rect[0], rect[1], rect[2] });
        dmaLinkedList(0x800);
    } else {
        for (uint32_t word : words)
            gp0({ word });
        // The end word must already have closed the polyline, before the rectangle's words are
        // sent.
        EXPECT_EQ(gpu->cmdIndex, 0u);
        for (uint32_t word : rect)
            gp0({ word });
    }
    // Neighbouring segments share a corner, and the set keeps it once. The minimum and maximum
    // below allow a segment to run in either direction.
    std::set<std::pair<int, int>> drawn;
    for (size_t k = 0; k + 1 < points.size(); k++) {
        auto [x0, y0] = points[k];
        auto [x1, y1] = points[k + 1];
        for (int x = std::min(x0, x1); x <= std::max(x0, x1); x++)
            for (int y = std::min(y0, y1); y <= std::max(y0, y1); y++)
                drawn.insert({ x, y });
    }
    for (int y = 8; y < 50; y++)
        for (int x = 8; x < 50; x++) {
            // The whole region is checked, so a stray pixel fails the test just as a missing one
            // does.
            bool expected = drawn.count({ x, y }) > 0;
            EXPECT_EQ(pixel(x, y) != 0x3F3F3F3Fu, expected) << x << ", " << y;
        }
    // Flat: red; gouraud: a vertex that starts a segment has its own colour.
    for (size_t k = 0; k + 1 < points.size(); k++) {
        uint32_t want = c.gouraud ? static_cast<uint32_t>(k * 8) << 8 : 0xF80000u;
        EXPECT_EQ(pixel(points[k].first, points[k].second) & 0xFFFFFF, want) << "vertex " << k;
    }
    for (int y = 99; y <= 103; y++)
        for (int x = 99; x <= 104; x++) {
            // The 4 x 3 rectangle covers x 100 to 103 and y 100 to 102. The loops add a border of
            // one pixel, which must keep the background.
            bool inside = x >= 100 && x < 104 && y >= 100 && y < 103;
            EXPECT_EQ(pixel(x, y), inside ? 0x3F00F800u : 0x3F3F3F3Fu) << x << ", " << y;
        }
    std::string log = gpuLog();
    EXPECT_EQ(countOf(log, c.gouraud ? "primLinePG" : "primLinePF"), 1u);
    EXPECT_EQ(countOf(log, "- ("), static_cast<size_t>(c.vertices) + 1) << "vertices and the rectangle";
    EXPECT_EQ(gpu->packetCount[0x60], 1u);
    EXPECT_EQ(countOf(log, "packet-skip"), 0u);
}

std::vector<PolylineCase> polylineCases()
{
    // Two routes, two shadings and five lengths give 20 cases, from a single segment up to 19.
    std::vector<PolylineCase> cases;
    for (bool list : { false, true })
        for (bool gouraud : { false, true })
            for (int n : { 2, 4, 5, 9, 20 })
                cases.push_back({ n, gouraud, list });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Polylines, PortAndListPolylines, testing::ValuesIn(polylineCases()),
                         [](const testing::TestParamInfo<PolylineCase>& info) {
                             // Builds names such as ListGouraud5. Each combination must give a
                             // different name, as the test framework does not accept duplicates.
                             return std::string(info.param.throughList ? "List" : "Port") +
                                    (info.param.gouraud ? "Gouraud" : "Flat") + std::to_string(info.param.vertices);
                         });

TEST_F(GpuApiTest, PortPolylineTakesWordsThatLookLikeCommandsAsVertices)
{
    // Vertices and colours whose top bytes are those of packets: each is
    // taken as part of the polyline, never decoded.
    gp0({ 0x58000000, xy(10, 10), 0xE3000021, xy(12, 10), 0x02FFFFFF, xy(14, 10), 0xA0000000, xy(16, 10) });
    // 0xE3000021 has been sent as a colour; had it been decoded, drawLeft would be 33.
    EXPECT_EQ(gpu->drawLeft, 0);
    EXPECT_NE(gpu->cmdIndex, 0u) << "still waiting for the end word";
    gp0({ POLYLINE_END, 0xE3000000 | 33 });
    EXPECT_EQ(gpu->drawLeft, 33);
    EXPECT_EQ(gpuStat() & GPU_STAT_READY_COMMAND.mask(), GPU_STAT_READY_COMMAND.mask());
    EXPECT_EQ(pixel(10, 10) & 0xFFFFFF, 0u);
    EXPECT_EQ(pixel(12, 10) & 0xFFFFFF, rasterSwapRedBlue(0x000021));
    EXPECT_EQ(pixel(14, 10) & 0xFFFFFF, rasterSwapRedBlue(0xFFFFFF));
    EXPECT_NE(pixel(16, 10), 0x3F3F3F3Fu);
}

TEST_F(GpuApiTest, PortPolylineEndsAtOnceOrIsDroppedByTheResets)
{
    // The end word comes where the first vertex would be, and the packet still closes instead of
    // waiting for more.
    gp0({ 0x48000000, POLYLINE_END });
    EXPECT_EQ(gpu->cmdIndex, 0u);
    // GP1(01h) and GP1(00h) drop a polyline on its way like any packet.
    for (uint32_t reset : { 0x01000000u, 0x00000000u }) {
        gp0({ 0x48000000, xy(1, 1), xy(3, 1) });
        gp1(reset);
        EXPECT_EQ(gpu->cmdIndex, 0u);
        gp0({ 0xE3000000 | 44 });
        EXPECT_EQ(gpu->drawLeft, 44);
        // Puts the left edge back to 0, so that the second pass proves its own setting and does
        // not find the 44 of the first.
        setDrawArea(0, 0, 1023, 511);
    }
}

// A list polyline without its end word ends with its node: the words after
// the node are neither looked for nor drawn.
TEST_F(GpuApiTest, ListPolylineWithoutEndWordEndsWithItsNode)
{
    put(0x1000, { 0x04u << 24 | 0x2000, 0x48000000 | 0xF8, xy(1, 1), xy(5, 1), xy(5, 4) });
    // The filler begins at 0x1014, directly behind the node's header and four words. A search for
    // the end word beyond the node would take these as vertices at (9, 9).
    for (uint32_t k = 0; k < 64; k++)
        put(0x1014 + 4 * k, { xy(9, 9) });
    put(0x2000, { 0x01u << 24 | 0xFFFFFF, 0xE3000000 | 33 });
    dmaLinkedList(0x1000);
    EXPECT_EQ(countOf(gpuLog(), "- (0000F8)"), 3u);
    EXPECT_NE(pixel(5, 4), 0x3F3F3F3Fu);
    EXPECT_EQ(pixel(9, 9), 0x3F3F3F3Fu);
    EXPECT_EQ(gpu->drawLeft, 33);
}

// A list of one 20-byte node that links to itself, its polyline without an
// end word: every word the walker reads counts, so the walk ends at the
// limit after a number of nodes that the limit gives.
TEST_F(GpuApiTest, EndlessListOfUnendedPolylinesStopsAtTheWordLimit)
{
    put(0x3000, { 0x04u << 24 | 0x3000, 0x48000000 | 0xF8, xy(1, 1), xy(5, 1), xy(5, 4) });
    EXPECT_EQ(stopOf([] { dmaLinkedList(0x3000); }), STOP_ERROR);
    EXPECT_TRUE(contains(gpuLog(), "> endless list [00003000]"));
    // Each node: its header and the five words the polyline is stepped over by.
    constexpr uint32_t limit = 0x200000 / 4;
    // The limit is 524288 words, and at 6 words a node that is 87381 whole nodes. One more is
    // allowed for the node in which the limit is crossed.
    EXPECT_GE(gpu->packetCount[0x48], limit / 6);
    EXPECT_LE(gpu->packetCount[0x48], limit / 6 + 1);
}

// 1,900 nodes of quads: far beyond the console's reach they are skipped
// without an edge walk; within reach but far outside VRAM their edge walks
// visit no more than the VRAM rows they cross.
TEST_F(GpuApiTest, ListsOfFarOffQuadsCostNoMoreThanTheirVramRows)
{
    // The first quad is too large to be drawn. The second crosses the VRAM rows but lies to the
    // right of them, so up to 6144 visits are allowed. The third lies below the last row and must
    // cost none.
    struct Case {
        int32_t x0, y0, x1, y1;
        uint64_t mostPerQuad;
    } cases[] = {
        { -30000, -20000, 30000, 20000, 0 },
        { 30000, 0, 31000, 511, 6 * 2 * 512 },
        { 30000, 20000, 31000, 20500, 0 },
    };
    constexpr uint32_t nodes = 1900, base = 0x10000;
    for (const Case& c : cases) {
        for (uint32_t n = 0; n < nodes; n++) {
            // A node is a header and five words, 24 bytes. All 1900 take 45600 bytes from 0x10000,
            // so the list stays within RAM and never wraps.
            uint32_t at = base + n * 24;
            uint32_t next = n + 1 < nodes ? at + 24 : 0xFFFFFF;
            put(at, { 0x05u << 24 | next, 0x28000000 | 0xF8, xy(c.x0, c.y0), xy(c.x1, c.y0), xy(c.x0, c.y1),
                      xy(c.x1, c.y1) });
        }
        gpu->packetCount.fill(0);
        // The visit counter runs on from case to case, so the difference is measured.
        uint64_t before = gpu->spanEdgeVisits;
        dmaLinkedList(base);
        EXPECT_EQ(gpu->packetCount[0x28], nodes);
        EXPECT_LE(gpu->spanEdgeVisits - before, nodes * c.mostPerQuad) << c.x0 << ", " << c.y0;
    }
    for (int y = 0; y < VRAM_HEIGHT; y += 7)
        for (int x = 0; x < VRAM_WIDTH; x += 7)
            ASSERT_EQ(pixel(x, y), 0x3F3F3F3Fu) << x << ", " << y;
}

// Dumps.

std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty vector,
    // which the size checks in the caller then catch.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads up to four bytes, lowest first. There is no bounds check, so the caller must know that at
// + size lies within the data.
uint32_t le(const std::vector<uint8_t>& bytes, size_t at, int size)
{
    uint32_t value = 0;
    for (int i = 0; i < size; i++)
        value |= uint32_t(bytes[at + i]) << (8 * i);
    return value;
}

TEST_F(GpuApiTest, VramDumpsAreBottomUpBitmaps)
{
    // The uploads reach both pixel stores, while the write through surfacePixel reaches the
    // surface alone. That difference tells the two dumps apart: at (5, 0) the first file has 0 and
    // the second 0x123456.
    upload(1, 511, 1, 1, { 0x801F });
    upload(2, 0, 1, 1, { 0x7C00 });
    *surfacePixel(5, 0) = 0xFF123456;
    gpuDumpVram();
    auto sbgr = readFile(root / "log/ps1/data/gpu-vram-sbgr.dat");
    auto argb = readFile(root / "log/ps1/data/gpu-vram-argb.dat");
    // A header of 54 bytes, three bytes for each pixel and one closing zero byte.
    const size_t size = 54 + 512 * 1024 * 3 + 1;
    ASSERT_EQ(sbgr.size(), size);
    ASSERT_EQ(argb.size(), size);
    struct Field {
        size_t at;
        int size;
        uint32_t value;
    } fields[] = { { 0, 2, 0x4D42 },  { 2, 4, 0x00180836 }, { 6, 4, 0 },     { 10, 4, 54 },  { 14, 4, 40 },
                   { 18, 4, 1024 },   { 22, 4, 512 },       { 26, 2, 1 },    { 28, 2, 24 },  { 30, 4, 0 },
                   { 34, 4, 0 },      { 38, 4, 2834 },      { 42, 4, 2834 }, { 46, 4, 0 },   { 50, 4, 0 } };
    for (const Field& f : fields) {
        EXPECT_EQ(le(sbgr, f.at, f.size), f.value) << f.at;
        EXPECT_EQ(le(argb, f.at, f.size), f.value) << f.at;
    }
    // The last VRAM row comes first in the file: (1, 511) is at byte 57, while (5, 0) is at 54 +
    // 511 * 3072 + 15 = 1569861.
    auto at = [](int x, int y) { return 54 + size_t(511 - y) * 1024 * 3 + size_t(x) * 3; };
    EXPECT_EQ(le(sbgr, at(1, 511), 3), 0xF80000u);
    EXPECT_EQ(le(sbgr, at(2, 0), 3), 0x0000F8u);
    EXPECT_EQ(le(sbgr, at(5, 0), 3), 0u);
    EXPECT_EQ(le(argb, at(5, 0), 3), 0x123456u);
    EXPECT_EQ(le(argb, at(2, 0), 3), 0x0000F8u);
    EXPECT_EQ(le(argb, at(9, 9), 3), 0x3F3F3Fu);
    EXPECT_EQ(sbgr.back(), 0);
    EXPECT_EQ(argb.back(), 0);
}

}

namespace {

// A stop for a state the machine does not handle carries its reason: an
// ordering table whose last node links to itself never ends.
TEST_F(GpuApiTest, AnEndlessListStopsWithItsReason)
{
    // The header has a count of 0 and its own address as the link, so a pass reads just the
    // header. The limit in the message, 524288, is the number of words in 2 MB.
    put(0x4000, { 0x00004000 });
    try {
        dmaLinkedList(0x4000);
        // Reached only if the call returns, which would mean that the walk ended without a stop.
        FAIL() << "the list ended";
    } catch (const MachineStop& stop) {
        EXPECT_EQ(stop.code, STOP_ERROR);
    }
    const char* reason = machineUnhandledReason();
    ASSERT_NE(reason, nullptr);
    EXPECT_STREQ(reason, "gpu: the list at 00004000 does not end (more than 524288 words walked)");
    // Any other stop clears it.
    try {
        // machineStop leaves by throwing, so it is caught here to let the test go on and look at
        // the reason.
        machineStop(STOP_FRAMES);
    } catch (const MachineStop&) {
    }
    EXPECT_EQ(machineUnhandledReason(), nullptr);
}

}
