// XA-ADPCM decoding of audio sectors and their resampling to the SPU's rate.
#include "cdu/xa.h"

#include <algorithm>
#include <cstring>

#include "app/machine.h"
#include "cdu/api.h"
#include "gen/memory.h"

// Decodes the XA-ADPCM sound groups of a sector into 44100 Hz stereo frames in a ring queue, which
// the reader empties one frame per call. Each sector is unpacked whole into a Source on the stack,
// then resampled into the queue. The predictor history, last samples, phase and queue stay in the
// machine's state behind xa, so the sectors of a stream must come in order, with a reset between
// unrelated streams. Apart from the sector test, the other calls need xaInit first.
constexpr const char* LOG_SOURCE = "src/cdu/xa";

ps1XA* xa = nullptr;

namespace {

constexpr int SECTOR_MODE = 15;
constexpr uint8_t MODE_2 = 2;
constexpr int GROUPS = 18;
constexpr int GROUP_BYTES = 128;
constexpr int GROUP_DATA = 16;
constexpr int GROUP_HEADERS = 4;
constexpr int SAMPLES_PER_BLOCK = 28;
constexpr int DATA_START = 24; // sync, header and subheader
constexpr uint32_t OUTPUT_RATE = 44100;
constexpr uint32_t FULL_RATE = 37800;
constexpr int32_t POSITIVE[4] = { 0, 60, 115, 98 };
constexpr int32_t NEGATIVE[4] = { 0, 0, -52, -55 };

struct Source {
    // Mono 4-bit needs the most room: 18 groups of 8 blocks of 28 samples put 4032 in one channel,
    // and decodeBlock appends without a bounds check.
    int16_t samples[2][XA_SOURCE_SAMPLES + 1]; // index 0: the sector before's last sample
    int count[2];
};

// One block of 28 samples of one sound group: header byte at headerIndex,
// sample bits at shift of each data word (4 or 8 bits wide).
void decodeBlock(const uint8_t* group, int headerIndex, int bitShift, bool eightBit, int channel, Source& out)
{
    uint8_t header = group[GROUP_HEADERS + headerIndex];
    int shiftBy = header & 0x0F;
    if (shiftBy > 12)
        shiftBy = 9;
    int filter = (header >> 4) & 3;
    // References into the machine's state: the history runs on into the channel's next block,
    // group and sector, so blocks must be decoded in order.
    int32_t& old = xa->old[channel];
    int32_t& older = xa->older[channel];
    for (int j = 0; j < SAMPLES_PER_BLOCK; j++) {
        uint32_t word;
        memcpy(&word, group + GROUP_DATA + 4 * j, 4);
        // The casts extend the sign: nibble 9 becomes 0x9000, which is -28672, and a shift of 4
        // then makes it -1792.
        int32_t sample = eightBit ? static_cast<int8_t>(word >> bitShift) << 8
                                  : static_cast<int16_t>(((word >> bitShift) & 0xF) << 12);
        int32_t s = (sample >> shiftBy) + (old * POSITIVE[filter] + older * NEGATIVE[filter] + 32) / 64;
        // Clamped before it enters the history, so later predictions build on the value that is
        // output.
        s = std::clamp(s, -0x8000, 0x7FFF);
        older = old;
        old = s;
        out.samples[channel][1 + out.count[channel]++] = static_cast<int16_t>(s);
    }
}

void decodeGroup(const uint8_t* group, bool stereo, bool eightBit, Source& out)
{
    int blocks = eightBit ? 4 : 8;
    int width = eightBit ? 8 : 4;
    for (int block = 0; block < blocks; block++) {
        // Stereo blocks alternate left and right, so both channels end with equal counts and
        // resample can go by the first alone.
        int channel = stereo ? block % 2 : 0;
        decodeBlock(group, block, block * width, eightBit, channel, out);
    }
}

void queueFrame(int16_t left, int16_t right)
{
    // When the queue is full the new frame is lost and those already waiting keep their order.
    if (xa->queueCount == XA_QUEUE_FRAMES) {
        xa->dropped++;
        return;
    }
    uint32_t at = (xa->queueRead + xa->queueCount) % XA_QUEUE_FRAMES;
    xa->queue[at][0] = left;
    xa->queue[at][1] = right;
    xa->queueCount++;
}

// phase: the position past samples[0] in 1/44100 of a source sample.
int16_t interpolate(const int16_t* samples, uint32_t phase)
{
    // The caller keeps phase below count * 44100, so index + 1 is at most count, the last decoded
    // sample.
    uint32_t index = phase / OUTPUT_RATE;
    int32_t fraction = static_cast<int32_t>(phase % OUTPUT_RATE);
    int32_t a = samples[index], b = samples[index + 1];
    return static_cast<int16_t>(a + (b - a) * fraction / static_cast<int32_t>(OUTPUT_RATE));
}

// Linear interpolation from the source rate to 44100 Hz, exact in its
// positions (a source sample lands on every 7th or 7/3rd frame) and carried
// across sectors through the last sample of the one before.
void resample(Source& source, bool stereo, uint32_t rate)
{
    int count = source.count[0];
    source.samples[0][0] = xa->previous[0];
    source.samples[1][0] = xa->previous[1];
    uint32_t end = static_cast<uint32_t>(count) * OUTPUT_RATE;
    uint32_t phase = xa->phase;
    for (; phase < end; phase += rate) {
        int16_t left = interpolate(source.samples[0], phase);
        // Mono decoding leaves the second channel unfilled, so it must not be read here.
        int16_t right = stereo ? interpolate(source.samples[1], phase) : left;
        queueFrame(left, right);
    }
    // The last sample becomes index 0 of the next sector, so the position is rebased by the whole
    // sector. 4032 samples at 37800 Hz give exactly 4704 frames and leave 0.
    xa->phase = phase - end;
    xa->previous[0] = source.samples[0][count];
    xa->previous[1] = stereo ? source.samples[1][count] : source.samples[0][count];
}
}

int xaInit()
{
    xa = &machineRoot()->xa;
    memset(xa, 0, sizeof *xa);
    return 0;
}

int xaTerm()
{
    LOG_PRINT(logCDU, "xa: %llu sectors decoded, %llu frames dropped", static_cast<unsigned long long>(xa->sectors),
        static_cast<unsigned long long>(xa->dropped));
    xa = nullptr;
    return 0;
}

bool xaIsAudioSector(const uint8_t* sector)
{
    uint8_t submode = sector[XA_SUBHEADER + 2];
    return sector[SECTOR_MODE] == MODE_2 && (submode & XA_SUBMODE_AUDIO) && (submode & XA_SUBMODE_REAL_TIME);
}

void xaDecodeSector(const uint8_t* sector)
{
    uint8_t coding = sector[XA_SUBHEADER + 3];
    bool stereo = coding & XA_CODING_STEREO;
    bool eightBit = coding & XA_CODING_8BIT;
    uint32_t rate = (coding & XA_CODING_HALF_RATE) ? FULL_RATE / 2 : FULL_RATE;
    Source source;
    source.count[0] = source.count[1] = 0;
    for (int group = 0; group < GROUPS; group++)
        decodeGroup(sector + DATA_START + group * GROUP_BYTES, stereo, eightBit, source);
    resample(source, stereo, rate);
    xa->sectors++;
    LOG_PRINT(logCDU, "xa: file %02X channel %02X, %s %s %u Hz, %u frames queued", sector[XA_SUBHEADER],
        sector[XA_SUBHEADER + 1], eightBit ? "8-bit" : "4-bit", stereo ? "stereo" : "mono", rate, xa->queueCount);
}

void xaReset()
{
    // The sector and drop totals are kept, as xaTerm reports them for the whole run.
    xa->old[0] = xa->old[1] = xa->older[0] = xa->older[1] = 0;
    xa->previous[0] = xa->previous[1] = 0;
    xa->phase = 0;
    xa->queueRead = xa->queueCount = 0;
}

void xaReadAudio(int32_t& left, int32_t& right)
{
    if (xa->queueCount == 0) {
        left = right = 0;
        return;
    }
    left = xa->queue[xa->queueRead][0];
    right = xa->queue[xa->queueRead][1];
    xa->queueRead = (xa->queueRead + 1) % XA_QUEUE_FRAMES;
    xa->queueCount--;
}
