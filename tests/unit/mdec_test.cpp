// The motion decoder against a reference decode written from the console's
// formulas: pictures coded in the test, decoded through the port and through
// the DMA side in every depth and sign; the tables; the status while a
// decode runs; a reset in the middle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/cpu-core.h"
#include "app/memmap.h"
#include "dma/api.h"
#include "mdec/api.h"
#include "support/mdec_codec.h"
#include "support/temp_root.h"

namespace {

using namespace mdec_codec;

// The command number stands in the top three bits, so 1, 2 and 3 are shifted by 29.
constexpr uint32_t CMD_DECODE = 1u << 29, CMD_QUANT = 2u << 29, CMD_SCALE = 3u << 29;
constexpr uint32_t CTRL_RESET = 1u << 31, CTRL_IN = 1u << 30, CTRL_OUT = 1u << 29;
// Two by two macroblocks of 16 pixels, the smallest square picture in which their order in the
// output shows.
constexpr int WIDTH = 32, HEIGHT = 32;

// Packs the depth into bits 27 and 28, the sign into bit 26, bit 15's value into bit 25 and the
// word count below them. The count is not masked, so one reaching bit 25 would alter the flags.
uint32_t decodeCommand(uint32_t depth, bool isSigned, bool bit15, size_t words)
{
    return CMD_DECODE | depth << 27 | uint32_t { isSigned } << 26 | uint32_t { bit15 } << 25 | static_cast<uint32_t>(words);
}

// Red rises along x, green along y, and blue along the diagonal with 60 added on alternate 4 by 4
// squares, so swapped channels or axes show up. The pixel at x 4, y 0 is (32, 0, 80). Rows follow
// each other, WIDTH pixels each.
std::vector<Rgb> testPicture()
{
    std::vector<Rgb> picture;
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++)
            picture.push_back({ (x * 8) % 256, (y * 8) % 256, ((x + y) * 5 + ((x / 4 + y / 4) % 2) * 60) % 256 });
    return picture;
}

// Gives each test a freshly initialised decoder and its own 2 MB buffer to stand for RAM. The root
// is a member, so it exists before SetUp runs and outlasts TearDown, which closes the log.
struct MdecTest : ::testing::Test {
    TempRoot root;
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x200000);

    void SetUp() override { mdecInit(); }
    void TearDown() override
    {
        mdecTerm();
        logClose(logMDEC);
    }

    void send(uint32_t word) { mdecDataWR32(MDEC_DATA, word); }
    uint32_t status() { return mdecStatusRD32(MDEC_CONTROL); }

    // Sends both tables in the order the decoder takes them: after the quant command with bit 0
    // set come 64 luma and 64 colour bytes (32 words), after the scale command 64 signed halfwords
    // (32 words). A missing word would make the decoder take the next command as table data.
    void sendTables(const Tables& tables)
    {
        send(CMD_QUANT | 1);
        std::vector<uint8_t> bytes(tables.luma, tables.luma + 64);
        bytes.insert(bytes.end(), tables.colour, tables.colour + 64);
        for (size_t i = 0; i < bytes.size(); i += 4) {
            uint32_t word;
            memcpy(&word, &bytes[i], 4);
            send(word);
        }
        send(CMD_SCALE);
        // Going through uint16_t stops the sign from spreading: -1 becomes 0xFFFF and leaves the
        // upper half free for the next entry.
        for (int i = 0; i < 64; i += 2)
            send(static_cast<uint16_t>(tables.scale[i]) | uint32_t { static_cast<uint16_t>(tables.scale[i + 1]) } << 16);
    }

    // Sends the command and its words, reads count words back, through the
    // port or through the DMA side.
    std::vector<uint32_t> decode(uint32_t command, const std::vector<uint32_t>& words, size_t count, bool dma)
    {
        std::vector<uint32_t> out(count);
        if (dma) {
            // On the DMA side the command travels as the first word of the same transfer, so the
            // length passed is one more than the data. Input starts at 0x10000 and output at
            // 0x80000, so the input has 0x70000 bytes before the two would overlap.
            std::vector<uint32_t> all { command };
            all.insert(all.end(), words.begin(), words.end());
            memcpy(ram.data() + 0x10000, all.data(), 4 * all.size());
            mdecDmaIn(ram.data(), 0x10000, static_cast<uint32_t>(all.size()));
            mdecDmaOut(ram.data(), 0x80000, static_cast<uint32_t>(count));
            memcpy(out.data(), ram.data() + 0x80000, 4 * count);
        } else {
            send(command);
            for (uint32_t word : words)
                send(word);
            for (uint32_t& word : out)
                word = mdecDataRD32(MDEC_DATA);
        }
        return out;
    }
};

// Bytes count from the low end of each word: index 5 is bits 8 to 15 of words[1].
uint8_t byteAt(const std::vector<uint32_t>& words, size_t index) { return static_cast<uint8_t>(words[index / 4] >> (8 * (index % 4))); }

// A channel as the output shows it: the signed value, or offset by 128.
int shown(int value, bool isSigned) { return isSigned ? (value & 0xFF) : value + 128; }

// Reads a signed byte back as a negative number, 0xFF as -1, so that neighbours around zero differ
// by one and not by 255.
int asValue(uint8_t byte, bool isSigned) { return isSigned ? static_cast<int8_t>(byte) : byte; }

// The cases below fill this by position, and the last three fields are all bool, so reordering
// them would still compile and silently change what is tested.
struct ColourCase {
    const char* name;
    uint32_t depth;
    bool isSigned;
    bool bit15;
    bool dma;
};

class MdecColour : public MdecTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(MdecColour, DecodesWithinOneOfTheReference)
{
    const ColourCase& c = GetParam();
    Tables tables = defaultTables();
    sendTables(tables);
    std::vector<Rgb> picture = testPicture();
    std::vector<uint16_t> coded = encodeColour(picture, WIDTH, HEIGHT, tables, 2);
    // The expectation comes from decoding the coded stream, not from the picture, so what the
    // coding loses is not held against the decoder.
    std::vector<Rgb> expected = decodeColour(coded, WIDTH, HEIGHT, tables);
    // The reference itself reproduces the picture closely.
    double error = 0;
    // The reference yields values around zero and the picture holds 0 to 255, hence the 128. The
    // sum is averaged over three channels per pixel.
    for (size_t i = 0; i < picture.size(); i++)
        error += std::abs(expected[i].r + 128 - picture[i].r) + std::abs(expected[i].g + 128 - picture[i].g) +
            std::abs(expected[i].b + 128 - picture[i].b);
    // Without this check, a reference and a decoder that were wrong in the same way could agree on
    // a spoiled picture.
    ASSERT_LT(error / (3 * picture.size()), 6.0);

    std::vector<uint32_t> words = toWords(coded);
    bool depth24 = c.depth == MDEC_DEPTH_24;
    // In words: 256 pixels of 3 bytes are 768 bytes or 192 words, and of 2 bytes 512 bytes or 128
    // words.
    size_t perMacroblock = depth24 ? 192 : 128;
    size_t count = perMacroblock * (WIDTH / 16) * (HEIGHT / 16);
    std::vector<uint32_t> out = decode(decodeCommand(c.depth, c.isSigned, c.bit15, words.size()), words, count, c.dma);
    // Bit 31 reports that no output is waiting, so the count read must have been the whole
    // picture's.
    EXPECT_TRUE(status() & (1u << 31)) << "all output read";

    int worst = 0;
    size_t pixel = 0;
    // Macroblocks come out column by column, so the one after (0,0) is (0,16) and starts at pixel
    // 256. The running pixel follows the output, while the reference is indexed by position in the
    // picture.
    for (int mx = 0; mx < WIDTH; mx += 16)
        for (int my = 0; my < HEIGHT; my += 16)
            for (int j = 0; j < 16; j++)
                for (int i = 0; i < 16; i++, pixel++) {
                    const Rgb& want = expected[(mx + i) + (my + j) * WIDTH];
                    int wanted[3] = { want.r, want.g, want.b };
                    for (int channel = 0; channel < 3; channel++) {
                        int got;
                        int target;
                        if (depth24) {
                            // Pixels are packed three bytes each with no filler, so they cross
                            // words: pixel 1 starts at byte 3, the top of the first word.
                            got = asValue(byteAt(out, 3 * pixel + channel), c.isSigned);
                            target = c.isSigned ? wanted[channel] : wanted[channel] + 128;
                        } else {
                            // Two pixels share a word, the earlier one in the low half.
                            uint32_t colour = (out[pixel / 2] >> (16 * (pixel % 2))) & 0xFFFF;
                            got = (colour >> (5 * channel)) & 31;
                            // The target is reduced to the 5 bits the output keeps: an unsigned 0
                            // is shown as 128 and gives 16.
                            target = shown(wanted[channel], c.isSigned) >> 3;
                            // Bit 15 belongs to the whole pixel, so it is checked once, on the
                            // first channel's turn.
                            if (channel == 0) {
                                ASSERT_EQ((colour >> 15) & 1, c.bit15 ? 1u : 0u) << "pixel " << pixel;
                            }
                        }
                        worst = std::max(worst, std::abs(got - target));
                        ASSERT_LE(std::abs(got - target), 1) << c.name << " macroblock " << mx << "," << my << " pixel "
                                                             << i << "," << j << " channel " << channel;
                    }
                }
    // A failed ASSERT leaves the test at once, so this is reached only with a worst difference of
    // 0 or 1.
    RecordProperty("worst", worst);
}

INSTANTIATE_TEST_SUITE_P(Depths, MdecColour,
    ::testing::Values(ColourCase { "24-bit unsigned", MDEC_DEPTH_24, false, false, false },
        ColourCase { "24-bit signed", MDEC_DEPTH_24, true, false, false },
        ColourCase { "15-bit unsigned", MDEC_DEPTH_15, false, false, false },
        ColourCase { "15-bit unsigned bit 15", MDEC_DEPTH_15, false, true, false },
        ColourCase { "15-bit signed", MDEC_DEPTH_15, true, false, false },
        ColourCase { "24-bit through DMA", MDEC_DEPTH_24, false, false, true },
        ColourCase { "15-bit through DMA", MDEC_DEPTH_15, false, true, true }),
    [](const ::testing::TestParamInfo<ColourCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter's name, so
        // "24-bit signed" becomes "24_bit_signed". Names must still differ after that.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// Has no field for bit 15, as the mono depths put out bare samples; the test passes false for it.
struct MonoCase {
    const char* name;
    uint32_t depth;
    bool isSigned;
    bool dma;
};

class MdecMono : public MdecTest, public ::testing::WithParamInterface<MonoCase> {};

TEST_P(MdecMono, DecodesWithinOneOfTheReference)
{
    const MonoCase& c = GetParam();
    Tables tables = defaultTables();
    sendTables(tables);
    constexpr int BLOCKS = 6;
    std::vector<uint16_t> coded;
    for (int n = 0; n < BLOCKS; n++) {
        double samples[64];
        // A ramp whose vertical slope grows with the block number, wrapped into -128 to 127. In
        // block 0, sample 9 is 20 + 9 - 128 = -99. The differing blocks make a skipped or repeated
        // one visible.
        for (int i = 0; i < 64; i++)
            samples[i] = ((i % 8) * 20 + (i / 8) * 9 * (n + 1)) % 256 - 128;
        // Block 5 is coded so coarsely that its IDCT leaves the 9-bit range.
        encodeBlock(samples, tables.luma, n == 5 ? 63 : 1, coded);
    }
    std::vector<int> expected = decodeMono(coded, BLOCKS, tables);
    std::vector<uint32_t> words = toWords(coded);
    // A block has 64 samples: 16 words at 8 bits, 8 words at 4 bits.
    size_t perBlock = c.depth == MDEC_DEPTH_8 ? 16 : 8;
    std::vector<uint32_t> out = decode(decodeCommand(c.depth, c.isSigned, false, words.size()), words, perBlock * BLOCKS, c.dma);
    for (size_t i = 0; i < expected.size(); i++) {
        int target = shown(expected[i], c.isSigned);
        int got;
        if (c.depth == MDEC_DEPTH_8) {
            got = byteAt(out, i);
        } else {
            // Two samples share a byte, the earlier one in the low four bits: sample 3 is the
            // upper half of byte 1.
            got = (byteAt(out, i / 2) >> (4 * (i % 2))) & 15;
            target >>= 4;
        }
        // Signed bytes are compared as signed numbers, since -1 and 0 are one apart but look 255
        // apart as raw bytes.
        if (c.isSigned && c.depth == MDEC_DEPTH_8) {
            got = static_cast<int8_t>(got);
            target = expected[i];
        }
        ASSERT_LE(std::abs(got - target), 1) << c.name << " sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, MdecMono,
    ::testing::Values(MonoCase { "8-bit unsigned", MDEC_DEPTH_8, false, false }, MonoCase { "8-bit signed", MDEC_DEPTH_8, true, false },
        MonoCase { "4-bit unsigned", MDEC_DEPTH_4, false, false }, MonoCase { "4-bit signed", MDEC_DEPTH_4, true, false },
        MonoCase { "8-bit through DMA", MDEC_DEPTH_8, false, true }),
    [](const ::testing::TestParamInfo<MonoCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(MdecTest, TheTablesTheProgramSendsAreTheOnesUsed)
{
    Tables tables = defaultTables();
    for (int k = 0; k < 64; k++) {
        // Luma gets 1 to 13 and colour 2 to 12 in different patterns, never zero, so a decoder
        // using built-in tables or mixing up the two would miss the expected values.
        tables.luma[k] = static_cast<uint8_t>(1 + (k * 7) % 13);
        tables.colour[k] = static_cast<uint8_t>(2 + (k * 5) % 11);
    }
    // A scale table of half the standard values: every pass halves the result.
    for (int16_t& value : tables.scale)
        value = static_cast<int16_t>(value / 2);
    sendTables(tables);
    std::vector<Rgb> picture = testPicture();
    std::vector<uint16_t> coded = encodeColour(picture, 16, 16, tables, 3);
    std::vector<Rgb> expected = decodeColour(coded, 16, 16, tables);
    std::vector<uint32_t> words = toWords(coded);
    std::vector<uint32_t> out = decode(decodeCommand(MDEC_DEPTH_24, true, false, words.size()), words, 192, false);
    // With a single macroblock the output order is plain row order, so one index serves both the
    // output and the reference.
    for (int pixel = 0; pixel < 256; pixel++) {
        int wanted[3] = { expected[pixel].r, expected[pixel].g, expected[pixel].b };
        for (int channel = 0; channel < 3; channel++)
            ASSERT_LE(std::abs(static_cast<int8_t>(byteAt(out, 3 * pixel + channel)) - wanted[channel]), 1) << pixel;
    }
}

TEST_F(MdecTest, StatusFollowsTheDecode)
{
    EXPECT_EQ(status(), 0x80040000u) << "after the reset";
    // Turns on both data requests; the request bits 28 and 27 are expected in the status from here
    // on.
    mdecControlWR32(MDEC_CONTROL, CTRL_IN | CTRL_OUT);
    Tables tables = defaultTables();
    sendTables(tables);
    std::vector<Rgb> picture = testPicture();
    std::vector<uint32_t> words = toWords(encodeColour(picture, 16, 16, tables, 2));
    // Keeps the countdown below meaningful, as the first word must not already be the last.
    ASSERT_GT(words.size(), 4u);
    uint32_t command = decodeCommand(MDEC_DEPTH_15, true, true, words.size());
    send(command);
    // Bits 25 to 28 of the command, which are bit 15, the sign and the depth, reappear in the
    // status two places lower, at 23 to 26.
    uint32_t flags = ((command >> 25) & 15) << 23;
    // The status counts one below the words still due, so with none left the 16-bit field wraps to
    // 0xFFFF, as the later checks expect.
    uint32_t remaining = static_cast<uint32_t>(words.size()) - 1;
    // Busy, asking for data, nothing out, decoding Cr (4), the words left minus one.
    EXPECT_EQ(status(), (1u << 31) | (1u << 29) | (1u << 28) | flags | (4u << 16) | remaining);
    send(words[0]);
    EXPECT_EQ(status() & 0xFFFF, remaining - 1);
    for (size_t i = 1; i < words.size(); i++)
        send(words[i]);
    // All words in, the macroblock out: not busy, ready for a next command,
    // output waiting from Y1, no words left.
    EXPECT_EQ(status(), (1u << 28) | (1u << 27) | flags | (0u << 16) | 0xFFFF);
    // A 15-bit macroblock is 128 words, so 32 are a quarter of it, and the block field in bits 16
    // to 18 moves from 0 to 1.
    for (int i = 0; i < 32; i++)
        mdecDataRD32(MDEC_DATA);
    EXPECT_EQ((status() >> 16) & 7, 1u) << "a quarter read: Y2's part";
    // Together with the 32 already read this empties the macroblock: bit 31 returns, the output
    // request in bit 27 drops and the block field goes back to 4.
    for (int i = 0; i < 96; i++)
        mdecDataRD32(MDEC_DATA);
    EXPECT_EQ(status(), (1u << 31) | (1u << 28) | flags | (4u << 16) | 0xFFFF) << "all read";
    // Commands without a function show their low bits.
    send(0x00001234);
    EXPECT_EQ(status() & 0xFFFF, 0x1234u);
    // The top three bits are 7 here and 0 in the command before, both outside the three numbers
    // that have a function.
    send(0xE0000042);
    EXPECT_EQ(status() & 0xFFFF, 0x0042u);
}

TEST_F(MdecTest, AResetInTheMiddleAbortsAndTheNextDecodeIsWhole)
{
    Tables tables = defaultTables();
    sendTables(tables);
    std::vector<Rgb> picture = testPicture();
    std::vector<uint16_t> coded = encodeColour(picture, WIDTH, HEIGHT, tables, 2);
    std::vector<uint32_t> words = toWords(coded);
    send(decodeCommand(MDEC_DEPTH_24, false, false, words.size()));
    // Stopping halfway leaves the decoder with input still due and output not yet read, which the
    // reset has to discard.
    for (size_t i = 0; i < words.size() / 2; i++)
        send(words[i]);
    ASSERT_EQ(status() & (1u << 31), 0u) << "some output is waiting";
    mdecControlWR32(MDEC_CONTROL, CTRL_RESET);
    // The same value as after mdecInit: no output waiting, block field 4, no words left over from
    // the aborted command.
    EXPECT_EQ(status(), 0x80040000u);
    std::vector<Rgb> expected = decodeColour(coded, WIDTH, HEIGHT, tables);
    // The tables are deliberately not sent again. All four macroblocks are read, though only the
    // first is compared, as output left from before the reset would show up there.
    std::vector<uint32_t> out = decode(decodeCommand(MDEC_DEPTH_24, false, false, words.size()), words, 192 * 4, false);
    // The first macroblock again, from its start (the tables survived the reset).
    for (int pixel = 0; pixel < 256; pixel++) {
        // The reference covers the whole picture, so each of the macroblock's rows of 16 steps by
        // WIDTH.
        const Rgb& want = expected[(pixel % 16) + (pixel / 16) * WIDTH];
        EXPECT_LE(std::abs(byteAt(out, 3 * pixel) - (want.r + 128)), 1) << pixel;
        EXPECT_LE(std::abs(byteAt(out, 3 * pixel + 2) - (want.b + 128)), 1) << pixel;
    }
    // The logged control value is the reset word, bit 31 alone. The fixture closes the log only in
    // TearDown, so the entry must be readable in the file before that.
    EXPECT_NE(root.read("log/ps1/mdec-api.log").find("mdec-control     : 80000000"), std::string::npos);
}

TEST_F(MdecTest, PaddingBetweenBlocksIsIgnoredAndAFullBlockNeedsNoEndCode)
{
    Tables tables = defaultTables();
    sendTables(tables);
    // A mono block with all 64 coefficients given (no end code), then padding, then a DC-only block.
    std::vector<uint16_t> coded = { 0xFE00, 0xFE00, static_cast<uint16_t>(1 << 10 | 40) };
    // 63 coefficients with a run of zero fill the block after its DC. Each third one is -2, which
    // is 0x3FE in ten bits, and the others are 1.
    for (int k = 1; k < 64; k++)
        coded.push_back(static_cast<uint16_t>(k % 3 == 0 ? 0x3FF & -2 : 1));
    // The first two halfwords must be skipped as padding, while the last one ends the block. The
    // DC 0x3F0 is -16 in ten signed bits. The stream comes to 70 halfwords, an even 35 words.
    coded.insert(coded.end(), { 0xFE00, 0xFE00, static_cast<uint16_t>(1 << 10 | 0x3F0), 0xFE00 });
    std::vector<int> expected = decodeMono(coded, 2, tables);
    std::vector<uint32_t> words = toWords(coded);
    // Two blocks of 64 bytes make 32 words.
    std::vector<uint32_t> out = decode(decodeCommand(MDEC_DEPTH_8, true, false, words.size()), words, 32, false);
    for (int i = 0; i < 128; i++)
        ASSERT_LE(std::abs(static_cast<int8_t>(byteAt(out, i)) - expected[i]), 1) << i;
    EXPECT_TRUE(status() & (1u << 31));
}

// The SDKs' way on the whole machine's registers: DMA channel 1 armed for
// the picture first (it waits for the data-out request), the decode command
// through the port, its words through channel 0, both in blocks of 32 words.
TEST(MdecThroughDma, ChannelOneWaitsForTheDecodeChannelZeroFeeds)
{
    TempRoot root;
    // This test stands outside the fixture, so it starts the whole set of modules itself and ends
    // them in reverse order at the bottom.
    mapInit();
    cpuInit();
    dmaInit();
    mdecInit();
    constexpr uint32_t DPCR = 0x1F8010F0, IN_MADR = 0x1F801080, IN_BCR = 0x1F801084, IN_CHCR = 0x1F801088;
    constexpr uint32_t OUT_MADR = 0x1F801090, OUT_BCR = 0x1F801094, OUT_CHCR = 0x1F801098;
    Tables tables = defaultTables();
    std::vector<uint32_t> program { CMD_QUANT | 1 };
    // The fourth byte is widened first because a byte of 128 or more shifted by 24 would not fit a
    // signed int.
    for (int i = 0; i < 64; i += 4)
        program.push_back(tables.luma[i] | tables.luma[i + 1] << 8 | tables.luma[i + 2] << 16 | uint32_t { tables.luma[i + 3] } << 24);
    for (int i = 0; i < 64; i += 4)
        program.push_back(tables.colour[i] | tables.colour[i + 1] << 8 | tables.colour[i + 2] << 16 | uint32_t { tables.colour[i + 3] } << 24);
    program.push_back(CMD_SCALE);
    for (int i = 0; i < 64; i += 2)
        program.push_back(static_cast<uint16_t>(tables.scale[i]) | uint32_t { static_cast<uint16_t>(tables.scale[i + 1]) } << 16);
    std::vector<Rgb> picture = testPicture();
    std::vector<uint16_t> coded = encodeColour(picture, WIDTH, HEIGHT, tables, 2);
    std::vector<uint32_t> words = toWords(coded);
    // The block count written to IN_BCR is a division by 32, so a remainder would never be sent.
    // 70 words would grow to 96, and the decode command counts the padding as well.
    while (words.size() % 32)
        words.push_back(0xFE00FE00); // padding to whole blocks, as the SDKs send it
    std::vector<Rgb> expected = decodeColour(coded, WIDTH, HEIGHT, tables);
    // DMA addresses are offsets from this pointer, so 0x30000 in IN_MADR is where the coded words
    // are copied.
    uint8_t* ram = memBlock + MEM_RAM_OFFSET;
    memcpy(ram + 0x20000, program.data(), 4 * program.size());
    memcpy(ram + 0x30000, words.data(), 4 * words.size());
    mdecControlWR32(MDEC_CONTROL, CTRL_RESET);
    // The reset word carries neither request bit, so the requests are enabled by a second write
    // after it.
    mdecControlWR32(MDEC_CONTROL, CTRL_IN | CTRL_OUT);
    // Each channel has four bits here, and 0xB is its enable bit with priority 3.
    wr32(DPCR, 0x000000BB); // channels 0 and 1 enabled
    // The tables by the port, the picture by DMA.
    for (uint32_t word : program)
        mdecDataWR32(MDEC_DATA, word);
    uint32_t outWords = 192 * 4;
    wr32(OUT_MADR, 0x80000);
    // 768 words make 24 blocks of 32, with the block count in the upper half.
    wr32(OUT_BCR, (outWords / 32) << 16 | 32);
    // Bit 24 starts the channel and bit 9 makes it move blocks on request. Bit 0 is clear for
    // device to RAM; channel 0 below sets it for the other way.
    wr32(OUT_CHCR, 0x01000200);
    EXPECT_EQ(rd32(OUT_CHCR) & (1u << 24), 1u << 24) << "waits for the data-out request";
    // The command has to come before channel 0 starts, as the words it feeds are data only once a
    // decode is under way.
    mdecDataWR32(MDEC_DATA, decodeCommand(MDEC_DEPTH_24, false, false, words.size()));
    wr32(IN_MADR, 0x30000);
    wr32(IN_BCR, static_cast<uint32_t>(words.size() / 32) << 16 | 32);
    wr32(IN_CHCR, 0x01000201);
    // Nothing steps the machine after the write to IN_CHCR, so both transfers must have finished
    // within that write.
    EXPECT_EQ(rd32(IN_CHCR) & (1u << 24), 0u) << "channel 0 done";
    EXPECT_EQ(rd32(OUT_CHCR) & (1u << 24), 0u) << "channel 1 ran once the picture came";
    // 768 words are 0xC00 bytes, so the address ends at 0x80C00.
    EXPECT_EQ(rd32(OUT_MADR), 0x80000 + 4 * outWords) << "MADR at the end address";
    const uint8_t* out = ram + 0x80000;
    size_t pixel = 0;
    // The same column by column order as the port gives, read straight from RAM at three bytes a
    // pixel.
    for (int mx = 0; mx < WIDTH; mx += 16)
        for (int my = 0; my < HEIGHT; my += 16)
            for (int j = 0; j < 16; j++)
                for (int i = 0; i < 16; i++, pixel++) {
                    const Rgb& want = expected[(mx + i) + (my + j) * WIDTH];
                    ASSERT_LE(std::abs(out[3 * pixel] - (want.r + 128)), 1) << pixel;
                    ASSERT_LE(std::abs(out[3 * pixel + 1] - (want.g + 128)), 1) << pixel;
                    ASSERT_LE(std::abs(out[3 * pixel + 2] - (want.b + 128)), 1) << pixel;
                }
    mdecTerm();
    dmaTerm();
    cpuTerm();
    mapTerm();
    logClose(logMDEC);
    logClose(logDMA);
}

}
