/*
 * Drives the DMA controller the way guest code does, through its memory-mapped registers, and
 * checks the moved data, the flag bits, cpu->istat and the log. The usual order is to enable the
 * channel in DMA_CONTROL, set DMA_INTERRUPT, then base and block, and to write the channel control
 * last, since that write starts the transfer. The transfer is finished when the write returns, so
 * results are checked right after it.
 */
#include "gpu_fixture.h"

namespace {

constexpr uint32_t GPU_BASE = 0x1F8010A0, GPU_BLOCK = 0x1F8010A4, GPU_CHAN = 0x1F8010A8;
constexpr uint32_t CDU_CHAN = 0x1F8010B8, SPU_CHAN = 0x1F8010C8;
constexpr uint32_t OTC_BASE = 0x1F8010E0, OTC_BLOCK = 0x1F8010E4, OTC_CHAN = 0x1F8010E8;
constexpr uint32_t DMA_CONTROL = 0x1F8010F0, DMA_INTERRUPT = 0x1F8010F4;
// A channel's enable is bit 4n + 3: channel 2 (GPU) gives bit 11, channel 6 (ordering table) bit
// 27.
constexpr uint32_t GPU_ENABLE = 0x00000800, OTC_ENABLE = 0x08000000;

struct DmaTest : GpuMachineTest {
    void SetUp() override
    {
        GpuMachineTest::SetUp();
        // Cleared after the base set-up, so that a DMA bit seen later comes from the test's own
        // writes.
        cpu->istat = 0;
    }
    // A 2 x 1 upload waiting for its one data word.
    void startUpload() { gp0({ 0xA0000000, 0x00000000, 0x00010002 }); }
};

TEST_F(DmaTest, RegistersAfterCreation)
{
    for (uint32_t chan : { GPU_CHAN, CDU_CHAN, SPU_CHAN, OTC_CHAN })
        EXPECT_EQ(rd32(chan), 0xCCCCCCCCu) << std::hex << chan;
    EXPECT_EQ(rd32(DMA_CONTROL), 0u);
    EXPECT_EQ(rd32(DMA_INTERRUPT), 0u);
    // The array index is not the hardware channel number: the GPU's channel 2 is entry 0 and the
    // ordering table's channel 6 is entry 3.
    EXPECT_EQ(dma->channel[0].baseAddr, 0xCCCCCCCCu);
    EXPECT_EQ(dma->channel[3].blckCtrl, 0xCCCCCCCCu);
    // In this log "=" goes with a value read and ":" with a value written.
    EXPECT_TRUE(contains(dmaLog(), "gpu-chan-ctrl    = CCCCCCCC"));
}

TEST_F(DmaTest, BaseAndBlockAreWriteOnlyAndWordWide)
{
    wr32(GPU_BASE, 0x00123450);
    wr32(OTC_BLOCK, 0x00000010);
    // Looked up in the device's state, because a guest read of these registers stops the machine.
    EXPECT_EQ(dma->channel[0].baseAddr, 0x00123450u);
    EXPECT_EQ(dma->channel[3].blckCtrl, 0x10u);
    EXPECT_TRUE(contains(dmaLog(), "gpu-base-addr    : 00123450"));
    EXPECT_EQ(stopOf([] { rd32(GPU_BASE); }), STOP_ERROR);
    EXPECT_EQ(stopOf([] { wr16(GPU_CHAN, 0); }), STOP_ERROR);
    EXPECT_EQ(stopOf([] { rd08(DMA_CONTROL); }), STOP_ERROR);
}

TEST_F(DmaTest, DisabledChannelTransfersNothingAndDropsTheBusyBit)
{
    // Run as a list, this packet would set the drawing area's left edge to 7, so drawLeft still 0
    // below shows that nothing was fetched.
    put(0x1000, { 0x01FFFFFF, 0xE3000000 | (5 << 10) | 7 });
    wr32(GPU_BASE, 0x1000);
    wr32(DMA_INTERRUPT, 0x00040000);
    wr32(GPU_CHAN, 0x01000401);
    EXPECT_EQ(rd32(GPU_CHAN), 0x00000401u);
    EXPECT_EQ(gpu->drawLeft, 0);
    EXPECT_FALSE(contains(gpuLog(), "dmaLinkedList"));
    EXPECT_EQ(rd32(DMA_INTERRUPT), 0x00040000u);
    EXPECT_EQ(cpu->istat & 0x08, 0u);
}

TEST_F(DmaTest, TransferWithInterruptEnabledFlagsAndRaises)
{
    // The upload has to be open before the channel starts, or the GPU would take the word for a
    // command.
    startUpload();
    put(0x2000, { 0x7C1F001F });
    wr32(DMA_CONTROL, GPU_ENABLE);
    wr32(DMA_INTERRUPT, 0x00040000);
    wr32(GPU_BASE, 0x2000);
    wr32(GPU_BLOCK, 0x00010001);
    wr32(GPU_CHAN, 0x01000201);
    // The low half of the word is the left pixel.
    EXPECT_EQ(gpu->vram[0][0], 0x001Fu);
    EXPECT_EQ(gpu->vram[0][1], 0x7C1Fu);
    // Channel 2 has its interrupt enable in bit 18 and its flag in bit 26; bit 31 is the summary:
    // 0x00040000 + 0x04000000 + 0x80000000.
    EXPECT_EQ(rd32(DMA_INTERRUPT), 0x84040000u);
    EXPECT_EQ(cpu->istat & 0x08, 0x08u);
    EXPECT_EQ(rd32(GPU_CHAN), 0x00000201u);
    std::string log = dmaLog();
    EXPECT_TRUE(contains(log, "gpu-chan-ctrl    : 01000201"));
    EXPECT_TRUE(contains(log, "#dma-int"));
    EXPECT_LT(log.find("gpu-chan-ctrl    : 01000201"), log.find("#dma-int"));
}

TEST_F(DmaTest, TransferWithoutInterruptEnableRaisesNothing)
{
    startUpload();
    put(0x2000, { 0x12345678 });
    wr32(DMA_CONTROL, GPU_ENABLE);
    wr32(GPU_BASE, 0x2000);
    wr32(GPU_BLOCK, 0x00010001);
    wr32(GPU_CHAN, 0x01000201);
    EXPECT_EQ(gpu->vram[0][0], 0x5678u);
    EXPECT_EQ(rd32(DMA_INTERRUPT), 0u);
    EXPECT_EQ(cpu->istat & 0x08, 0u);
    EXPECT_FALSE(contains(dmaLog(), "#dma-int"));
}

TEST_F(DmaTest, PendingFlagRaisesAgainOnAnyEnabledChannel)
{
    wr32(DMA_CONTROL, GPU_ENABLE | OTC_ENABLE);
    wr32(DMA_INTERRUPT, 0x00040000);
    wr32(GPU_CHAN, 0x00000401);
    EXPECT_EQ(rd32(DMA_INTERRUPT), 0x84040000u);
    cpu->istat = 0;
    // The ordering table's own interrupt enable is off, so this second interrupt comes from the
    // GPU flag still pending, and no flag for channel 6 (bit 30) appears.
    wr32(OTC_CHAN, 0x00000000);
    EXPECT_EQ(cpu->istat & 0x08, 0x08u);
    EXPECT_EQ(rd32(DMA_INTERRUPT), 0x84040000u);
    EXPECT_EQ(countOf(dmaLog(), "#dma-int"), 2u);
}

TEST_F(DmaTest, InterruptWriteClearsFlagsAndKeepsLowBits)
{
    wr32(DMA_CONTROL, GPU_ENABLE);
    wr32(DMA_INTERRUPT, 0x00040000);
    wr32(GPU_CHAN, 0x00000401);
    ASSERT_EQ(rd32(DMA_INTERRUPT), 0x84040000u);
    // Bits 24 to 31 are cleared by the write and the low 24 are stored as written.
    wr32(DMA_INTERRUPT, 0xFFFFFFFF);
    EXPECT_EQ(rd32(DMA_INTERRUPT), 0x00FFFFFFu);
    wr32(DMA_INTERRUPT, 0x00000000);
    EXPECT_EQ(rd32(DMA_INTERRUPT), 0u);
    EXPECT_TRUE(contains(dmaLog(), "dma-interrupt    : FFFFFFFF"));
    EXPECT_TRUE(contains(dmaLog(), "dma-interrupt    = 00FFFFFF"));
}

TEST_F(DmaTest, UnacceptedValueStopsOnlyAnEnabledChannel)
{
    wr32(GPU_CHAN, 0x01000202);
    EXPECT_EQ(rd32(GPU_CHAN), 0x00000202u);
    wr32(DMA_CONTROL, GPU_ENABLE);
    EXPECT_EQ(stopOf([] { wr32(GPU_CHAN, 0x01000202); }), STOP_ERROR);
    EXPECT_EQ(rd32(GPU_CHAN), 0x00000202u);
    EXPECT_TRUE(contains(dmaLog(), "gpu-chan-ctrl    : 01000202"));
}

TEST_F(DmaTest, EveryAcceptedValueWithoutCallCompletesAndFlags)
{
    struct Case {
        uint32_t chan, value, enable, irqEnable, flag;
    } cases[] = {
        { GPU_CHAN, 0x00000401, 0x00000800, 0x00040000, 0x04000000 },
        { CDU_CHAN, 0x00000000, 0x00008000, 0x00080000, 0x08000000 },
        { SPU_CHAN, 0x01000200, 0x00080000, 0x00100000, 0x10000000 },
        { OTC_CHAN, 0x00000000, 0x08000000, 0x00400000, 0x40000000 },
    };
    for (const Case& c : cases) {
        wr32(DMA_CONTROL, c.enable);
        // This write also clears the flag left by the case before.
        wr32(DMA_INTERRUPT, c.irqEnable);
        cpu->istat = 0;
        wr32(c.chan, c.value);
        EXPECT_EQ(rd32(DMA_INTERRUPT), 0x80000000u | c.flag | c.irqEnable) << std::hex << c.chan;
        EXPECT_EQ(cpu->istat & 0x08, 0x08u) << std::hex << c.chan;
        EXPECT_EQ(rd32(c.chan), c.value & ~0x01000000u) << std::hex << c.chan;
        // Another channel's enable does not start this one.
        wr32(DMA_CONTROL, ~c.enable);
        wr32(c.chan, 0x12345678);
        EXPECT_EQ(rd32(c.chan), 0x12345678u & ~0x01000000u);
    }
}

TEST_F(DmaTest, OrderingTableClearThroughTheChannel)
{
    wr32(DMA_CONTROL, OTC_ENABLE);
    wr32(DMA_INTERRUPT, 0x00400000);
    // The base is the highest entry. The table is filled downwards, each entry pointing to the one
    // 4 bytes below, and the lowest gets the end mark 0x00FFFFFF.
    wr32(OTC_BASE, 0x0001000C);
    wr32(OTC_BLOCK, 4);
    wr32(OTC_CHAN, 0x11000002);
    EXPECT_EQ(peek(0x1000C), 0x00010008u);
    EXPECT_EQ(peek(0x10008), 0x00010004u);
    EXPECT_EQ(peek(0x10004), 0x00010000u);
    EXPECT_EQ(peek(0x10000), 0x00FFFFFFu);
    EXPECT_EQ(rd32(OTC_CHAN), 0x10000002u);
    EXPECT_EQ(rd32(DMA_INTERRUPT), 0xC0400000u);
}

TEST_F(DmaTest, LinkedListThroughTheChannel)
{
    // A header has the packet's word count in its top byte and the next header's address in the
    // low 24 bits: 2 words, then on to 0x4010.
    put(0x4000, { 0x02004010, 0xE3000000 | (3 << 10) | 9, 0xE4000000 | (100 << 10) | 200 });
    put(0x4010, { 0x01FFFFFF, 0xE5000000 | 12 });
    wr32(DMA_CONTROL, GPU_ENABLE);
    wr32(GPU_BASE, 0x4000);
    wr32(GPU_CHAN, 0x01000401);
    EXPECT_EQ(gpu->drawLeft, 9);
    EXPECT_EQ(gpu->drawTop, 3);
    EXPECT_EQ(gpu->drawRight, 200);
    EXPECT_EQ(gpu->drawBottom, 100);
    EXPECT_EQ(gpu->drawOffX, 12);
    EXPECT_EQ(rd32(GPU_CHAN), 0x00000401u);
}

}

namespace {

// A transfer completes inside its start, and the CPU waits a cycle for every
// word it moved: the block's words, an ordering table's entries, a list's
// headers and packet words.
TEST_F(DmaTest, TransfersChargeTheCpuACycleAWord)
{
    wr32(DMA_CONTROL, GPU_ENABLE | OTC_ENABLE);
    cpu->stall = 0;
    // 0x10000 + 15 * 4, so that 16 entries end exactly at 0x10000.
    wr32(OTC_BASE, 0x0001003C);
    wr32(OTC_BLOCK, 16);
    wr32(OTC_CHAN, 0x11000002);
    EXPECT_EQ(cpu->stall, 16u) << "ordering table of 16 entries";

    cpu->stall = 0;
    gp0({ 0xA0000000, 0x00000000, 0x00040004 }); // 4 x 4 pixels: 8 words
    put(0x2000, { 1, 2, 3, 4, 5, 6, 7, 8 });
    wr32(GPU_BASE, 0x2000);
    wr32(GPU_BLOCK, 0x00040002); // 4 blocks of 2 words
    wr32(GPU_CHAN, 0x01000201);
    EXPECT_EQ(cpu->stall, 8u) << "4 blocks of 2 words";

    cpu->stall = 0;
    put(0x4000, { 0x02004010, 0xE3000000, 0xE4000000 | (100 << 10) | 200 });
    // An empty packet: its header still costs a cycle.
    put(0x4010, { 0x00004020 });
    put(0x4020, { 0x01FFFFFF, 0xE5000000 | 12 });
    wr32(GPU_BASE, 0x4000);
    wr32(GPU_CHAN, 0x01000401);
    EXPECT_EQ(cpu->stall, 3u + 2u + 0u + 1u) << "three headers and three packet words";
}

}
