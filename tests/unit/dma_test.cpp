/*
 * Drives the DMA controller through its memory-mapped registers and checks what reaches RAM, the
 * GPU, sound RAM, the logs and the interrupt bits. A typical test puts data in RAM, readies the
 * device, sets DPCR, MADR and BCR and writes CHCR last. Whichever write meets the last start
 * condition runs the whole transfer before it returns, so results can be read on the next line.
 * DICR flags and istat outlive a transfer, so tables that check them clear them between cases.
 */
#include "app/memmap.h"
#include "spu_fixture.h"

namespace {

// The console's register layout: channel n at 0x1F801080 + 16n.
constexpr uint32_t madr(int channel) { return 0x1F801080 + 16 * channel; }
// A channel's registers lie 4 bytes apart: channel 6 has MADR at 0x1F8010E0, BCR at 0x1F8010E4 and
// CHCR at 0x1F8010E8.
constexpr uint32_t bcr(int channel) { return madr(channel) + 4; }
constexpr uint32_t chcr(int channel) { return madr(channel) + 8; }
constexpr uint32_t DPCR = 0x1F8010F0, DICR = 0x1F8010F4;
// DPCR gives each channel four bits, the top one being its enable: bit 11 for channel 2, bit 27
// for channel 6. The reset value 0x07654321 has none of the enables set.
constexpr uint32_t enable(int channel) { return 1u << (4 * channel + 3); }
// DICR pairs an interrupt enable at bit 16 + n with a flag at bit 24 + n, so channel 6 uses bits
// 22 and 30.
constexpr uint32_t irqEnable(int channel) { return 1u << (16 + channel); }
constexpr uint32_t flag(int channel) { return 1u << (24 + channel); }
constexpr uint32_t MASTER_ENABLE = 1u << 23, MASTER_FLAG = 1u << 31, BUS_ERROR = 1u << 15;
constexpr uint32_t BUSY = 1u << 24, TRIGGER = 1u << 28;
constexpr uint32_t IRQ3 = 1u << 3;
constexpr uint32_t GPU = 2, CDROM = 3, SPU = 4, PIO = 5, OTC = 6;

// The CHCR bits the console keeps: 0, 1, 8, 9-10, 16-18, 20-22, 24, 28-30.
uint32_t storedBits()
{
    // The mask comes to 0x71770703, so a written 0x12345678 reads back as 0x10340600.
    uint32_t bits = 0;
    for (int bit : { 0, 1, 8, 9, 10, 16, 17, 18, 20, 21, 22, 24, 28, 29, 30 })
        bits |= 1u << bit;
    return bits;
}

struct DmaTest : SpuMachineTest {
    void SetUp() override
    {
        SpuMachineTest::SetUp();
        // Starting with no pending interrupt lets a test take a set IRQ3 bit as its own doing.
        cpu->istat = 0;
    }
    // Direction 2 feeds the GPU from RAM and 3 reads from it. This write can itself start a
    // waiting channel 2 transfer, so its place among the register writes matters.
    void gpuDirection(uint32_t direction) { gp1(0x04000000 | direction); }
    static void fillRam(uint32_t address, uint32_t words, uint32_t value)
    {
        for (uint32_t i = 0; i < words; i++)
            put(address + 4 * i, { value });
    }
};

TEST_F(DmaTest, RegistersAtResetAndTheTwoFixedWords)
{
    for (int channel = 0; channel < 7; channel++) {
        EXPECT_EQ(rd32(madr(channel)), 0u) << channel;
        EXPECT_EQ(rd32(bcr(channel)), 0u) << channel;
        EXPECT_EQ(rd32(chcr(channel)), channel == OTC ? 0x00000002u : 0u) << channel;
    }
    EXPECT_EQ(rd32(DPCR), 0x07654321u);
    EXPECT_EQ(rd32(DICR), 0u);
    EXPECT_EQ(rd32(0x1F8010F8), 0x7FFAC68Bu);
    EXPECT_EQ(rd32(0x1F8010FC), 0x00FFFFF7u);
    wr32(0x1F8010F8, 0);
    EXPECT_EQ(rd32(0x1F8010F8), 0x7FFAC68Bu);
    // The fourth word of each channel holds nothing.
    for (int channel = 0; channel < 7; channel++) {
        // The unused word sits just below the next channel's MADR, so that register is read too,
        // to show that the write did not spill over. The last channel wraps round to channel 0.
        wr32(chcr(channel) + 4, 0xFFFFFFFF);
        EXPECT_EQ(rd32(chcr(channel) + 4), 0u) << channel;
        EXPECT_EQ(rd32(madr(channel + 1 < 7 ? channel + 1 : 0)), 0u) << channel;
    }
    EXPECT_TRUE(contains(dmaLog(), "mdi-chan-ctrl    = 00000000"));
    EXPECT_TRUE(contains(dmaLog(), "dma-r10FC        = 00FFFFF7"));
}

// With every channel disabled, a write is stored and read back as the
// console keeps it; nothing starts.
TEST_F(DmaTest, EveryRegisterReadsBackAsTheConsoleKeepsIt)
{
    // 0xFFFFFFFF sets both BUSY and TRIGGER, so the enables must be off first, or the channels
    // would run and change the registers being compared.
    wr32(DPCR, 0);
    for (int channel = 0; channel < 7; channel++) {
        for (uint32_t value : { 0xFFFFFFFFu, 0x12345678u, 0x00000201u }) {
            wr32(madr(channel), value);
            wr32(bcr(channel), value);
            wr32(chcr(channel), value);
            EXPECT_EQ(rd32(madr(channel)), value & 0x00FFFFFF) << channel;
            EXPECT_EQ(rd32(bcr(channel)), value) << channel;
            // Channel 6 keeps bits 24, 28 and 30 and reads bit 1 as set: 0xFFFFFFFF becomes
            // 0x51000002 and 0x00000201 becomes 0x00000002.
            uint32_t kept = channel == OTC ? (value & (BUSY | TRIGGER | 1u << 30)) | 2u : value & storedBits();
            EXPECT_EQ(rd32(chcr(channel)), kept) << channel << " " << std::hex << value;
        }
    }
    // 0x08888888 is the seven enable bits. Leaving them out tests the other bits of DPCR as plain
    // storage without enabling a channel.
    wr32(DPCR, 0xFFFFFFFF & ~0x08888888u);
    EXPECT_EQ(rd32(DPCR), 0xF7777777u);
    EXPECT_EQ(cpu->istat & IRQ3, 0u);
}

// The SDKs reset channel 2 with CHCR 0x00000201 before DPCR enables it.
TEST_F(DmaTest, SdkChannelResetIsStoredWithoutATransfer)
{
    // 0x201 selects sync mode 1 from RAM but lacks bit 24, so neither this write nor the later
    // enable may start anything.
    wr32(chcr(GPU), 0x00000201);
    EXPECT_EQ(rd32(chcr(GPU)), 0x00000201u);
    wr32(DPCR, rd32(DPCR) | enable(GPU));
    EXPECT_EQ(rd32(chcr(GPU)), 0x00000201u);
    EXPECT_EQ(rd32(DICR), 0u);
    EXPECT_EQ(cpu->istat & IRQ3, 0u);
    EXPECT_FALSE(contains(gpuLog(), "dmaLinkedList"));
}

// When a transfer starts: bit 24, the DPCR enable, bit 28 in sync mode 0
// and the device's request in modes 1 and 2.
TEST_F(DmaTest, StartRules)
{
    struct Case {
        const char* what;
        int channel;
        uint32_t control;
        bool enabled;
        uint32_t direction; // GP1(04h) for channel 2
        bool starts;
    } cases[] = {
        { "burst without trigger waits", OTC, 0x01000002, true, 0, false },
        { "burst with trigger", OTC, 0x11000002, true, 0, true },
        { "disabled in DPCR", OTC, 0x11000002, false, 0, false },
        { "no start bit", OTC, 0x10000002, true, 0, false },
        { "list without the GPU's request", GPU, 0x01000401, true, 0, false },
        { "list with direction 2", GPU, 0x01000401, true, 2, true },
        { "list with direction 1 (FIFO)", GPU, 0x01000401, true, 1, true },
        { "block upload with direction 3 and no download", GPU, 0x01000201, true, 3, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case that must not start can leave its channel armed, so DPCR and CHCR are cleared
        // before the next case touches the direction or the addresses.
        wr32(DPCR, 0);
        wr32(chcr(c.channel), 0);
        if (c.channel == GPU)
            gpuDirection(c.direction);
        // An empty node with the end marker: the list moves no packet words, and its start shows
        // in the GPU log. For channel 6 the single entry turns the pattern at 0x2100 into
        // 0x00FFFFFF.
        put(0x2000, { 0x00FFFFFF });
        put(0x2100, { 0x5A5A5A5A });
        wr32(madr(c.channel), c.channel == OTC ? 0x2100 : 0x2000);
        wr32(bcr(c.channel), 1);
        wr32(DPCR, c.enabled ? enable(c.channel) : 0);
        wr32(chcr(c.channel), c.control);
        uint32_t kept = c.channel == OTC ? (c.control & (BUSY | TRIGGER)) | 2u : c.control;
        // A finished transfer drops bits 24 and 28, while a waiting one still shows them as
        // written.
        EXPECT_EQ(rd32(chcr(c.channel)), c.starts ? kept & ~(BUSY | TRIGGER) : kept);
        if (c.channel == OTC)
            EXPECT_EQ(peek(0x2100), c.starts ? 0x00FFFFFFu : 0x5A5A5A5Au);
        else
            EXPECT_EQ(contains(gpuLog(), "dmaLinkedList(00002000)"), c.starts);
        // Reopening the log keeps a list logged by an earlier case from counting as a start in the
        // next one.
        logClose(logGPU);
        logOpen(logGPU, "ps1/gpu-api.log");
    }
}

TEST_F(DmaTest, EnablingInDpcrAfterTheControlWordStartsTheTransfer)
{
    wr32(madr(OTC), 0x300C);
    wr32(bcr(OTC), 4);
    wr32(chcr(OTC), 0x11000002);
    EXPECT_EQ(rd32(chcr(OTC)), 0x11000002u);
    EXPECT_EQ(peek(0x300C), 0u);
    // DICR has to be set before DPCR, because the DPCR write runs the transfer and a flag is set
    // only if its enables are on at completion.
    wr32(DICR, MASTER_ENABLE | irqEnable(OTC));
    wr32(DPCR, enable(OTC));
    EXPECT_EQ(peek(0x300C), 0x00003008u);
    EXPECT_EQ(peek(0x3000), 0x00FFFFFFu);
    EXPECT_EQ(rd32(chcr(OTC)), 0x00000002u);
    EXPECT_EQ(rd32(DICR), MASTER_FLAG | flag(OTC) | MASTER_ENABLE | irqEnable(OTC));
    EXPECT_EQ(cpu->istat & IRQ3, IRQ3);
}

TEST_F(DmaTest, TheGpuRequestStartsAWaitingList)
{
    // A single node: packet length 1 in the top byte, the end marker below it, then a GP0(E3h)
    // word whose low bits set the left drawing edge to 17.
    put(0x4000, { 0x01FFFFFF, 0xE3000000 | 17 });
    wr32(DPCR, enable(GPU));
    wr32(madr(GPU), 0x4000);
    wr32(chcr(GPU), 0x01000401);
    EXPECT_EQ(rd32(chcr(GPU)), 0x01000401u);
    gpuDirection(2);
    EXPECT_EQ(gpu->drawLeft, 17);
    EXPECT_EQ(rd32(chcr(GPU)), 0x00000401u);
    EXPECT_EQ(rd32(madr(GPU)), 0x00FFFFFFu) << "MADR holds the end marker";
}

// MADR and BCR after a transfer: unchanged in mode 0; the end address and
// no blocks left in mode 1.
TEST_F(DmaTest, EndStatesBySyncMode)
{
    // BCR holds the block count in its upper half and the words per block in its lower half.
    // 0x00030002 moves 3 * 2 words, or 24 bytes, so MADR goes from 0x5000 to 0x5018 and BCR keeps
    // its size with a count of 0. In mode 0 MADR loses just its top byte, which it does not store.
    struct Case {
        const char* what;
        uint32_t control, block;
        uint32_t base, endBase, endBlock;
    } cases[] = {
        { "mode 0 keeps MADR and BCR", 0x11000001, 0x00000004, 0x80005000, 0x5000, 0x00000004 },
        { "mode 1 ends past the last block", 0x01000201, 0x00030002, 0x00005000, 0x5000 + 3 * 2 * 4, 0x00000002 },
        { "mode 1 in the top mirror wraps the address", 0x01000201, 0x00010002, 0x7FFFF8, 0x800000, 0x00000002 },
    };
    gpuDirection(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wr32(DPCR, enable(GPU));
        gp0({ 0xA0000000, 0x00000000, 0x00400400 }); // a long upload takes the words
        wr32(madr(GPU), c.base);
        wr32(bcr(GPU), c.block);
        wr32(chcr(GPU), c.control);
        EXPECT_EQ(rd32(chcr(GPU)), c.control & ~(BUSY | TRIGGER));
        EXPECT_EQ(rd32(madr(GPU)), c.endBase & 0x00FFFFFF);
        EXPECT_EQ(rd32(bcr(GPU)), c.endBlock);
        // The upload is 1024 x 64 pixels, 32768 words, far more than a case sends. Resetting the
        // command buffer ends it, so that the next case's GP0 words are read as a new command and
        // not as pixels.
        gp1(0x01000000);
    }
}

// A flag is set only when its enable and the master enable are both on;
// bit 31 is bit 15 or (bit 23 and a flag); interrupt 3 on its rising edge.
TEST_F(DmaTest, InterruptRegisterRules)
{
    struct Case {
        const char* what;
        uint32_t before; // DICR written before the completion
        uint32_t after;  // DICR read after it
        bool raised;
    } cases[] = {
        { "enable without master", irqEnable(OTC), irqEnable(OTC), false },
        { "master without enable", MASTER_ENABLE, MASTER_ENABLE, false },
        { "both", MASTER_ENABLE | irqEnable(OTC), MASTER_FLAG | MASTER_ENABLE | irqEnable(OTC) | flag(OTC), true },
        { "bus error flag forces bit 31", BUS_ERROR, MASTER_FLAG | BUS_ERROR, true },
        { "low bits and slice bits stored", 0x0000007F, 0x0000007F, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wr32(DICR, 0x7F000000 | BUS_ERROR); // clear the flags (and set bit 15 ...)
        wr32(DICR, 0x7F000000);             // (... then clear it again)
        // istat is cleared after the two writes above, since setting bit 15 there raises bit 31 as
        // well, and before the case's own write, so that an edge caused by that write is counted.
        cpu->istat = 0;
        wr32(DICR, c.before);
        wr32(DPCR, enable(OTC));
        wr32(madr(OTC), 0x6000);
        wr32(bcr(OTC), 1);
        wr32(chcr(OTC), 0x11000002);
        EXPECT_EQ(rd32(DICR), c.after);
        EXPECT_EQ(cpu->istat & IRQ3, c.raised ? IRQ3 : 0u);
    }
}

TEST_F(DmaTest, InterruptRaisesOnlyOnTheRisingEdgeAndFlagsClearByOnes)
{
    wr32(DICR, MASTER_ENABLE | irqEnable(OTC) | irqEnable(GPU));
    wr32(DPCR, enable(OTC) | enable(GPU));
    gpuDirection(2);
    wr32(madr(OTC), 0x6000);
    wr32(bcr(OTC), 1);
    wr32(chcr(OTC), 0x11000002);
    EXPECT_EQ(cpu->istat & IRQ3, IRQ3);
    cpu->istat = 0;
    // The one-entry clear left 0x00FFFFFF at 0x6000, which now serves as an empty list, so channel
    // 2 completes at once.
    wr32(madr(GPU), 0x6000);
    wr32(chcr(GPU), 0x01000401);
    EXPECT_EQ(rd32(DICR) & (flag(OTC) | flag(GPU)), flag(OTC) | flag(GPU));
    EXPECT_EQ(cpu->istat & IRQ3, 0u) << "bit 31 was already set";
    EXPECT_EQ(countOf(dmaLog(), "#dma-int"), 1u);
    // Writing 0 to a flag keeps it; writing 1 clears it.
    wr32(DICR, MASTER_ENABLE | irqEnable(OTC) | irqEnable(GPU));
    EXPECT_EQ(rd32(DICR) & (flag(OTC) | flag(GPU)), flag(OTC) | flag(GPU));
    wr32(DICR, MASTER_ENABLE | irqEnable(OTC) | irqEnable(GPU) | flag(OTC));
    EXPECT_EQ(rd32(DICR), MASTER_FLAG | MASTER_ENABLE | irqEnable(OTC) | irqEnable(GPU) | flag(GPU));
    wr32(DICR, MASTER_ENABLE | irqEnable(OTC) | irqEnable(GPU) | flag(GPU));
    EXPECT_EQ(rd32(DICR), MASTER_ENABLE | irqEnable(OTC) | irqEnable(GPU));
    cpu->istat = 0;
    // Mode 0 left MADR and BCR as they were, so writing CHCR alone repeats the transfer.
    wr32(chcr(OTC), 0x11000002);
    EXPECT_EQ(cpu->istat & IRQ3, IRQ3) << "a new edge once the flags were cleared";
}

// Beyond the first 8 MB a channel reaches nothing: no word is written, DICR
// bit 15 is set and interrupt 3 raised.
TEST_F(DmaTest, TransfersOutsideRamWriteNothingAndFlagABusError)
{
    uint8_t* rom = memBlock + MEM_BIOS_OFFSET;
    memset(rom, 0xA5, MAP_PAGE_SIZE);
    // MADR keeps 24 bits, so 0xBFC7FF00 becomes 0xC7FF00, which is beyond 0x800000. The last case
    // starts exactly on that limit.
    struct Case {
        const char* what;
        int channel;
        uint32_t base, block, control;
    } cases[] = {
        { "DMA 2 GPU to RAM at the ROM's end", GPU, 0xBFC7FF00, 0x00010040, 0x01000200 },
        { "DMA 3 at the ROM's start", CDROM, 0xBFC00000, 0x00010200, 0x11000000 },
        { "DMA 6 into the ROM", OTC, 0xBFC00100, 0x00000040, 0x11000002 },
        { "DMA 4 from sound RAM past 8 MB", SPU, 0x00800000, 0x00010010, 0x01000200 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wr32(DICR, 0x7F000000);
        // With all seven enables on, a completion would set its flag. The flag staying 0 shows
        // that bit 31 comes from bit 15.
        wr32(DICR, MASTER_ENABLE | 0x7F0000);
        cpu->istat = 0;
        // The GPU gets an open download and the SPU its read mode, so that both have data to
        // deliver and the address is what stops the transfer.
        gpuDirection(3);
        gp0({ 0xC0000000, 0x00000000, 0x00400400 });
        ps1SPUwr16control(0x1DAA, 0xC030); // DMA read mode
        wr32(DPCR, enable(c.channel));
        wr32(madr(c.channel), c.base);
        wr32(bcr(c.channel), c.block);
        wr32(chcr(c.channel), c.control);
        EXPECT_EQ(rd32(chcr(c.channel)) & BUSY, 0u);
        EXPECT_EQ(rd32(DICR) & (BUS_ERROR | MASTER_FLAG), BUS_ERROR | MASTER_FLAG);
        EXPECT_EQ(rd32(DICR) & flag(c.channel), 0u) << "a bus error is no completion";
        EXPECT_EQ(cpu->istat & IRQ3, IRQ3);
        for (uint32_t offset = 0; offset < MAP_PAGE_SIZE; offset += 4)
            ASSERT_EQ(rom[offset], 0xA5) << std::hex << offset;
        wr32(DICR, 0);
    }
    EXPECT_EQ(countOf(dmaLog(), "bus error at"), 1u) << "logged once";
}

// A transfer that would run past 8 MB moves the words below it only.
TEST_F(DmaTest, TransferCrossingTheRamWindowStopsAtItsEdge)
{
    wr32(DPCR, enable(OTC));
    // 0xFFFFFC folded into 2 MB of RAM would be 0x1FFFFC, so this pattern has to survive.
    put(0x1FFFFC, { 0x11111111 });
    put(0x000000, { 0x22222222 });
    wr32(madr(OTC), 0x000004);
    wr32(bcr(OTC), 3);
    // The entries are 0x000004, 0x000000 and then 0xFFFFFC, where the 24-bit address wraps below
    // zero. That third one is outside the window, so the table never gets its end marker.
    wr32(chcr(OTC), 0x11000002);
    EXPECT_EQ(peek(0x000004), 0x00000000u);
    EXPECT_EQ(peek(0x000000), 0x00FFFFFCu) << "the link to FFFFFC, outside RAM, where the clear stopped";
    EXPECT_EQ(peek(0x1FFFFC), 0x11111111u);
    EXPECT_EQ(rd32(DICR) & BUS_ERROR, BUS_ERROR);
}

// CHCR bit 1: the GPU and the SPU take their words from the base downwards
// and MADR ends below it; the CD-ROM's stream only goes upwards.
TEST_F(DmaTest, StepBackwardsTakesWordsDownwards)
{
    put(0x8000, { 0x00020001, 0x00040003, 0x00060005 });
    gpuDirection(2);
    gp0({ 0xA0000000, 0x00000000, 0x00010006 });
    wr32(DPCR, enable(GPU) | enable(SPU) | enable(CDROM));
    // Three blocks of one word, taken from 0x8008 down, put 5, 6, 3, 4, 1, 2 into VRAM. The words
    // are reversed, but the low half of each is still its first pixel. MADR ends at 0x8008 - 12 =
    // 0x7FFC.
    wr32(madr(GPU), 0x8008);
    wr32(bcr(GPU), 0x00030001);
    wr32(chcr(GPU), 0x01000203);
    for (uint32_t x = 0; x < 6; x++)
        EXPECT_EQ(gpu->vram[0][x], (x / 2 == 0 ? 5 : x / 2 == 1 ? 3 : 1) + (x & 1)) << x;
    EXPECT_EQ(rd32(madr(GPU)), 0x7FFCu);

    // The SPU gets the same three words as one block of three, so the downward step is tested
    // inside a block as well as from block to block.
    ps1SPUwr16control(0x1DAA, 0xC020);
    ps1SPUwr16control(0x1DA6, 0);
    wr32(madr(SPU), 0x8008);
    wr32(bcr(SPU), 0x00010003);
    wr32(chcr(SPU), 0x01000203);
    EXPECT_EQ(spu->soundRam[0], 0x05);
    EXPECT_EQ(spu->soundRam[4], 0x03);
    EXPECT_EQ(spu->soundRam[8], 0x01);
    EXPECT_EQ(rd32(madr(SPU)), 0x7FFCu);

    wr32(madr(CDROM), 0x8008);
    wr32(bcr(CDROM), 3);
    // Bit 0 is clear, so the direction is to RAM. The channel still completes, but the word at the
    // base must keep its value.
    wr32(chcr(CDROM), 0x11000002);
    EXPECT_EQ(rd32(chcr(CDROM)) & BUSY, 0u);
    EXPECT_EQ(peek(0x8008), 0x00060005u);
    EXPECT_TRUE(contains(dmaLog(), "> cdrom: step -4 transfer to RAM not served, nothing moved"));
}

// Directions no device serves complete, move nothing and are logged once.
TEST_F(DmaTest, UnservedDirectionsCompleteEmpty)
{
    struct Case {
        const char* what;
        int channel;
        uint32_t control;
        const char* line;
    } cases[] = {
        { "RAM to the CD-ROM", CDROM, 0x11000001, "> cdrom: transfer from RAM not served, nothing moved" },
        { "the expansion port to RAM", PIO, 0x11000000, "> expansion: transfer to RAM not served, nothing moved" },
        { "the expansion port from RAM", PIO, 0x11000001, "> expansion: transfer from RAM not served, nothing moved" },
        { "a list to the SPU", SPU, 0x01000401, "> spu: linked list from RAM not served, nothing moved" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fillRam(0x7000, 16, 0x5A5A5A5A);
        ps1SPUwr16control(0x1DAA, 0xC020); // DMA write mode, so that the SPU asks
        wr32(DICR, 0x7F000000);
        wr32(DICR, MASTER_ENABLE | irqEnable(c.channel));
        wr32(DPCR, enable(c.channel));
        wr32(madr(c.channel), 0x7000);
        wr32(bcr(c.channel), 0x00010010);
        // Repeating the start shows that every attempt completes while the message is written
        // once; the repeats go into a total.
        for (int repeat = 0; repeat < 3; repeat++)
            wr32(chcr(c.channel), c.control);
        EXPECT_EQ(rd32(chcr(c.channel)), c.control & ~(BUSY | TRIGGER));
        EXPECT_EQ(rd32(DICR) & flag(c.channel), flag(c.channel));
        for (uint32_t i = 0; i < 16; i++)
            EXPECT_EQ(peek(0x7000 + 4 * i), 0x5A5A5A5Au);
        EXPECT_EQ(countOf(dmaLog(), c.line), 1u);
    }
    // The total is expected in the log after dmaTerm, so the test calls it by hand and then sets
    // the module up again with dmaInit.
    dmaTerm();
    EXPECT_TRUE(contains(dmaLog(), "> cdrom: unserved transfers from RAM: 3"));
    dmaInit();
}

TEST_F(DmaTest, OrderingTableClearThroughTheChannel)
{
    wr32(DPCR, enable(OTC));
    wr32(DICR, MASTER_ENABLE | irqEnable(OTC));
    // Each entry links to the address 4 bytes below it, and the lowest, at 0x1000C - 3 * 4 =
    // 0x10000, gets the end marker. The links carry 24-bit addresses, without the 0x80 segment
    // byte written here.
    wr32(madr(OTC), 0x8001000C);
    wr32(bcr(OTC), 4);
    wr32(chcr(OTC), 0x11000002);
    EXPECT_EQ(peek(0x1000C), 0x00010008u);
    EXPECT_EQ(peek(0x10008), 0x00010004u);
    EXPECT_EQ(peek(0x10004), 0x00010000u);
    EXPECT_EQ(peek(0x10000), 0x00FFFFFFu);
    EXPECT_EQ(rd32(chcr(OTC)), 0x00000002u);
    EXPECT_EQ(rd32(madr(OTC)), 0x0001000Cu) << "mode 0 keeps MADR";
    EXPECT_EQ(rd32(DICR), MASTER_FLAG | flag(OTC) | MASTER_ENABLE | irqEnable(OTC));
}

TEST_F(DmaTest, LinkedListThroughTheChannel)
{
    // A header holds the packet length in its top byte and the next address in the lower 24 bits:
    // two words here, then on to 0x4010. The packets set drawing edges and the offset, so each
    // word shows up in a field: (3 << 10) | 9 gives top 3 and left 9.
    put(0x4000, { 0x02004010, 0xE3000000 | (3 << 10) | 9, 0xE4000000 | (100 << 10) | 200 });
    put(0x4010, { 0x01FFFFFF, 0xE5000000 | 12 });
    gpuDirection(2);
    wr32(DPCR, enable(GPU));
    wr32(madr(GPU), 0x4000);
    wr32(chcr(GPU), 0x01000401);
    EXPECT_EQ(gpu->drawLeft, 9);
    EXPECT_EQ(gpu->drawTop, 3);
    EXPECT_EQ(gpu->drawRight, 200);
    EXPECT_EQ(gpu->drawBottom, 100);
    EXPECT_EQ(gpu->drawOffX, 12);
    EXPECT_EQ(rd32(chcr(GPU)), 0x00000401u);
    EXPECT_EQ(rd32(madr(GPU)), 0x00FFFFFFu);
}

// A next address past 8 MB other than the end marker ends the list with a
// bus error; the end marker ends it without one.
TEST_F(DmaTest, ListEndsAtAnAddressPastTheRamWindow)
{
    struct Case {
        uint32_t next;
        bool busError;
    } cases[] = { { 0x00FFFFFF, false }, { 0x00800000, true }, { 0x00C01000, true } };
    gpuDirection(2);
    wr32(DPCR, enable(GPU));
    for (const Case& c : cases) {
        // Bit 15 left over from an earlier case would read as a bus error of this one.
        wr32(DICR, 0);
        put(0x4000, { 0x01000000 | c.next, 0xE3000000 | 5 });
        // 0xC01000 folded into 2 MB is 0x1000. If that link were followed, drawLeft would be 6 and
        // not 5.
        put(0x1000, { 0x01FFFFFF, 0xE3000000 | 6 }); // where a masked address would lead
        wr32(madr(GPU), 0x4000);
        wr32(chcr(GPU), 0x01000401);
        EXPECT_EQ(gpu->drawLeft, 5) << std::hex << c.next;
        EXPECT_EQ(rd32(madr(GPU)), c.next);
        EXPECT_EQ(rd32(DICR) & BUS_ERROR, c.busError ? BUS_ERROR : 0u) << std::hex << c.next;
    }
}

// A whole-VRAM upload through channel 2 in blocks, from the RAM mirror.
TEST_F(DmaTest, UploadOfTheWholeVramThroughTheChannel)
{
    // Pixel n holds the low 16 bits of n, so word i carries 2i in its low half and 2i + 1 in its
    // high half. 0x40000 words fill 1024 x 512 pixels.
    for (uint32_t i = 0; i < 0x40000; i++)
        put(0x80000 + 4 * i, { (2 * i + 1) << 16 | ((2 * i) & 0xFFFF) });
    gpuDirection(2);
    // A width and height of 0 stand for the full 1024 x 512.
    gp0({ 0xA0000000, 0x00000000, 0x00000000 });
    wr32(DPCR, enable(GPU));
    wr32(madr(GPU), 0xA0280000); // RAM at 0x080000 through its third mirror
    // 0x4000 blocks of 16 words are exactly the 0x40000 words of the picture. The ready bit
    // checked below shows that the GPU took the last one and left the upload.
    wr32(bcr(GPU), 0x4000 << 16 | 0x10);
    wr32(chcr(GPU), 0x01000201);
    EXPECT_EQ(gpuStat() & GPU_STAT_READY_COMMAND.mask(), GPU_STAT_READY_COMMAND.mask());
    for (uint32_t y : { 0u, 300u, 511u })
        for (uint32_t x : { 0u, 513u, 1023u })
            EXPECT_EQ(gpu->vram[y][x], (y * 1024 + x) & 0xFFFF) << x << "," << y;
    // 0x40000 words are 0x100000 bytes, so MADR ends at 0x380000: it counts on within the mirror
    // and is not reduced to the RAM address.
    EXPECT_EQ(rd32(madr(GPU)), 0x00280000u + 0x100000u);
}

}

namespace {

// A transfer completes inside its start, and the CPU waits a cycle for every
// word it moved: the block's words, an ordering table's entries, a list's
// headers and packet words.
TEST_F(DmaTest, TransfersChargeTheCpuACycleAWord)
{
    wr32(DPCR, enable(GPU) | enable(OTC));
    ps1GPUwr32r1814(0x1814, 0x04000002); // DMA direction: CPU to GPU
    // The counter is cleared before each transfer so that the figure read afterwards belongs to
    // that transfer alone.
    cpu->stall = 0;
    wr32(madr(OTC), 0x0001003C);
    wr32(bcr(OTC), 16);
    wr32(chcr(OTC), 0x11000002);
    EXPECT_EQ(cpu->stall, 16u) << "ordering table of 16 entries";

    cpu->stall = 0;
    gp0({ 0xA0000000, 0x00000000, 0x00040004 }); // 4 x 4 pixels: 8 words
    put(0x2000, { 1, 2, 3, 4, 5, 6, 7, 8 });
    wr32(madr(GPU), 0x2000);
    wr32(bcr(GPU), 0x00040002); // 4 blocks of 2 words
    wr32(chcr(GPU), 0x01000201);
    EXPECT_EQ(cpu->stall, 8u) << "4 blocks of 2 words";

    cpu->stall = 0;
    put(0x4000, { 0x02004010, 0xE3000000, 0xE4000000 | (100 << 10) | 200 });
    // This middle node has no packet, so its header alone costs a cycle.
    put(0x4010, { 0x00004020 });
    put(0x4020, { 0x01FFFFFF, 0xE5000000 | 12 });
    wr32(madr(GPU), 0x4000);
    wr32(chcr(GPU), 0x01000401);
    EXPECT_EQ(cpu->stall, 3u + 2u + 0u + 1u) << "three headers and three packet words";
}

}
