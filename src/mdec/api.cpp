// The motion decoder: run-length decoding, dequantisation, the two-pass
// inverse DCT with the program's scale table and the colour conversion,
// driven by the words the program sends, with its status and DMA requests.
#include "mdec/api.h"

#include <algorithm>
#include <cstring>

#include "app/machine.h"
#include "dma/api.h"
#include "gen/memory.h"
#include "gen/timer.h"

// Turns a stream of words into pixels. Words come in through mdecDataWR32 or mdecDmaIn to
// receiveWord, which takes a word as a command when no parameters are due and otherwise as table
// data or coded halfwords for the input ring. decodeWaiting turns those halfwords into
// coefficients, blocks and finally whole macroblocks in the output ring, which takeWord empties
// for register reads and DMA. Input stays queued while the output lacks room, so the reading side
// calls decodeWaiting too. The state lives in the machine's root behind the mdec pointer, so
// mdecInit has to run before the other entry points.
constexpr const char* LOG_SOURCE = "src/mdec/api";

ps1MDEC* mdec = nullptr;
LogChannel logMDEC;

namespace {

// Wraps an address at 2 MB and clears its two low bits, so 0x200006 becomes 0x000004.
constexpr uint32_t RAM_MASK = 0x1FFFFC;
// Read as a run this is 63, a step of 64, so it passes index 63 from wherever the block stands and
// ends it.
constexpr uint16_t END_OF_BLOCK = 0xFE00;
constexpr uint32_t INPUT_HALVES = 2 * MDEC_INPUT_WORDS;
// The status field holds the remaining count minus one, so a count of zero shows as all ones.
constexpr uint32_t NO_WORDS = 0xFFFF;
constexpr uint32_t QUANT_TABLE_WORDS = 16;
constexpr uint32_t SCALE_TABLE_WORDS = 32;
// Blocks of a colour macroblock in the order they arrive.
constexpr int CR = 0;
constexpr int CB = 1;
// First of four consecutive luma blocks, 2 to 5, which cover the macroblock left to right, then
// top to bottom.
constexpr int Y1 = 2;
constexpr int COLOUR_BLOCKS = 6;
// What the status register calls the incoming blocks Cr, Cb, Y1-Y4, and Y of a mono block.
constexpr uint32_t STATUS_BLOCK[COLOUR_BLOCKS] = { 4, 5, 0, 1, 2, 3 };
constexpr uint32_t STATUS_MONO_BLOCK = 4;
constexpr uint32_t RESET_STATUS_BLOCK = 4;

// The raster position of each zigzag index.
constexpr uint8_t ZIGZAG_TO_RASTER[MDEC_BLOCK] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// The colour conversion's factors, 12 fractional bits.
constexpr int32_t CR_TO_R = 5743;   // 1.402
constexpr int32_t CB_TO_G = -1408;  // -0.3437
constexpr int32_t CR_TO_G = -2926;  // -0.7143
constexpr int32_t CB_TO_B = 7258;   // 1.772
constexpr int COLOUR_SHIFT = 12;
// Half of one unit, added before the shift so that the result rounds to the nearest instead of
// down.
constexpr int32_t COLOUR_HALF = 1 << (COLOUR_SHIFT - 1);

// The two colour depths take six blocks to a macroblock; the others are mono and take one.
bool colourDepth(uint32_t command)
{
    uint32_t depth = MDEC_CMD_DEPTH.get(command);
    return depth == MDEC_DEPTH_24 || depth == MDEC_DEPTH_15;
}

// Output size of one macroblock: 64 samples at 4 bits make 32 bytes or 8 words, and 256 pixels of
// 3 bytes make 768 bytes or 192 words. decodeWaiting needs this much free room before it begins
// one, so it must agree with what emitColour and emitMono push.
uint32_t macroblockWords(uint32_t command)
{
    switch (MDEC_CMD_DEPTH.get(command)) {
    case MDEC_DEPTH_4:
        return 8;
    case MDEC_DEPTH_8:
        return 16;
    case MDEC_DEPTH_24:
        return 192;
    default:
        return 128;
    }
}

// Moves bit 9 up to the sign bit and shifts back, which drops the run or scale in the upper six
// bits: 0x3FF gives -1 and 0x200 gives -512.
int32_t signed10(uint16_t halfword) { return static_cast<int32_t>(static_cast<uint32_t>(halfword) << 22) >> 22; }

int32_t clamp(int32_t value, int32_t low, int32_t high) { return std::min(std::max(value, low), high); }

// Two passes of the 1-D transform with the scale table (14 fractional bits,
// of which the console uses the upper 13), each over the other's transposed
// result, rounded once at the end.
void inverseDct(const int32_t* in, const int16_t* scale, int32_t* out)
{
    // The sums need 64 bits: a coefficient of up to 2^10 times two table factors of up to 2^15,
    // added over 8 by 8 terms, can reach 2^46.
    int64_t table[MDEC_BLOCK];
    for (int i = 0; i < MDEC_BLOCK; i++)
        table[i] = scale[i] & ~7;
    int64_t first[MDEC_BLOCK] = {};
    // Sums over the vertical frequency z and stores the result with rows and columns swapped. The
    // second pass can then run the same loops over the other direction, and its own swap brings
    // the block back to raster order.
    for (int z = 0; z < 8; z++) {
        for (int y = 0; y < 8; y++) {
            int64_t value = in[y + z * 8];
            if (value == 0)
                continue;
            for (int x = 0; x < 8; x++)
                first[x + y * 8] += value * table[x + z * 8];
        }
    }
    int64_t second[MDEC_BLOCK] = {};
    for (int z = 0; z < 8; z++) {
        for (int y = 0; y < 8; y++) {
            int64_t value = first[y + z * 8];
            if (value == 0)
                continue;
            for (int x = 0; x < 8; x++)
                second[x + y * 8] += value * table[x + z * 8];
        }
    }
    // The factors' 14 fractional bits, twice, account for 28 of the 32 bits shifted out; the other
    // four divide by 16. With table entries of 0x5A80 in the first row, a lone first coefficient
    // of 128 gives 128 * 23168 * 23168 / 2^32 = 15.997, rounded to 16.
    for (int i = 0; i < MDEC_BLOCK; i++)
        out[i] = static_cast<int32_t>((second[i] + (int64_t { 1 } << 31)) >> 32);
}

// A signed 8-bit sample as the output asks for it: signed, or offset by 128.
uint8_t outputByte(int32_t value)
{
    uint8_t byte = static_cast<uint8_t>(value);
    // Flipping the top bit adds 128 modulo 256: -128 becomes 0x00, 0 becomes 0x80 and 127 becomes
    // 0xFF.
    return MDEC_CMD_SIGNED.in(mdec->command) ? byte : byte ^ 0x80;
}

// Appends behind the waiting words without a check for room; decodeWaiting has made sure of that
// before the macroblock began.
void pushWord(uint32_t word)
{
    mdec->output[(mdec->outputRead + mdec->outputCount) % MDEC_OUTPUT_WORDS] = word;
    mdec->outputCount++;
}

// The count must be a multiple of 4, since a whole word is read at each step.
void pushBytes(const uint8_t* bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; i += 4) {
        uint32_t word;
        memcpy(&word, bytes + i, 4);
        pushWord(word);
    }
}

// Builds 16 by 16 pixels from the six decoded blocks, row by row across the luma blocks, with each
// Cr and Cb sample shared by a 2 by 2 square of pixels.
void emitColour()
{
    const int32_t* cr = mdec->decoded[CR];
    const int32_t* cb = mdec->decoded[CB];
    bool depth24 = MDEC_CMD_DEPTH.get(mdec->command) == MDEC_DEPTH_24;
    uint32_t bit15 = MDEC_CMD_BIT15.in(mdec->command) ? 0x8000 : 0;
    uint8_t bytes[16 * 16 * 3];
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            // Pixel x = 9, y = 3 takes luma block 2 + 0 + 1 = 3, sample 1 + 3 * 8 = 25, and chroma
            // sample 4 + 1 * 8 = 12.
            const int32_t* luma = mdec->decoded[Y1 + (y / 8) * 2 + x / 8];
            int32_t lum = luma[(x % 8) + (y % 8) * 8];
            int chroma = x / 2 + (y / 2) * 8;
            int32_t r = (CR_TO_R * cr[chroma] + COLOUR_HALF) >> COLOUR_SHIFT;
            int32_t g = (CB_TO_G * cb[chroma] + CR_TO_G * cr[chroma] + COLOUR_HALF) >> COLOUR_SHIFT;
            int32_t b = (CB_TO_B * cb[chroma] + COLOUR_HALF) >> COLOUR_SHIFT;
            // The sum can leave the signed 8-bit range, and outputByte keeps just the low byte, so
            // it has to saturate first or bright pixels would wrap to dark.
            uint8_t red = outputByte(clamp(lum + r, -128, 127));
            uint8_t green = outputByte(clamp(lum + g, -128, 127));
            uint8_t blue = outputByte(clamp(lum + b, -128, 127));
            int pixel = x + y * 16;
            if (depth24) {
                bytes[3 * pixel] = red;
                bytes[3 * pixel + 1] = green;
                bytes[3 * pixel + 2] = blue;
            } else {
                // Keeps the top five bits of each component, red lowest, with the command's bit 15
                // on top.
                uint32_t colour = (red >> 3) | (green >> 3) << 5 | (blue >> 3) << 10 | bit15;
                bytes[2 * pixel] = static_cast<uint8_t>(colour);
                bytes[2 * pixel + 1] = static_cast<uint8_t>(colour >> 8);
            }
        }
    }
    pushBytes(bytes, depth24 ? sizeof bytes : 16 * 16 * 2);
}

void emitMono()
{
    uint8_t samples[MDEC_BLOCK];
    for (int i = 0; i < MDEC_BLOCK; i++) {
        // The IDCT's result is cut to 9 bits before it saturates.
        int32_t value = static_cast<int32_t>(static_cast<uint32_t>(mdec->decoded[0][i]) << 23) >> 23;
        samples[i] = outputByte(clamp(value, -128, 127));
    }
    // At 8 bits a sample is one output byte; at 4 bits the upper halves of two samples share one,
    // the first in the low half: 0x12 and 0xAB pack to 0xA1.
    if (MDEC_CMD_DEPTH.get(mdec->command) == MDEC_DEPTH_8) {
        pushBytes(samples, MDEC_BLOCK);
        return;
    }
    uint8_t packed[MDEC_BLOCK / 2];
    for (int i = 0; i < MDEC_BLOCK / 2; i++)
        packed[i] = static_cast<uint8_t>((samples[2 * i] >> 4) | (samples[2 * i + 1] & 0xF0));
    pushBytes(packed, sizeof packed);
}

void storeCoefficient(int32_t value)
{
    int k = mdec->coefficient;
    // A scale of zero stores the coefficients in raster order as they arrive; otherwise the index
    // is a zigzag one, so index 2 lands at raster position 8.
    if (mdec->quantScale == 0)
        mdec->coefficients[k] = clamp(value, -0x400, 0x3FF);
    else
        mdec->coefficients[ZIGZAG_TO_RASTER[k]] = clamp(value, -0x400, 0x3FF);
}

// Transforms the finished block into its place in decoded, and emits the macroblock once its last
// block is there: the sixth for colour, each one for mono.
void blockDone()
{
    bool colour = colourDepth(mdec->command);
    inverseDct(mdec->coefficients, mdec->scaleTable, mdec->decoded[mdec->block]);
    // Minus one means that no block is open, so the next halfword is read as a block's first.
    mdec->coefficient = -1;
    mdec->block++;
    if (colour && mdec->block < COLOUR_BLOCKS)
        return;
    if (colour)
        emitColour();
    else
        emitMono();
    mdec->block = 0;
    mdec->macroblocks++;
}

// Cr and Cb share the colour table. The depth has to be asked too, because a mono block also has
// index 0 but uses the luma table.
const uint8_t* blockTable()
{
    bool chroma = colourDepth(mdec->command) && mdec->block <= CB;
    return chroma ? mdec->colourTable : mdec->lumaTable;
}

// A block's first halfword holds the quantiser scale in its upper six bits and the first
// coefficient in the lower ten; later ones hold a run of zeros to skip and the value that follows
// it.
void decodeHalfword(uint16_t n)
{
    const uint8_t* table = blockTable();
    if (mdec->coefficient < 0) {
        if (n == END_OF_BLOCK)
            return; // padding between blocks
        // The runs skip positions without writing them, so they must already be zero.
        memset(mdec->coefficients, 0, sizeof mdec->coefficients);
        mdec->quantScale = n >> 10;
        mdec->coefficient = 0;
        // The first coefficient is multiplied by its table entry alone; the block's scale plays no
        // part beyond choosing this path.
        storeCoefficient(mdec->quantScale == 0 ? signed10(n) * 2 : signed10(n) * table[0]);
    } else {
        mdec->coefficient += (n >> 10) + 1;
        // Nothing is stored for a run past the end; the block closes with what it has.
        if (mdec->coefficient > 63) {
            blockDone();
            return;
        }
        int k = mdec->coefficient;
        // The table is indexed in zigzag order, before storeCoefficient moves the value to raster
        // order. Value 5, entry 16 and scale 3 give (240 + 4) / 8 = 30; value -5 gives -236 / 8 =
        // -29, as the division cuts toward zero.
        storeCoefficient(mdec->quantScale == 0 ? signed10(n) * 2 : (signed10(n) * table[k] * mdec->quantScale + 4) / 8);
    }
    // A block that fills its last position ends here by itself; an end marker after it is then
    // skipped as padding.
    if (mdec->coefficient == 63)
        blockDone();
}

bool atMacroblockStart() { return mdec->block == 0 && mdec->coefficient < 0; }

// Decodes what has arrived, a macroblock at a time while the output has room
// for a whole one; output where there was none raises the data-out request.
void decodeWaiting()
{
    if (mdec->inputRead == mdec->inputWrite)
        return;
    // Remembered so that the request is raised just when the output goes from empty to filled, not
    // for each macroblock added.
    bool hadOutput = mdec->outputCount > 0;
    {
        TickScope timed(mdec->ticks);
        uint32_t room = macroblockWords(mdec->command);
        while (mdec->inputRead != mdec->inputWrite) {
            // Room is checked only between macroblocks, so one that has begun can run on to its
            // end or to the end of the input. What is held back stays queued until a reader makes
            // room.
            if (atMacroblockStart() && MDEC_OUTPUT_WORDS - mdec->outputCount < room)
                break;
            decodeHalfword(mdec->input[mdec->inputRead % INPUT_HALVES]);
            mdec->inputRead++;
        }
    }
    if (!hadOutput && mdec->outputCount > 0)
        dmaRequest(DMA_MDEC_OUT);
}

void queueHalfword(uint16_t halfword)
{
    // The counters run on without wrapping at the ring's size: their difference is the fill, and
    // the remainder gives the place.
    if (mdec->inputWrite - mdec->inputRead >= INPUT_HALVES) {
        LOG_PRINT(logMDEC, "input full: halfword %04X dropped", halfword);
        return;
    }
    mdec->input[mdec->inputWrite % INPUT_HALVES] = halfword;
    mdec->inputWrite++;
}

void tableWord(uint32_t word)
{
    uint32_t at = mdec->tableBytes;
    if (MDEC_CMD_CODE.get(mdec->command) == MDEC_QUANT) {
        // The first 64 bytes of an upload fill the luma table and the next 64 the colour table, so
        // offset 68 is colour entry 4.
        uint8_t* table = at < MDEC_BLOCK ? mdec->lumaTable + at : mdec->colourTable + (at - MDEC_BLOCK);
        memcpy(table, &word, 4);
    } else {
        int16_t halves[2] = { static_cast<int16_t>(word), static_cast<int16_t>(word >> 16) };
        memcpy(mdec->scaleTable + at / 2, halves, sizeof halves);
    }
    mdec->tableBytes += 4;
}

// Indexed by the command's depth field, so the order must follow that field's values.
const char* const DEPTH_NAMES[4] = { "4-bit", "8-bit", "24-bit", "15-bit" };

void startCommand(uint32_t word)
{
    // Kept after the parameters have arrived: decoding, output format and status go on reading
    // depth and flags from it.
    mdec->command = word;
    mdec->tableBytes = 0;
    switch (MDEC_CMD_CODE.get(word)) {
    case MDEC_DECODE:
        mdec->remaining = MDEC_CMD_WORDS.get(word);
        if (mdec->inputRead != mdec->inputWrite)
            LOG_PRINT(logMDEC, "%u halfwords of the last decode dropped", mdec->inputWrite - mdec->inputRead);
        // A new decode discards unread input and any half-built macroblock, but leaves finished
        // output waiting to be read.
        mdec->inputRead = mdec->inputWrite = 0;
        mdec->block = 0;
        mdec->coefficient = -1;
        LOG_PRINT(logMDEC, "mdec-command     : %08X decode %u words, %s %s%s", word, mdec->remaining,
            DEPTH_NAMES[MDEC_CMD_DEPTH.get(word)], MDEC_CMD_SIGNED.in(word) ? "signed" : "unsigned",
            MDEC_CMD_BIT15.in(word) ? ", bit 15 set" : "");
        break;
    case MDEC_QUANT:
        mdec->remaining = MDEC_CMD_COLOUR.in(word) ? 2 * QUANT_TABLE_WORDS : QUANT_TABLE_WORDS;
        LOG_PRINT(logMDEC, "mdec-command     : %08X quantisation table%s", word, MDEC_CMD_COLOUR.in(word) ? "s" : "");
        break;
    case MDEC_SCALE:
        mdec->remaining = SCALE_TABLE_WORDS;
        LOG_PRINT(logMDEC, "mdec-command     : %08X scale table", word);
        break;
    default:
        // With no parameters due, the next word is taken as a command again.
        mdec->remaining = 0;
        LOG_PRINT(logMDEC, "mdec-command     : %08X no function", word);
        break;
    }
}

void parameterWord(uint32_t word)
{
    mdec->remaining--;
    if (MDEC_CMD_CODE.get(mdec->command) == MDEC_DECODE) {
        queueHalfword(static_cast<uint16_t>(word));
        queueHalfword(static_cast<uint16_t>(word >> 16));
    } else {
        tableWord(word);
    }
}

// Nothing in a word marks it as a command; the count of parameters still due is all that tells the
// two apart.
void receiveWord(uint32_t word)
{
    if (mdec->remaining > 0)
        parameterWord(word);
    else
        startCommand(word);
}

// An empty output gives 0 and leaves the ring as it is.
uint32_t takeWord()
{
    if (mdec->outputCount == 0)
        return 0;
    uint32_t word = mdec->output[mdec->outputRead];
    mdec->outputRead = (mdec->outputRead + 1) % MDEC_OUTPUT_WORDS;
    mdec->outputCount--;
    return word;
}

uint32_t remainingField()
{
    uint32_t code = MDEC_CMD_CODE.get(mdec->command);
    if (code < MDEC_DECODE || code > MDEC_SCALE)
        return MDEC_CMD_WORDS.get(mdec->command);
    return mdec->remaining ? mdec->remaining - 1 : NO_WORDS;
}

// With output waiting: the Y block (colour) or Y (mono) it is read from;
// otherwise the block being decoded.
uint32_t blockField()
{
    bool colour = colourDepth(mdec->command);
    if (!colour)
        return STATUS_MONO_BLOCK;
    if (mdec->outputCount == 0)
        return STATUS_BLOCK[mdec->block];
    uint32_t words = macroblockWords(mdec->command);
    // The remainder picks out the macroblock now being read. At 15 bits (128 words) with 60
    // waiting, 68 are done and 68 * 4 / 128 gives block 2; a remainder of 0 means that one is
    // still untouched, hence block 0.
    uint32_t into = mdec->outputCount % words;
    uint32_t done = into == 0 ? 0 : words - into;
    return done * 4 / words;
}

uint32_t status()
{
    uint32_t value = 0;
    // Still busy after the last parameter while queued input waits for output room.
    bool busy = mdec->remaining > 0 || mdec->inputRead != mdec->inputWrite;
    MDEC_STAT_OUT_EMPTY.set(value, mdec->outputCount == 0);
    MDEC_STAT_BUSY.set(value, busy);
    MDEC_STAT_IN_REQUEST.set(value, mdecInRequest());
    MDEC_STAT_OUT_REQUEST.set(value, mdecOutRequest());
    MDEC_STAT_FLAGS.set(value, MDEC_CMD_FLAGS.get(mdec->command));
    MDEC_STAT_BLOCK.set(value, blockField());
    MDEC_STAT_REMAINING.set(value, remainingField());
    return value;
}

void reset()
{
    uint8_t luma[MDEC_BLOCK];
    uint8_t colour[MDEC_BLOCK];
    int16_t scale[MDEC_BLOCK];
    // The tables stay as the program set them.
    memcpy(luma, mdec->lumaTable, sizeof luma);
    memcpy(colour, mdec->colourTable, sizeof colour);
    memcpy(scale, mdec->scaleTable, sizeof scale);
    // These totals outlive a reset by the program, so mdecTerm can report the count for the whole
    // run.
    uint64_t macroblocks = mdec->macroblocks;
    uint64_t ticks = mdec->ticks;
    memset(mdec, 0, sizeof *mdec);
    memcpy(mdec->lumaTable, luma, sizeof luma);
    memcpy(mdec->colourTable, colour, sizeof colour);
    memcpy(mdec->scaleTable, scale, sizeof scale);
    mdec->macroblocks = macroblocks;
    mdec->ticks = ticks;
    mdec->coefficient = -1;
    // A value unlike an ordinary status, so that the first read after a reset is logged.
    mdec->lastStatus = ~0u;
}

}

int mdecInit()
{
    logClose(logMDEC);
    logOpen(logMDEC, "ps1/mdec-api.log");
    mdec = &machineRoot()->mdec;
    // reset carries over the tables and totals it finds, so they have to be cleared here first.
    memset(mdec, 0, sizeof *mdec);
    reset();
    return 0;
}

int mdecTerm()
{
    LOG_PRINT(logMDEC, "macroblocks decoded: %llu", static_cast<unsigned long long>(mdec->macroblocks));
    mdec = nullptr;
    return 0;
}

uint32_t mdecDataRD32(uint32_t)
{
    // Takes the word before decoding, as that may free the room a held-back macroblock needs.
    uint32_t word = takeWord();
    decodeWaiting();
    return word;
}

void mdecDataWR32(uint32_t, uint32_t value)
{
    // Only a command that opens parameters raises the request; the parameters themselves do not
    // raise it again.
    bool expecting = mdec->remaining > 0;
    receiveWord(value);
    decodeWaiting();
    if (!expecting && mdec->remaining > 0)
        dmaRequest(DMA_MDEC_IN);
}

uint32_t mdecStatusRD32(uint32_t)
{
    uint32_t value = status();
    // A program polling the register would flood the log, so equal values are counted and reported
    // when the value changes.
    if (value != mdec->lastStatus) {
        if (mdec->statusRepeats > 0)
            LOG_PRINT(logMDEC, "mdec-status      = %08X (%u more reads)", mdec->lastStatus, mdec->statusRepeats);
        LOG_PRINT(logMDEC, "mdec-status      = %08X", value);
        mdec->lastStatus = value;
        mdec->statusRepeats = 0;
    } else {
        mdec->statusRepeats++;
    }
    return value;
}

void mdecControlWR32(uint32_t, uint32_t value)
{
    LOG_PRINT(logMDEC, "mdec-control     : %08X", value);
    // The reset must come before control is stored, since it clears that field too.
    if (MDEC_CTRL_RESET.in(value))
        reset();
    mdec->control = value;
    dmaRequest(DMA_MDEC_IN);
    dmaRequest(DMA_MDEC_OUT);
}

// Ready for data while the input has room: a command word or its parameters.
bool mdecInRequest() { return MDEC_CTRL_IN_REQUEST.in(mdec->control) && mdec->inputWrite - mdec->inputRead < INPUT_HALVES; }

bool mdecOutRequest() { return MDEC_CTRL_OUT_REQUEST.in(mdec->control) && mdec->outputCount > 0; }

uint32_t mdecOutputWords() { return mdec->outputCount; }

// Queues the whole transfer before decoding once at the end, so coded data has to fit the free
// input; queueHalfword drops what does not.
void mdecDmaIn(const uint8_t* ram, uint32_t address, uint32_t words)
{
    LOG_PRINT(logMDEC, "dma-in  %u words from %06X", words, address);
    for (uint32_t i = 0; i < words; i++) {
        uint32_t word;
        memcpy(&word, ram + ((address + 4 * i) & RAM_MASK), 4);
        receiveWord(word);
    }
    decodeWaiting();
}

void mdecStreamIn(uint32_t address, uint32_t block)
{
    mdecDmaIn(dmaRam(0), address, static_cast<uint32_t>(dmaBlockWords(block)));
}

void mdecStreamOut(uint32_t address, uint32_t block)
{
    mdecDmaOut(dmaRam(0), address, static_cast<uint32_t>(dmaBlockWords(block)));
}

void mdecDmaOut(uint8_t* ram, uint32_t address, uint32_t words)
{
    uint32_t waiting = mdec->outputCount;
    for (uint32_t i = 0; i < words; i++) {
        uint32_t word = takeWord();
        memcpy(ram + ((address + 4 * i) & RAM_MASK), &word, 4);
        // Refills from held-back input as soon as the output runs dry, so one transfer can carry
        // more than the ring holds. If nothing more can be decoded, the remaining words are
        // written as 0.
        if (mdec->outputCount == 0)
            decodeWaiting();
    }
    LOG_PRINT(logMDEC, "dma-out %u words to %06X (%u were waiting)", words, address, waiting);
}
