/*
 * Checks the SPU's register interface as a program on the emulated bus meets it. The tests write
 * registers and compare up to three results: the fields of spu, the value read back and the lines
 * in the SPU log, where a colon marks a register write and an equals sign a read. FIFO and DMA
 * transfers share spu->transferAddr, and bits 4 and 5 of the control register choose the transfer
 * mode, so the order of address, data and mode writes matters. Key-on restarts a voice from its
 * start address, and spuMix is run only where blocks have to be played.
 */
#include "spu_fixture.h"

namespace {

constexpr uint32_t MAIN_VOL_L = 0x1F801D80, KEY_ON_LOW = 0x1F801D88, KEY_ON_HIGH = 0x1F801D8A;
constexpr uint32_t KEY_OFF_LOW = 0x1F801D8C, KEY_OFF_HIGH = 0x1F801D8E;
constexpr uint32_t BUF_ADDRESS = 0x1F801DA6, BUF_DATA = 0x1F801DA8, CONTROL = 0x1F801DAA;
constexpr uint32_t STATUS = 0x1F801DAE, SPU_CHAN = 0x1F8010C8;

using SpuRegisters = SpuMachineTest;

TEST_F(SpuRegisters, CreationLeavesVoicesSilentAndWaitingForABlock)
{
    for (const ps1SPUvoice& voice : spu->voices) {
        EXPECT_EQ(voice.keyOn, 0);
        // 28 means that all samples of a block are used up, so the first frame after key-on
        // fetches a new block.
        EXPECT_EQ(voice.sampleIndex, 28);
        EXPECT_EQ(voice.blockAddr, 0u);
        EXPECT_EQ(voice.loopAddr, 0u);
    }
    EXPECT_EQ(spu->outPos, 0u);
    // The SPU's event is expected to be the last one registered when the machine is created.
    const SchedEvent& event = cpu->sched->events[cpu->sched->count - 1];
    EXPECT_STREQ(event.name, "SPU");
    // 33868800 CPU cycles a second divided by 768 give 44100 frames.
    EXPECT_EQ(event.div, 768);
    EXPECT_EQ(event.rem, 0);
    EXPECT_EQ(event.repeat, 1);
    EXPECT_EQ(event.callback, spuMix);
}

// Halfwords written to the FIFO wait there until the manual write mode is
// set, then go to sound RAM at the transfer address; in that mode they go at
// once. The address register keeps the value written.
TEST_F(SpuRegisters, ManualWriteThroughTheFifo)
{
    // The register counts units of 8 bytes: 0x0200 is sound RAM address 0x1000.
    wr16(BUF_ADDRESS, 0x0200);
    wr16(BUF_DATA, 0x1234);
    wr16(BUF_DATA, 0xBEEF);
    EXPECT_EQ(spu->soundRam[0x1000], 0x00) << "waits in the FIFO in the stop mode";
    // Bits 4 and 5 hold 1, the manual write mode, which empties the FIFO into sound RAM, low byte
    // of each halfword first.
    wr16(CONTROL, 0xC010);
    EXPECT_EQ(spu->soundRam[0x1000], 0x34);
    EXPECT_EQ(spu->soundRam[0x1001], 0x12);
    EXPECT_EQ(spu->soundRam[0x1002], 0xEF);
    EXPECT_EQ(spu->transferAddr, 0x1004u);
    wr16(BUF_DATA, 0xCAFE);
    EXPECT_EQ(spu->soundRam[0x1005], 0xCA) << "at once while the mode is set";
    // Only transferAddr moves on with the data; the register does not follow it.
    EXPECT_EQ(rd16(BUF_ADDRESS), 0x0200u);
    std::string log = spuLog();
    EXPECT_TRUE(contains(log, ": spu-buf-address : 0200"));
    EXPECT_TRUE(contains(log, "spu-buf-address = 0200"));
    // Data written to the FIFO must not appear in the log.
    EXPECT_FALSE(contains(log, "1234"));
}

TEST_F(SpuRegisters, FifoHoldsThirtyTwoHalfwords)
{
    wr16(BUF_ADDRESS, 0);
    for (uint32_t i = 0; i < 40; i++)
        wr16(BUF_DATA, 0x100 + i);
    wr16(CONTROL, 0x0010);
    // Halfword 31, the last one accepted, is 0x11F and lies at byte 62. The next would have put
    // 0x20 at byte 64.
    EXPECT_EQ(spu->soundRam[62], 0x1F);
    EXPECT_EQ(spu->soundRam[64], 0x00) << "the 33rd halfword found the FIFO full";
    // Eight halfwords are dropped, but the message comes once.
    EXPECT_EQ(countOf(spuLog(), "> transfer fifo full"), 1u);
}

TEST_F(SpuRegisters, TransferPortWrapsAtTheEndOfSoundRam)
{
    wr16(CONTROL, 0x0010);
    // 0xFFFF * 8 = 0x7FFF8 leaves room for four halfwords; the fifth, 0x1104, goes to address 0.
    wr16(BUF_ADDRESS, 0xFFFF);
    for (int i = 0; i < 5; i++)
        wr16(BUF_DATA, 0x1100 + i);
    EXPECT_EQ(spu->soundRam[0x7FFF8], 0x00);
    EXPECT_EQ(spu->soundRam[0x7FFFE], 0x03);
    EXPECT_EQ(spu->soundRam[0x00000], 0x04);
    EXPECT_EQ(spu->soundRam[0x00001], 0x11);
    EXPECT_EQ(spu->transferAddr, 2u);
}

TEST_F(SpuRegisters, DmaStoresTheBlockAtTheTransferAddress)
{
    for (uint32_t i = 0; i < 256; i++)
        put(0x4000 + 4 * i, { 0x01020304 * (i + 1) });
    wr16(BUF_ADDRESS, 0x0010);
    // Mode 2, DMA write, is set before the channel starts, so the transfer runs as soon as
    // SPU_CHAN is written.
    wr16(CONTROL, 0xC020);
    // Bit 19 enables DMA channel 4, the SPU's channel.
    wr32(0x1F8010F0, 0x00080000);
    wr32(0x1F8010C0, 0x4000);
    // 16 blocks of 16 words are 256 words, or 1024 bytes.
    wr32(0x1F8010C4, 0x00100010);
    // Bit 24 starts the channel, bit 9 selects transfer by blocks on request and bit 0 the
    // direction from RAM to the device.
    wr32(SPU_CHAN, 0x01000201);
    EXPECT_EQ(spu->transferAddr, 0x80u + 1024);
    EXPECT_EQ(memcmp(spu->soundRam + 0x80, mapPointer(0x4000), 1024), 0);
    // The byte after the block must stay untouched, which catches a transfer that runs too long.
    EXPECT_EQ(spu->soundRam[0x80 + 1024], 0);
    std::string log = spuLog();
    EXPECT_TRUE(contains(log, "dmaWriteDataStream(00004000, 00100010)"));
    EXPECT_TRUE(contains(log, "> store 1024 bytes at [00080]"));
}

TEST_F(SpuRegisters, DmaReadCopiesSoundRamToRam)
{
    for (uint32_t i = 0; i < 512; i++)
        spu->soundRam[0x2000 + i] = static_cast<uint8_t>(i * 7 + 1);
    wr16(BUF_ADDRESS, 0x2000 / 8);
    wr32(0x1F8010F0, 0x00080000);
    // The segment bits of the address are dropped: the log and the final address show 0x6000 and
    // 0x6200.
    wr32(0x1F8010C0, 0x80006000);
    // 8 blocks of 16 words are 512 bytes.
    wr32(0x1F8010C4, 0x00080010);
    // Here the channel starts first, while the SPU is not in a DMA mode, so the start bit stays
    // set and nothing moves yet.
    wr32(SPU_CHAN, 0x01000200);
    EXPECT_EQ(rd32(SPU_CHAN), 0x01000200u) << "waits until the SPU asks";
    // Mode 3 raises the read request. The waiting transfer runs within this write, and only the
    // start bit is cleared afterwards.
    wr16(CONTROL, 0xC030);
    EXPECT_EQ(rd32(SPU_CHAN), 0x00000200u);
    for (uint32_t i = 0; i < 512; i++)
        ASSERT_EQ(*mapPointer(0x6000 + i), static_cast<uint8_t>(i * 7 + 1)) << i;
    EXPECT_EQ(*mapPointer(0x6200), 0u);
    EXPECT_EQ(spu->transferAddr, 0x2200u);
    EXPECT_EQ(rd32(0x1F8010C0), 0x6200u);
    EXPECT_TRUE(contains(spuLog(), "dmaReadDataStream(00006000, 00080010)"));
    EXPECT_TRUE(contains(spuLog(), "> load 512 bytes from [02000]"));
}

TEST_F(SpuRegisters, DmaPastTheEndWrapsRamAndSoundRam)
{
    uint8_t* top = mapPointer(0x801FFFF0);
    uint8_t* bottom = mapPointer(0x80000000);
    for (int i = 0; i < 16; i++) {
        top[i] = static_cast<uint8_t>(0xA0 + i);
        bottom[i] = static_cast<uint8_t>(0xB0 + i);
    }
    // Both ends are crossed at different points: sound RAM has 8 bytes left and RAM has 16.
    // Setting the address and calling the stream function directly leaves the DMA registers out of
    // the test.
    spu->transferAddr = 0x7FFF8;
    // 1 block of 8 words is 32 bytes, 16 from the top of RAM and 16 from its start. In sound RAM 8
    // of them go to the end and 24 to 0x00-0x17.
    spuWriteDataStream(0x1FFFF0, 0x00010008);
    EXPECT_EQ(spu->soundRam[0x7FFF8], 0xA0);
    EXPECT_EQ(spu->soundRam[0x7FFFF], 0xA7);
    EXPECT_EQ(spu->soundRam[0x00000], 0xA8);
    EXPECT_EQ(spu->soundRam[0x00008], 0xB0) << "RAM wraps to its start";
    EXPECT_EQ(spu->soundRam[0x00017], 0xBF);
    EXPECT_EQ(spu->transferAddr, 0x18u);
}

// SPUSTAT from SPUCNT: bits 0-5 its bits 0-5, bit 7 its bit 5, bits 8 and
// 9 the DMA write and read requests, bit 10 (busy) clear.
TEST_F(SpuRegisters, StatusFollowsTheControlRegister)
{
    // The values cover all four transfer modes, with the upper control bits both set and clear.
    for (uint32_t control : { 0x0000u, 0xC000u, 0xC001u, 0x003Fu, 0x8010u, 0x8020u, 0x8030u, 0xFFFFu }) {
        wr16(CONTROL, control);
        uint32_t mode = (control >> 4) & 3;
        // For 0x8020 this is 0x20 for the copied bits, 0x80 for bit 7 and 0x100 for the write
        // request, together 0x1A0.
        uint32_t expected = (control & 0x3F) | ((control >> 5) & 1) << 7 | (mode == 2 ? 1u << 8 : 0) |
                            (mode == 3 ? 1u << 9 : 0);
        EXPECT_EQ(rd16(STATUS), expected) << std::hex << control;
    }
}

// ENDX: a voice's bit is set by a block with its end flag and cleared by
// key-on; the envelope reads the full level while a voice sounds.
TEST_F(SpuRegisters, EndFlagsAndEnvelopeRead)
{
    wr16(0x1F801D80, 0x3FFF);
    wr16(0x1F801D82, 0x3FFF);
    wr16(CONTROL, 0xC000);
    spu->cdAudio = [](int32_t& left, int32_t& right) { left = right = 0; };
    // Voice 17: one block whose flags end it (1); voice 2 a block that loops (3).
    spu->soundRam[0x1001] = 1;
    spu->soundRam[0x2001] = 3;
    wr16(voiceReg(17, 0x6), 0x1000 / 8);
    wr16(voiceReg(17, 0x4), 0x1000);
    wr16(voiceReg(2, 0x6), 0x2000 / 8);
    wr16(voiceReg(2, 0xE), 0x2000 / 8);
    wr16(voiceReg(2, 0x4), 0x1000);
    wr16(KEY_ON_LOW, 1u << 2);
    // The second register starts at voice 16, so bit 1 is voice 17.
    wr16(KEY_ON_HIGH, 1u << 1);
    // No block has been fetched yet, so no end bit is set, while the envelope already reads full.
    EXPECT_EQ(rd16(0x1F801D9C), 0u);
    EXPECT_EQ(rd16(0x1F801D9E), 0u);
    EXPECT_EQ(rd16(voiceReg(2, 0xC)), 0x7FFFu);
    // More than the 28 frames of one block, so both voices have met their end flag.
    for (int frame = 0; frame < 40; frame++)
        spuMix(nullptr);
    EXPECT_EQ(rd16(0x1F801D9C), 1u << 2);
    EXPECT_EQ(rd16(0x1F801D9E), 1u << 1);
    EXPECT_EQ(rd16(voiceReg(17, 0xC)), 0u) << "ended";
    EXPECT_EQ(rd16(voiceReg(2, 0xC)), 0x7FFFu) << "still looping";
    wr16(KEY_ON_LOW, 1u << 2);
    EXPECT_EQ(rd16(0x1F801D9C), 0u);
}

TEST_F(SpuRegisters, VolumeDecoding)
{
    struct Case {
        // Without bit 15 the level is the low 14 bits, counted down from 16383 when bit 14 is set:
        // 0x4000 gives 16383 and 0x7FFF gives 0. With bit 15, a sweep, it is the low seven bits
        // times 64, taken from 8191 when bit 12 is set: 0x907F gives 8191 - 8128 = 63.
        uint32_t value;
        int32_t level;
        bool sweep;
    } cases[] = {
        { 0x3FFF, 16383, false }, { 0x7FFF, 0, false },  { 0x4000, 16383, false }, { 0x2000, 8192, false },
        { 0x807F, 8128, true },   { 0x907F, 63, true },  { 0x8000, 0, true },      { 0x9000, 8191, true },
    };
    for (const Case& c : cases) {
        // A new log for each case keeps the sweep count from including earlier cases.
        logClose(logSPU);
        logOpen(logSPU, "ps1/spu-api.log");
        wr16(voiceReg(5, 0x0), c.value);
        // This value stays at or below 0x3FFF, so the right side adds no sweep line of its own.
        wr16(voiceReg(5, 0x2), 0x3FFF - (c.value & 0x3FFF));
        EXPECT_EQ(spu->voices[5].volL, c.level) << std::hex << c.value;
        EXPECT_EQ(countOf(spuLog(), "- sweep"), c.sweep ? 1u : 0u) << std::hex << c.value;
        EXPECT_EQ(rd16(voiceReg(5, 0x0)), c.value);
        char line[32];
        snprintf(line, sizeof line, "voice-05-r0     = %04X", c.value);
        EXPECT_TRUE(contains(spuLog(), line)) << line;
    }
}

TEST_F(SpuRegisters, VoiceRegisterWritesLogAndSetTheVoice)
{
    struct Case {
        int voice;
        uint32_t r;
        // Address registers are logged in bytes, as 0x0123 * 8 = 0x918 shows, and pitch as a rate
        // where 0x1000 is 44100 Hz.
        uint32_t value;
        const char* line;
        const char* detail;
    } cases[] = {
        { 0, 0x4, 0x1000, "voice-00-r4     = 1000", "> frequency     = 44100 Hz" },
        { 1, 0x4, 0x4000, "voice-01-r4     = 4000", "> frequency     = 0 Hz" },
        { 2, 0x4, 0x0800, "voice-02-r4     = 0800", "> frequency     = 22050 Hz" },
        { 23, 0x6, 0x0123, "voice-23-r6     = 0123", "> data-address  = [00918]" },
        { 7, 0xC, 0x8000, "voice-07-rC     = 8000", "> volume-adsr   = 50%" }, // reads its silent envelope
        { 8, 0xE, 0x0200, "voice-08-rE     = 0200", "> loop-address  = [01000]" },
        { 9, 0x8, 0xBEEF, "voice-09-r8     = BEEF", nullptr },
    };
    for (const Case& c : cases) {
        wr16(voiceReg(c.voice, c.r), c.value);
        // Register 0xC reads the current envelope level instead of the value written, and these
        // voices are silent.
        EXPECT_EQ(rd16(voiceReg(c.voice, c.r)), c.r == 0xC ? 0u : c.value);
        std::string log = spuLog();
        EXPECT_TRUE(contains(log, c.line)) << c.line;
        if (c.detail) {
            EXPECT_TRUE(contains(log, c.detail)) << c.detail;
        }
    }
    // The whole value is kept as the step, although the log line for 0x4000 gives 0 Hz.
    EXPECT_EQ(spu->voices[1].pitchStep, 0x4000u);
    EXPECT_EQ(spu->voices[1].pitch, 0x4000u);
    EXPECT_EQ(spu->voices[2].pitchStep, 0x0800u);
    EXPECT_EQ(spu->voices[23].start, 0x918u);
    // The loop register does not set the loop point: the block flags do.
    EXPECT_EQ(spu->voices[8].loopAddr, 0u);
}

TEST_F(SpuRegisters, KeyOnRestartsVoicesAndKeyOffSilencesThem)
{
    wr16(voiceReg(3, 0x6), 0x0100);
    wr16(voiceReg(17, 0x6), 0x0200);
    ps1SPUvoice& three = spu->voices[3];
    // Values that a stopped voice would not have, so it shows which fields key-on resets and which
    // it keeps.
    three.hist1 = 55;
    three.hist2 = 66;
    three.phase = 1234;
    three.loopAddr = 0x4440;
    three.sampleIndex = 5;
    wr16(KEY_ON_LOW, 0x0008);
    // Bit 1 is voice 17. The upper byte is set to check that it reaches no voice, since the second
    // register covers only 16 to 23.
    wr16(KEY_ON_HIGH, 0xFF02);
    EXPECT_EQ(three.keyOn, 1);
    EXPECT_EQ(three.hist1, 0);
    EXPECT_EQ(three.hist2, 0);
    EXPECT_EQ(three.sampleIndex, 28);
    EXPECT_EQ(three.blockAddr, 0x800u);
    // Phase and loop address survive key-on, so a test that needs them at zero has to clear them
    // itself.
    EXPECT_EQ(three.phase, 1234);
    EXPECT_EQ(three.loopAddr, 0x4440u);
    EXPECT_EQ(spu->voices[17].keyOn, 1);
    EXPECT_EQ(spu->voices[17].blockAddr, 0x1000u);
    int sounding = 0;
    for (const ps1SPUvoice& voice : spu->voices)
        sounding += voice.keyOn;
    EXPECT_EQ(sounding, 2) << "bits 8-15 of the second register name no voice";
    // The same value again restarts the voice although it logs nothing new.
    three.sampleIndex = 7;
    three.blockAddr = 0x900;
    wr16(KEY_ON_LOW, 0x0008);
    EXPECT_EQ(three.sampleIndex, 28);
    EXPECT_EQ(three.blockAddr, 0x800u);
    EXPECT_EQ(countOf(spuLog(), "voice-on-0015   : 0008"), 1u);
    wr16(KEY_OFF_HIGH, 0x0002);
    wr16(KEY_OFF_LOW, 0x0008);
    EXPECT_EQ(three.keyOn, 0);
    EXPECT_EQ(spu->voices[17].keyOn, 0);
}

TEST_F(SpuRegisters, ControlWritesLogOnlyChanges)
{
    wr16(MAIN_VOL_L, 0x3FFF);
    wr16(MAIN_VOL_L, 0x3FFF);
    wr16(MAIN_VOL_L, 0x2000);
    // Taken before the read below, which adds a line of its own.
    std::string log = spuLog();
    EXPECT_EQ(countOf(log, ": main-vol-l      : 3FFF"), 1u);
    EXPECT_EQ(countOf(log, ": main-vol-l      : 2000"), 1u);
    // regs is indexed by the address minus 0x1F801C00 and holds the low byte first.
    EXPECT_EQ(spu->regs[0x180], 0x00);
    EXPECT_EQ(spu->regs[0x181], 0x20);
    EXPECT_EQ(rd16(MAIN_VOL_L), 0x2000u);
    EXPECT_TRUE(contains(spuLog(), "main-vol-l      = 2000"));
}

TEST_F(SpuRegisters, ControlReadBack)
{
    struct Case {
        uint32_t address;
        // Zero also skips the write, so those rows check what the register reads without one.
        uint32_t written; // none when the register is not writable
        uint32_t read;
        const char* line; // none: not logged
    } cases[] = {
        { 0x1F801D82, 0x1111, 0x1111, "main-vol-r      = 1111" },
        { 0x1F801D94, 0x00F0, 0x00F0, "noise-mode-0015 = 00F0" },
        { 0x1F801D9A, 0x0007, 0x0007, "reverb-mode-1623= 0007" },
        { CONTROL, 0xC000, 0xC000, nullptr },
        { 0x1F801DAC, 0x0004, 0x0004, "spu-status-???  = 0004" },
        { 0x1F801DB0, 0x7FFF, 0x7FFF, "cd-vol-l        = 7FFF" },
        { 0x1F801DB6, 0x0001, 0x0001, "extern-vol-r    = 0001" },
        { STATUS, 0, 0, "spu-status      = 0000" },
        { 0x1F801DB8, 0, 0, "spu-r1DB8-???   = 0000" },
        { 0x1F801DBA, 0, 0, "spu-r1DBA-???   = 0000" },
    };
    for (const Case& c : cases) {
        if (c.written)
            wr16(c.address, c.written);
        EXPECT_EQ(rd16(c.address), c.read) << std::hex << c.address;
        if (c.line) {
            EXPECT_TRUE(contains(spuLog(), c.line)) << c.line;
        }
    }
    // Reading the control register leaves no line, but writing it does.
    EXPECT_FALSE(contains(spuLog(), "spu-control     ="));
    EXPECT_TRUE(contains(spuLog(), ": spu-control     : C000"));
}

TEST_F(SpuRegisters, AddressRegistersAreInEightByteUnits)
{
    // 0x1000 * 8 = 0x8000, and 0x0101 * 8 = 0x808 below.
    wr16(0x1F801DA2, 0x1000);
    wr16(0x1F801DA4, 0x0101);
    EXPECT_EQ(spu->reverbAddr, 0x8000u);
    EXPECT_EQ(spu->irqAddr, 0x808u);
    wr16(0x1F801DC4, 0x1234);
    // The same value again, which an ordinary control register would not log a second time.
    wr16(0x1F801DC4, 0x1234);
    EXPECT_EQ(countOf(spuLog(), "reverb-r1DC4    : 1234"), 2u) << "reverb writes are always logged";
    EXPECT_EQ(spu->regs[0x1C4], 0x34);
}

// Every control and reverb register stores and reads back what was written;
// byte writes are not carried by the console's bus.
TEST_F(SpuRegisters, ControlAndReverbRegistersReadBack)
{
    for (uint32_t address : { 0x1F801D84u, 0x1F801D90u, 0x1F801DA0u, 0x1F801DA2u, 0x1F801DA4u, 0x1F801DACu,
                              0x1F801DBEu, 0x1F801DC0u, 0x1F801DCCu, 0x1F801DFEu }) {
        wr16(address, 0x1357);
        EXPECT_EQ(rd16(address), 0x1357u) << std::hex << address;
    }
    EXPECT_EQ(stopOf([] { wr08(MAIN_VOL_L, 1); }), STOP_ERROR);
    EXPECT_EQ(stopOf([] { wr08(KEY_ON_LOW, 1); }), STOP_ERROR);
    // The rejected byte write must not have started voice 0.
    EXPECT_EQ(spu->voices[0].keyOn, 0);
}

// The SPU is a 16-bit device: a word is two halfword accesses, low half at
// the word's address first, and a byte read takes its half of a halfword.
TEST_F(SpuRegisters, WordAccessesAreTwoHalfwordAccesses)
{
    wr32(MAIN_VOL_L, 0x12343FFF);
    EXPECT_EQ(rd16(MAIN_VOL_L), 0x3FFFu);
    EXPECT_EQ(rd16(MAIN_VOL_L + 2), 0x1234u);
    EXPECT_EQ(rd32(MAIN_VOL_L), 0x12343FFFu);
    // Byte 1 is the upper half of the left volume, 0x3F; byte 2 is the lower half of the right
    // volume, 0x34.
    EXPECT_EQ(rd08(MAIN_VOL_L + 1), 0x3Fu);
    EXPECT_EQ(rd08(MAIN_VOL_L + 2), 0x34u);
    std::string log = spuLog();
    size_t left = log.find(": main-vol-l      : 3FFF");
    size_t right = log.find(": main-vol-r      : 1234");
    ASSERT_NE(left, std::string::npos);
    ASSERT_NE(right, std::string::npos);
    EXPECT_LT(left, right) << "the low half is written first";

    // Key-on and key-off as words reach voices of both halves.
    wr32(KEY_ON_LOW, 0x00800001);
    EXPECT_EQ(spu->voices[0].keyOn, 1);
    EXPECT_EQ(spu->voices[23].keyOn, 1);
    EXPECT_EQ(rd32(KEY_ON_LOW), 0x00800001u);
    // The low half is zero and silences no voice, so voice 0 goes on sounding.
    wr32(KEY_OFF_LOW, 0x00800000);
    EXPECT_EQ(spu->voices[0].keyOn, 1);
    EXPECT_EQ(spu->voices[23].keyOn, 0);
    EXPECT_EQ(rd16(KEY_OFF_HIGH), 0x0080u);

    // Voice registers likewise: volume left and right of voice 5 in one word.
    wr32(voiceReg(5, 0x0), 0x20001000);
    EXPECT_EQ(spu->voices[5].volL, 0x1000);
    EXPECT_EQ(spu->voices[5].volR, 0x2000);
    EXPECT_EQ(rd32(voiceReg(5, 0x0)), 0x20001000u);
}

TEST_F(SpuRegisters, RegisterWorkCountsAsSpuTime)
{
    // No frame is mixed in this test, so the growth has to come from the register writes.
    uint64_t before = spu->ticks;
    for (int i = 0; i < 100; i++)
        wr16(voiceReg(0, 0x4), 0x1000);
    EXPECT_GT(spu->ticks, before);
}

TEST_F(SpuRegisters, ShutdownDumpsTheWholeSoundRam)
{
    spu->soundRam[0] = 0x5A;
    // Marks at the first and last byte show that the dump has neither an offset nor a missing end.
    spu->soundRam[SPU_RAM_SIZE - 1] = 0xA5;
    EXPECT_EQ(spuTerm(), 0);
    std::vector<char> dump = dataFile("spu-buffer.dat");
    ASSERT_EQ(dump.size(), SPU_RAM_SIZE);
    EXPECT_EQ(static_cast<uint8_t>(dump.front()), 0x5A);
    EXPECT_EQ(static_cast<uint8_t>(dump.back()), 0xA5);
    // No block of output was completed, so there is no sound in the dump.
    EXPECT_TRUE(dataFile("pcm-voice.dat").empty());
}

}
