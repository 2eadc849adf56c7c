// The default program on the interpreter, booted by our ROM, with the GPU and
// DMA registers replaced by recorders and the real GTE: it must only use
// transfers the DMA controller accepts and GP1 commands the GPU serves, draw
// one complete packet list per field, paced by the vertical-blank interrupt,
// and draw its cube from the GTE's projections with the back faces culled.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../guest/include/ps1-lowram.h"
#include "app/api.h"
#include "app/cpu-core.h"
#include "app/fileio.h"
#include "app/memmap.h"
#include "app/stop.h"
#include "gte/api.h"
#include "support/machine.h"

namespace {

namespace fs = std::filesystem;

struct Point {
    int32_t x, y;
    bool operator==(const Point&) const = default;
};
using Quad = std::array<Point, 4>;

struct Recorder {
    uint32_t regs[0x100];
    std::vector<uint32_t> gp0, gp1;
    std::vector<uint32_t> gpuControls, otcControls;
    std::vector<std::multiset<uint32_t>> lists;  // command bytes of each list sent
    std::vector<std::vector<Quad>> quads;         // gouraud quadrilaterals of each list
    std::vector<std::vector<uint32_t>> orders;    // command bytes of each list in drawing order
    std::vector<uint32_t> uploadBlocks;
};
Recorder* rec = nullptr;

uint32_t ramWord(uint32_t address)
{
    uint32_t word;
    std::memcpy(&word, mapPointer(address & 0x7FFFFF), 4);
    return word;
}

void ramStore(uint32_t address, uint32_t word) { std::memcpy(mapPointer(address & 0x7FFFFF), &word, 4); }

// Words of the packets the program links (polylines: up to the end word).
uint32_t packetWords(uint32_t address)
{
    switch (ramWord(address) >> 24) {
    case 0x02: return 3;
    case 0x30: return 6;
    case 0x38: return 8;
    case 0x40: return 3;
    case 0x50: return 4;
    case 0x64: return 4;
    case 0x48: {
        uint32_t n = 1;
        while (ramWord(address + 4 * n) != 0x55555555)
            n++;
        return n + 1;
    }
    default: return 1;
    }
}

Quad quadAt(uint32_t address)
{
    Quad quad;
    for (int k = 0; k < 4; k++) {
        uint32_t word = ramWord(address + 8 * k + 4);
        quad[k] = { static_cast<int16_t>(word & 0xFFFF), static_cast<int16_t>(word >> 16) };
    }
    return quad;
}

std::multiset<uint32_t> walkList(uint32_t address, std::vector<Quad>& quads, std::vector<uint32_t>& order)
{
    std::multiset<uint32_t> commands;
    for (int nodes = 0; nodes < 1000; nodes++) {
        uint32_t header = ramWord(address);
        uint32_t remaining = header >> 24, at = address + 4;
        while (remaining > 0) {
            uint32_t words = packetWords(at);
            commands.insert(ramWord(at) >> 24);
            order.push_back(ramWord(at) >> 24);
            if (ramWord(at) >> 24 == 0x38)
                quads.push_back(quadAt(at));
            EXPECT_LE(words, remaining) << "packet longer than its node";
            at += 4 * words;
            remaining -= std::min(words, remaining);
        }
        uint32_t next = header & 0x7FFFFF;
        if (next == 0 || next == 0x7FFFFF)
            return commands;
        address = next;
    }
    ADD_FAILURE() << "list does not end";
    return commands;
}

uint32_t readStatus(uint32_t) { return 0x14802000 | 1u << 26; }
void writeGp0(uint32_t, uint32_t v) { rec->gp0.push_back(v); }
void writeGp1(uint32_t, uint32_t v) { rec->gp1.push_back(v); }

void writeDma(uint32_t offset, uint32_t v)
{
    rec->regs[offset & 0xFF] = v;
    if (offset == 0x10E8) {
        rec->otcControls.push_back(v);
        uint32_t a = rec->regs[0xE0] & 0x7FFFFF;
        for (uint32_t k = 1; k < rec->regs[0xE4]; k++, a -= 4)
            ramStore(a, a - 4);
        ramStore(a, 0x00FFFFFF);
    } else if (offset == 0x10A8) {
        rec->gpuControls.push_back(v);
        if (v == 0x01000401) {
            rec->quads.emplace_back();
            rec->orders.emplace_back();
            rec->lists.push_back(walkList(rec->regs[0xA0], rec->quads.back(), rec->orders.back()));
        }
        else
            rec->uploadBlocks.push_back(rec->regs[0xA4]);
    }
}

struct GuestDefaultTest : ::testing::Test {
    MachineFixture machine;
    Recorder recorder {};

    void SetUp() override
    {
        rec = &recorder;
        ASSERT_EQ(gteInit(), 0);
        ioRD32[0x1814] = readStatus;
        ioWR32[0x1810] = writeGp0;
        ioWR32[0x1814] = writeGp1;
        for (uint32_t offset : {0x10A0u, 0x10A4u, 0x10A8u, 0x10E0u, 0x10E4u, 0x10E8u, 0x10F0u, 0x10F4u})
            ioWR32[offset] = writeDma;
        fioLoad((fs::path(RUN_ROOT) / "rom" / "ourboot").c_str(), FIO_ROM, 0);
        ASSERT_EQ(runUntilPc(PS1_IDLE), 0u);
        fioLoad((fs::path(RUN_ROOT) / "guest" / "default.exe").c_str(), FIO_EXE, 0xFFFFFFFF);
    }
    void TearDown() override
    {
        rec = nullptr;
        gteTerm();
        logClose(logGTE);
    }

    // Runs with a vertical blank every `period` instructions.
    static uint32_t run(int fields, int period)
    {
        try {
            for (int i = 0; i < fields * period; i++) {
                cpuStep();
                if (cpu->slice > 23) {
                    cpuCheckIrq();
                    cpu->slice = 0;
                }
                if (i % period == period - 1)
                    irqRaise(0x01);
            }
        } catch (const MachineStop& stop) {
            return stop.code;
        }
        return 0;
    }
};

TEST_F(GuestDefaultTest, OneListPerFieldWithAcceptedTransfers)
{
    ASSERT_EQ(run(12, 40000), 0u) << std::hex << "stopped at " << cpu->pc;

    for (uint32_t v : recorder.gpuControls)
        EXPECT_TRUE(v == 0x01000401 || v == 0x01000201) << std::hex << v;
    for (uint32_t v : recorder.otcControls)
        EXPECT_EQ(v, 0x11000002u);
    for (uint32_t v : recorder.gp1) {
        uint32_t c = v >> 24;
        EXPECT_TRUE(c <= 0x08 || c == 0x10 || c == 0x40) << std::hex << v;
    }
    EXPECT_EQ(recorder.regs[0xF0] & 0x08000800, 0x08000800u) << "channels 2 and 6 enabled";

    // The texture: one 32 x 32 upload announced by its packet.
    ASSERT_EQ(recorder.uploadBlocks.size(), 1u);
    EXPECT_EQ(recorder.uploadBlocks[0], (32u << 16) | 16);
    std::vector<uint32_t> announce = {0xA0000000, 0x00000280, 0x00200020};
    EXPECT_NE(std::search(recorder.gp0.begin(), recorder.gp0.end(), announce.begin(), announce.end()), recorder.gp0.end());

    // A list per field (one more may be under way), each the whole scene.
    ASSERT_GE(recorder.lists.size(), 10u);
    EXPECT_LE(recorder.lists.size(), 13u);
    EXPECT_EQ(recorder.otcControls.size(), recorder.lists.size());
    // The 2D scene, plus one to three cube faces (gouraud quadrilaterals).
    const std::multiset<uint32_t> scene = {0x02, 0x30, 0x30, 0x30, 0x38, 0x40, 0x48, 0x50, 0x64};
    for (const auto& list : recorder.lists) {
        std::multiset<uint32_t> withoutFaces = list;
        size_t faces = withoutFaces.count(0x38) - 1;
        withoutFaces.erase(0x38);
        withoutFaces.insert(0x38);
        EXPECT_EQ(withoutFaces, scene);
        EXPECT_GE(faces, 1u);
        EXPECT_LE(faces, 3u);
    }

    // Double buffering: the displayed start line alternates between 0 and 256.
    std::vector<uint32_t> starts;
    for (uint32_t v : recorder.gp1)
        if (v >> 24 == 0x05)
            starts.push_back(v >> 10 & 0x1FF);
    ASSERT_GE(starts.size(), 10u);
    for (size_t i = 2; i < starts.size(); i++)
        EXPECT_NE(starts[i], starts[i - 1]) << i;
}

TEST_F(GuestDefaultTest, WaitsForTheVerticalBlank)
{
    ASSERT_EQ(run(1, 200000), 0u);
    size_t withoutBlanks = recorder.lists.size();
    EXPECT_EQ(withoutBlanks, 1u) << "the second field waits for the first blank";
    ASSERT_EQ(run(3, 30000), 0u);
    EXPECT_EQ(recorder.lists.size(), withoutBlanks + 3);
}

// Twice the signed area of a screen triangle, positive when it turns
// clockwise on the screen (y down): the sign NCLIP gives.
int64_t winding(Point a, Point b, Point c)
{
    return int64_t(a.x) * (b.y - c.y) + int64_t(b.x) * (c.y - a.y) + int64_t(c.x) * (a.y - b.y);
}

bool isBackground(const Quad& q) { return q[0].x == 0 && q[0].y == 0 && q[3].x == 320 && q[3].y == 240; }

size_t countOf(const std::string& text, const std::string& word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        n++;
    return n;
}

TEST_F(GuestDefaultTest, CubeIsProjectedByTheGteAndItsBackFacesCulled)
{
    ASSERT_EQ(run(8, 40000), 0u) << std::hex << "stopped at " << cpu->pc;
    ASSERT_GE(recorder.lists.size(), 6u);

    size_t faces = 0;
    for (size_t n = 0; n < recorder.quads.size(); n++) {
        for (const Quad& q : recorder.quads[n]) {
            if (isBackground(q))
                continue;
            faces++;
            // Only faces towards the eye: both triangles of the quadrilateral
            // (corners 0 1 2 and 1 3 2 around its edge) turn clockwise.
            EXPECT_GT(winding(q[0], q[1], q[2]), 0) << "list " << n;
            EXPECT_GT(winding(q[1], q[3], q[2]), 0) << "list " << n;
            for (const Point& p : q) {
                // The cube's corners lie 111 units from its centre, 512 in
                // front of the eye, projected at distance 400 about (160, 120).
                int64_t dx = p.x - 160, dy = p.y - 120;
                EXPECT_LE(dx * dx + dy * dy, 112 * 112) << "list " << n << ": " << p.x << ", " << p.y;
            }
        }
        // The faces sit in the ordering table between the 2D scene (the
        // sprite among it) and the frame drawn last.
        const std::vector<uint32_t>& order = recorder.orders[n];
        auto sprite = std::find(order.begin(), order.end(), 0x64u);
        auto frame = std::find(order.begin(), order.end(), 0x48u);
        ASSERT_NE(sprite, order.end());
        ASSERT_EQ(frame, order.end() - 1) << "list " << n;
        EXPECT_EQ(std::count(sprite, frame, 0x38u), static_cast<long>(recorder.quads[n].size() - 1)) << "list " << n;
    }
    EXPECT_NE(recorder.quads.front(), recorder.quads.back()) << "the cube turns";

    // Every field projects six faces with RTPT and tests them with NCLIP;
    // each face drawn had its depth from AVSZ3 and its fourth corner from
    // RTPS. One more field may be under way.
    logClose(logGTE);
    std::string log = machine.root.read("log/ps1/gte-api.log");
    size_t lists = recorder.lists.size();
    size_t rtpt = countOf(log, "[RTPT        ]:00280030");
    EXPECT_GE(rtpt, 6 * lists);
    EXPECT_LE(rtpt, 6 * (lists + 1));
    EXPECT_EQ(countOf(log, "[NCLIP       ]:01400006"), rtpt);
    size_t avsz3 = countOf(log, "[AVSZ3       ]:0158002D");
    EXPECT_GE(avsz3, faces);
    EXPECT_LE(avsz3, faces + 3);
    EXPECT_EQ(countOf(log, "[RTPS        ]:00180001"), avsz3);
}

}  // namespace
