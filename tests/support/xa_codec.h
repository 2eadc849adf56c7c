#pragma once

// A small XA-ADPCM encoder and reference decoder for the tests, from the
// documented sector layout: 18 sound groups of 128 bytes (16 header bytes,
// 28 data words), blocks of 28 samples, four prediction filters.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace xa_codec {

constexpr int GROUPS = 18;
constexpr int SECTOR = 2352;
constexpr int POSITIVE[4] = { 0, 60, 115, 98 };
constexpr int NEGATIVE[4] = { 0, 0, -52, -55 };

struct Format {
    bool stereo;
    bool halfRate; // 18900 Hz
    bool eightBit;
};

inline uint8_t codingInfo(const Format& f)
{
    return static_cast<uint8_t>((f.stereo ? 1 : 0) | (f.halfRate ? 4 : 0) | (f.eightBit ? 0x10 : 0));
}

// Samples one sector holds per channel.
inline int samplesPerChannel(const Format& f) { return GROUPS * (f.eightBit ? 4 : 8) * 28 / (f.stereo ? 2 : 1); }

struct History {
    int old = 0, older = 0;
};

inline int predict(const History& h, int filter) { return (h.old * POSITIVE[filter] + h.older * NEGATIVE[filter] + 32) / 64; }

// Reconstructs one coded sample as the console does.
inline int reconstruct(int code, int range, int filter, bool eightBit, History& h)
{
    int expanded = eightBit ? static_cast<int8_t>(code) * 256 : static_cast<int16_t>((code & 15) << 12);
    int s = std::clamp((expanded >> range) + predict(h, filter), -32768, 32767);
    h.older = h.old;
    h.old = s;
    return s;
}

// Codes 28 samples with the filter given and the range that reproduces them
// best (the caller rotates the filters so that every one is exercised).
inline void encodeBlock(const int* samples, bool eightBit, int filter, History& history, uint8_t& header, int* codes)
{
    long best = LONG_MAX;
    for (int range = 0; range <= (eightBit ? 8 : 12); range++) {
        History h = history;
        int trial[28];
        long error = 0;
        for (int j = 0; j < 28; j++) {
            int step = 1 << ((eightBit ? 8 : 12) - range);
            int wanted = samples[j] - predict(h, filter);
            int code = wanted >= 0 ? (wanted + step / 2) / step : -((-wanted + step / 2) / step);
            code = std::clamp(code, eightBit ? -128 : -8, eightBit ? 127 : 7);
            trial[j] = code;
            int got = reconstruct(code, range, filter, eightBit, h);
            error += std::abs(got - samples[j]);
        }
        if (error < best) {
            best = error;
            header = static_cast<uint8_t>(filter << 4 | range);
            std::copy(trial, trial + 28, codes);
        }
    }
    int range = header & 15;
    for (int j = 0; j < 28; j++)
        reconstruct(codes[j], range, filter, eightBit, history);
}

// A whole raw sector (sync, header, subheader, 18 groups) for the samples of
// each channel (left / mono first), at sector number lba.
inline std::string encodeSector(const std::vector<int>* channels, const Format& f, uint8_t file, uint8_t channel, int lba,
    History* history)
{
    std::string sector(SECTOR, '\0');
    for (int i = 1; i < 11; i++)
        sector[i] = '\xFF';
    int position = lba + 150;
    auto bcd = [](int v) { return static_cast<char>((v / 10) * 16 + v % 10); };
    sector[12] = bcd(position / 75 / 60);
    sector[13] = bcd(position / 75 % 60);
    sector[14] = bcd(position % 75);
    sector[15] = 2;
    const char sub[4] = { static_cast<char>(file), static_cast<char>(channel), 0x64, static_cast<char>(codingInfo(f)) };
    memcpy(&sector[16], sub, 4);
    memcpy(&sector[20], sub, 4);
    int blocks = f.eightBit ? 4 : 8;
    int perChannel[2] = { 0, 0 };
    for (int g = 0; g < GROUPS; g++) {
        uint8_t* group = reinterpret_cast<uint8_t*>(&sector[24 + g * 128]);
        for (int b = 0; b < blocks; b++) {
            int ch = f.stereo ? b % 2 : 0;
            uint8_t header;
            int codes[28];
            encodeBlock(&channels[ch][perChannel[ch]], f.eightBit, (g + b / 2) % 4, history[ch], header, codes);
            perChannel[ch] += 28;
            group[4 + b] = header;
            int width = f.eightBit ? 8 : 4;
            for (int j = 0; j < 28; j++) {
                uint32_t word;
                memcpy(&word, group + 16 + 4 * j, 4);
                word |= (static_cast<uint32_t>(codes[j]) & ((1u << width) - 1)) << (b * width);
                memcpy(group + 16 + 4 * j, &word, 4);
            }
        }
        memcpy(group, group + 4, 4);
        memcpy(group + 12, group + 8, 4);
    }
    return sector;
}

// The console's decoding of one sector: per channel, the 16-bit samples.
inline std::vector<std::vector<int>> decodeSector(const std::string& sector, History* history)
{
    uint8_t coding = static_cast<uint8_t>(sector[19]);
    bool stereo = coding & 1, eightBit = coding & 0x10;
    std::vector<std::vector<int>> out(stereo ? 2 : 1);
    int blocks = eightBit ? 4 : 8;
    for (int g = 0; g < GROUPS; g++) {
        const uint8_t* group = reinterpret_cast<const uint8_t*>(sector.data() + 24 + g * 128);
        for (int b = 0; b < blocks; b++) {
            int ch = stereo ? b % 2 : 0;
            int range = group[4 + b] & 15;
            if (range > 12)
                range = 9;
            int filter = (group[4 + b] >> 4) & 3;
            for (int j = 0; j < 28; j++) {
                uint32_t word;
                memcpy(&word, group + 16 + 4 * j, 4);
                int code = eightBit ? static_cast<int>((word >> (8 * b)) & 0xFF) : static_cast<int>((word >> (4 * b)) & 15);
                out[ch].push_back(reconstruct(code, range, filter, eightBit, history[ch]));
            }
        }
    }
    return out;
}

}
