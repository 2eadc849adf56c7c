// The gpu_draw guest program run by the launcher: every kind of primitive,
// sent through an ordering table by DMA, checked in the VRAM dumps and in the
// GPU and DMA logs. The expected pictures are worked out here from the
// drawing rules (Bresenham edge walks, spans without their right end, no
// bottom row, flat colours cut to five bits), not taken from a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/run_root.h"

namespace {

namespace fs = std::filesystem;

constexpr int DUMP_HEADER = 54;

// The drawing environment the program sets.
constexpr int OFF_X = 16, OFF_Y = 8;
constexpr int CLIP_LEFT = 8, CLIP_TOP = 4, CLIP_RIGHT = 319, CLIP_BOTTOM = 239;
constexpr int FILL_W = 384, FILL_H = 256;
// What the program does not draw: the boot ROM clears video memory to black.
constexpr uint32_t STARTUP = 0x000000;

// Packet colour (red low) to the surface's red-high order, five bits each.
constexpr uint32_t cut(uint32_t c) { return ((c >> 16) & 0xF8) | (c & 0xF800) | ((c & 0xF8) << 16); }

constexpr uint32_t BACKGROUND = cut(0x302010);

// 15-bit VRAM pixel to the surface's 24 colour bits.
constexpr uint32_t toSurface(uint32_t p) { return ((p & 0x1F) << 19) | ((p << 6) & 0xF800) | ((p >> 7) & 0xF8); }

// The CLUT the program uploads, in VRAM form.
uint32_t clutEntry(int i)
{
    if (i == 0)
        return 0;
    uint32_t p = static_cast<uint32_t>(2 * i) | static_cast<uint32_t>(31 - 2 * i) << 5 |
                 static_cast<uint32_t>(16 + i) << 10;
    return i == 15 ? p | 0x8000 : p;
}

// The texture: texel (u, v) has index (u + v) & 15 inside the uploaded
// 16 x 16 texels; beyond them the page reads VRAM that was never written
// (zero, so index 0).
int textureIndex(int u, int v) { return u < 16 && v < 16 ? (u + v) & 15 : 0; }

uint32_t textureHalfword(int column, int v)
{
    uint32_t h = 0;
    for (int n = 0; n < 4; n++)
        h |= static_cast<uint32_t>(textureIndex(4 * column + n, v)) << (4 * n);
    return h;
}

// Texel modulated by a grey level g (128 = unchanged), per component.
uint32_t modulate(uint32_t texel, uint32_t g)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
        out |= std::min<uint32_t>(255, (((texel >> shift) & 0xFF) * g) >> 7) << shift;
    return out;
}

// Semi-transparency mode 0 (halves added) and mode 1 (saturating sum).
uint32_t blend(uint32_t b, uint32_t f, int mode)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t bc = (b >> shift) & 0xFF, fc = (f >> shift) & 0xFF;
        uint32_t c = mode == 0 ? (bc >> 1) + (fc >> 1) : std::min<uint32_t>(255, bc + fc);
        out |= c << shift;
    }
    return out;
}

struct Point {
    int x, y;
};

// The Bresenham walk from a to b, both ends included.
std::vector<Point> walk(Point a, Point b)
{
    int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
    int sx = a.x > b.x ? -1 : 1, sy = a.y > b.y ? -1 : 1;
    bool steep = dx < dy;
    int n = steep ? dy : dx;
    int minor = steep ? dx : dy;
    int error = 2 * minor - n;
    std::vector<Point> pixels;
    Point p = a;
    for (int i = 0; i <= n; i++) {
        pixels.push_back(p);
        bool both = error >= 0;
        error += both ? 2 * (minor - n) : 2 * minor;
        if (steep || both)
            p.y += sy;
        if (!steep || both)
            p.x += sx;
    }
    return pixels;
}

Point offset(Point p) { return { p.x + OFF_X, p.y + OFF_Y }; }

bool inClip(int x, int y) { return x >= CLIP_LEFT && x <= CLIP_RIGHT && y >= CLIP_TOP && y <= CLIP_BOTTOM; }

// What the program should leave in the surface, painted primitive by
// primitive in list order.
struct Canvas {
    std::map<std::pair<int, int>, uint32_t> pixels;

    uint32_t at(int x, int y) const
    {
        auto found = pixels.find({ x, y });
        if (found != pixels.end())
            return found->second;
        return x < FILL_W && y < FILL_H ? BACKGROUND : STARTUP;
    }
    void plot(int x, int y, uint32_t colour)
    {
        if (inClip(x, y))
            pixels[{ x, y }] = colour;
    }
};

// Rows of a triangle: each walked edge widens its rows; a row is drawn from
// its smallest x up to, not including, its largest; the last row is not drawn.
std::map<int, std::pair<int, int>> triangleSpans(Point a, Point b, Point c)
{
    std::map<int, std::pair<int, int>> rows;
    for (auto [from, to] : { std::pair { a, b }, std::pair { a, c }, std::pair { b, c } })
        for (Point p : walk(from, to)) {
            auto [it, added] = rows.try_emplace(p.y, p.x, p.x);
            it->second.first = std::min(it->second.first, p.x);
            it->second.second = std::max(it->second.second, p.x);
        }
    rows.erase(std::max({ a.y, b.y, c.y }));
    return rows;
}

// Flat triangle, or semi-transparent with mode 0 when semi is set. The
// pixels it paints join `painted`; those already in it are left alone (the
// second triangle of a quadrilateral blends no pixel of the first again).
void paintFlatTriangle(Canvas& canvas, Point a, Point b, Point c, uint32_t colour, bool semi,
                       std::set<std::pair<int, int>>* painted = nullptr)
{
    std::set<std::pair<int, int>> before = painted ? *painted : std::set<std::pair<int, int>> {};
    for (auto [y, span] : triangleSpans(offset(a), offset(b), offset(c)))
        for (int x = span.first; x < span.second; x++) {
            if (before.count({ x, y }))
                continue;
            canvas.plot(x, y, semi ? blend(canvas.at(x, y), colour, 0) : colour);
            if (painted)
                painted->insert({ x, y });
        }
}

void paintLine(Canvas& canvas, Point a, Point b, uint32_t colour)
{
    for (Point p : walk(offset(a), offset(b)))
        canvas.plot(p.x, p.y, colour);
}

// The whole picture. The gouraud and textured shapes are axis-aligned
// 16 x 16 squares (or their upper-left halves) with 45-degree diagonals and
// gradients that divide exactly, so their values are plain formulas.
Canvas expectedPicture()
{
    Canvas canvas;
    paintFlatTriangle(canvas, { 24, 16 }, { 32, 16 }, { 24, 32 }, cut(0x3FC7FF), false);
    std::set<std::pair<int, int>> quad;
    paintFlatTriangle(canvas, { 64, 16 }, { 76, 16 }, { 64, 22 }, cut(0x0080F8), true, &quad);
    paintFlatTriangle(canvas, { 76, 16 }, { 64, 22 }, { 76, 22 }, cut(0x0080F8), true, &quad);
    for (int k = 0; k < 16; k++)
        for (int x = 0; x < 16; x++) {
            uint32_t shade = static_cast<uint32_t>(8 * x) << 16 | static_cast<uint32_t>(8 * k) << 8;
            if (x + k < 16)
                canvas.plot(120 + x, 24 + k, shade | 64);
            canvas.plot(152 + x, 24 + k, shade | 32);
            int quadTexel = textureIndex(x, k);
            if (quadTexel != 0)
                canvas.plot(184 + x, 24 + k, modulate(toSurface(clutEntry(quadTexel)), 0x80));
            int spriteTexel = textureIndex(2 + x, 1 + k);
            if (spriteTexel != 0)
                canvas.plot(216 + x, 24 + k, modulate(toSurface(clutEntry(spriteTexel)), 0x40));
        }
    for (int y = 48; y < 56; y++)
        for (int x = 312; x < 328; x++)
            canvas.plot(x, y, cut(0x00FF00));
    paintLine(canvas, { -12, 48 }, { 0, 52 }, cut(0x0000FF));
    const Point poly[] = { { 40, 64 }, { 50, 64 }, { 50, 70 }, { 60, 70 } };
    for (int i = 0; i + 1 < 4; i++)
        paintLine(canvas, poly[i], poly[i + 1], cut(0xFF0000));
    for (int i = 0; i <= 16; i++)
        canvas.plot(96 + i, 72, static_cast<uint32_t>(8 * i) << 16 | static_cast<uint32_t>(128 - 8 * i));
    canvas.plot(136, 72, blend(BACKGROUND, cut(0x204080), 1));
    for (int y = 68; y < 84; y++)
        for (int x = 156; x < 172; x++)
            canvas.plot(x, y, cut(0xF8F8F8));
    return canvas;
}

struct LogEntry {
    std::string source;
    std::string message;
};

// The entries of a log file: "[source]" headers, then "  NNNN: message".
std::vector<LogEntry> logEntries(const std::string& text)
{
    std::vector<LogEntry> entries;
    std::string source;
    static const std::regex header(R"(^\[(src/[^\]]+)\]$)");
    static const std::regex entry(R"(^  \d{4}: (.*)$)");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        std::smatch match;
        if (std::regex_match(line, match, header))
            source = match[1];
        else if (std::regex_match(line, match, entry))
            entries.push_back({ source, match[1] });
        start = end + 1;
    }
    return entries;
}

class GpuGuest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root = new RunRoot;
        result = root->run("--headless " + (fs::path(RUN_ROOT) / "guest" / "gpu_draw.exe").string());
        argb = root->read("sys/log/ps1/data/gpu-vram-argb.dat");
        sbgr = root->read("sys/log/ps1/data/gpu-vram-sbgr.dat");
        gpuLog = logEntries(root->read("sys/log/ps1/gpu-api.log"));
        dmaLog = logEntries(root->read("sys/log/ps1/dma-api.log"));
    }
    static void TearDownTestSuite()
    {
        delete root;
        root = nullptr;
    }

    void SetUp() override
    {
        ASSERT_EQ(result.status, 0) << result.err;
        ASSERT_EQ(result.err.find("runtime error"), std::string::npos) << result.err;
        ASSERT_EQ(argb.size(), DUMP_HEADER + 1024u * 512u * 3u + 1u);
        ASSERT_EQ(sbgr.size(), argb.size());
    }

    static uint32_t pixel(const std::string& dump, int x, int y)
    {
        size_t at = DUMP_HEADER + (static_cast<size_t>(511 - y) * 1024 + static_cast<size_t>(x)) * 3;
        auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(dump[at + k])); };
        return byte(2) << 16 | byte(1) << 8 | byte(0);
    }

    // Compares a rectangle of the surface dump with the expected picture.
    static void expectArea(const char* what, int left, int top, int right, int bottom)
    {
        static const Canvas canvas = expectedPicture();
        int wrong = 0;
        for (int y = top; y <= bottom; y++)
            for (int x = left; x <= right; x++) {
                uint32_t got = pixel(argb, x, y), want = canvas.at(x, y);
                if (got != want && ++wrong <= 8)
                    ADD_FAILURE() << what << " at (" << x << ", " << y << "): " << std::hex << got << " instead of "
                                  << want;
            }
        EXPECT_EQ(wrong, 0) << what;
    }

    // Every entry as "source: message", in order.
    static std::vector<std::string> messages(const std::vector<LogEntry>& entries)
    {
        std::vector<std::string> out;
        for (const LogEntry& e : entries)
            out.push_back(e.source + ": " + e.message);
        return out;
    }

    static RunRoot* root;
    static RunRoot::Result result;
    static std::string argb, sbgr;
    static std::vector<LogEntry> gpuLog, dmaLog;
};

RunRoot* GpuGuest::root = nullptr;
RunRoot::Result GpuGuest::result;
std::string GpuGuest::argb, GpuGuest::sbgr;
std::vector<LogEntry> GpuGuest::gpuLog, GpuGuest::dmaLog;

TEST_F(GpuGuest, FlatPolygonsCoverTheirSpansWithoutRightEndsAndBottomRow)
{
    expectArea("flat triangle", 36, 20, 52, 44);
    expectArea("semi-transparent flat quad", 76, 20, 96, 34);

    // Worked by hand: the steep edge (48, 24)-(40, 40) leaves row 38 one
    // pixel and row 39 none; the quad's flat diagonal makes the two halves
    // share one pixel per row, which the first half blends and the second
    // leaves alone.
    uint32_t triangle = cut(0x3FC7FF);
    EXPECT_EQ(triangle, 0xF8C038u);
    EXPECT_EQ(pixel(argb, 40, 24), triangle);
    EXPECT_EQ(pixel(argb, 47, 24), triangle);
    EXPECT_EQ(pixel(argb, 48, 24), BACKGROUND);
    EXPECT_EQ(pixel(argb, 40, 38), triangle);
    EXPECT_EQ(pixel(argb, 41, 38), BACKGROUND);
    EXPECT_EQ(pixel(argb, 40, 39), BACKGROUND);
    EXPECT_EQ(pixel(argb, 80, 24), 0x845018u);
    EXPECT_EQ(pixel(argb, 90, 25), 0x845018u);
    EXPECT_EQ(pixel(argb, 91, 25), 0x845018u);
    EXPECT_EQ(pixel(argb, 82, 29), 0x845018u);
    EXPECT_EQ(pixel(argb, 91, 29), 0x845018u);
    EXPECT_EQ(pixel(argb, 92, 25), BACKGROUND);
    EXPECT_EQ(pixel(argb, 80, 30), BACKGROUND);
}

TEST_F(GpuGuest, GouraudPolygonsInterpolateEightBitColours)
{
    expectArea("gouraud triangle", 116, 20, 140, 44);
    expectArea("gouraud quad", 148, 20, 172, 44);
    EXPECT_EQ(pixel(argb, 120, 24), 0x000040u);
    EXPECT_EQ(pixel(argb, 135, 24), 0x780040u);
    EXPECT_EQ(pixel(argb, 136, 24), BACKGROUND);
    EXPECT_EQ(pixel(argb, 120, 39), 0x007840u);
    EXPECT_EQ(pixel(argb, 167, 39), 0x787820u);
    EXPECT_EQ(pixel(argb, 168, 30), BACKGROUND);
    EXPECT_EQ(pixel(argb, 160, 40), BACKGROUND);
}

TEST_F(GpuGuest, TexturedQuadAndSpriteDrawClutTexels)
{
    expectArea("textured quad", 180, 20, 204, 44);
    expectArea("sprite", 212, 20, 236, 44);
    // Texel index 0 is the all-zero CLUT entry: those pixels keep the background.
    EXPECT_EQ(pixel(argb, 184, 24), BACKGROUND);
    EXPECT_EQ(pixel(argb, 185, 39), BACKGROUND);
    EXPECT_EQ(pixel(argb, 185, 24), toSurface(clutEntry(1)));
    EXPECT_EQ(pixel(argb, 184 + 15, 24 + 15), toSurface(clutEntry(14)));
    // The sprite starts at texel (2, 1) and halves every component (0x40 / 0x80).
    EXPECT_EQ(pixel(argb, 216, 24), toSurface(clutEntry(3)) >> 1 & 0x7F7F7F);
    EXPECT_EQ(pixel(argb, 216 + 13, 24), BACKGROUND);
    // Its last columns and row read texels 16 and 17 and row 16, past the
    // upload: zero VRAM, CLUT entry 0, nothing drawn.
    EXPECT_EQ(pixel(argb, 216 + 13, 25), toSurface(clutEntry(1)) >> 1 & 0x7F7F7F);
    EXPECT_EQ(pixel(argb, 216 + 14, 25), BACKGROUND);
    EXPECT_EQ(pixel(argb, 216 + 3, 39), BACKGROUND);
    EXPECT_EQ(pixel(argb, 232, 24), BACKGROUND);
    EXPECT_EQ(pixel(argb, 216, 40), BACKGROUND);
}

TEST_F(GpuGuest, RectanglesLinesAndDotAreClippedToTheDrawingArea)
{
    expectArea("rectangle over the right edge", 306, 44, 334, 60);
    expectArea("line over the left edge", 0, 52, 22, 64);
    expectArea("polyline", 50, 68, 82, 82);
    expectArea("gouraud line and dot", 92, 68, 140, 76);
    expectArea("16 x 16 rectangle", 150, 64, 176, 88);
    EXPECT_EQ(pixel(argb, 319, 48), 0x00F800u);
    EXPECT_EQ(pixel(argb, 320, 48), BACKGROUND);
    EXPECT_EQ(pixel(argb, 7, 57), BACKGROUND);
    EXPECT_EQ(pixel(argb, 8, 57), 0xF80000u);
    EXPECT_EQ(pixel(argb, 16, 60), 0xF80000u);
    EXPECT_EQ(pixel(argb, 76, 78), 0x0000F8u);
    EXPECT_EQ(pixel(argb, 96, 72), 0x000080u);
    EXPECT_EQ(pixel(argb, 112, 72), 0x800000u);
    // The dot adds (mode 1, from the textured quad's page) rather than averaging.
    EXPECT_EQ(pixel(argb, 136, 72), 0x906050u);
}

TEST_F(GpuGuest, NothingElseIsDrawn)
{
    expectArea("drawing region", 0, 0, 400, 270);
}

TEST_F(GpuGuest, UploadsReachBothVramFormsAndDrawingOnlyTheSurface)
{
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(pixel(argb, i, 480), toSurface(clutEntry(i))) << "CLUT entry " << i;
        EXPECT_EQ(pixel(sbgr, i, 480), toSurface(clutEntry(i))) << "CLUT entry " << i;
    }
    for (int v = 0; v < 16; v++)
        for (int column = 0; column < 4; column++) {
            EXPECT_EQ(pixel(argb, 640 + column, v), toSurface(textureHalfword(column, v)));
            EXPECT_EQ(pixel(sbgr, 640 + column, v), toSurface(textureHalfword(column, v)));
        }
    EXPECT_EQ(pixel(argb, 644, 0), STARTUP);
    EXPECT_EQ(pixel(sbgr, 40, 24), 0u) << "drawing must not reach the 16-bit VRAM";
    EXPECT_EQ(pixel(sbgr, 200, 30), 0u);
}

TEST_F(GpuGuest, DmaLogShowsTheThreeTransfers)
{
    const std::vector<std::string> patterns = {
        "dma-control      : 08000800",
        "dma-interrupt    : 00C40000",
        "gpu-base-addr    : 8001[0-9A-F]{4}",
        "gpu-blck-ctrl    : 00020010",
        "gpu-chan-ctrl    : 01000201",
        "#dma-int",
        "gpu-chan-ctrl    = 00000201",
        "dma-interrupt    = 84C40000",
        "dma-interrupt    : 84C40000",
        "otc-base-addr    : (8001[0-9A-F]{4})",
        "otc-blck-ctrl    : 00000010",
        "otc-chan-ctrl    : 11000002",
        "#dma-int",
        "otc-chan-ctrl    = 00000002",
        "dma-interrupt    = C0C40000",
        "dma-interrupt    : C0C40000",
        "gpu-base-addr    : (8001[0-9A-F]{4})",
        "gpu-blck-ctrl    : 00000000",
        "gpu-chan-ctrl    : 01000401",
        "#dma-int",
        "gpu-chan-ctrl    = 00000401",
        "dma-interrupt    = 84C40000",
    };
    ASSERT_EQ(dmaLog.size(), patterns.size());
    std::vector<std::string> bases;
    for (size_t i = 0; i < patterns.size(); i++) {
        EXPECT_EQ(dmaLog[i].source, "src/dma/api");
        std::smatch match;
        EXPECT_TRUE(std::regex_match(dmaLog[i].message, match, std::regex(patterns[i])))
            << "entry " << i << ": " << dmaLog[i].message;
        if (match.size() > 1)
            bases.push_back(match[1]);
    }
    ASSERT_EQ(bases.size(), 2u);
    EXPECT_EQ(bases[0], bases[1]) << "the list starts at the table's last entry, where the clear started";
}

TEST_F(GpuGuest, GpuLogListsEveryPacketInListOrder)
{
    std::string table;
    for (const LogEntry& e : dmaLog)
        if (e.message.rfind("otc-base-addr    : ", 0) == 0)
            table = e.message.substr(19);
    ASSERT_EQ(table.size(), 8u);
    // The channels reach RAM through the low 24 bits of their base.
    table.replace(0, 2, "00");

    const std::string api = "src/gpu/api: ", packet = "src/gpu/packet: ", sprite = "src/gpu/sprite: ";
    const std::vector<std::string> expected = {
        // The boot ROM's clearing of video memory.
        packet + "cmndRect",
        packet + "- (000000)(  0,   0)(512, 256)",
        packet + "cmndRect",
        packet + "- (000000)(512,   0)(512, 256)",
        packet + "cmndRect",
        packet + "- (000000)(  0, 256)(512, 256)",
        packet + "cmndRect",
        packet + "- (000000)(512, 256)(512, 256)",
        packet + "dataSendImage(0, 480)(16, 1)",
        api + "#GPU2VRAM(0, 480)-(16, 481)",
        packet + "dataSendImage(640, 0)(4, 16)",
        api + "#GPU2VRAM(640, 0)-(644, 16)",
        api + "dmaReverseClear(" + table + ", 00000010)",
        api + "dmaLinkedList(" + table + ")",
        packet + "drawSetMode(00A)",
        packet + "> TX:0640 TY:000 TC:04",
        packet + "drawTL(004, 008)",
        packet + "drawBR(239, 319)",
        packet + "drawXY(016, 008)",
        packet + "cmndRect",
        packet + "- (302010)(  0,   0)(384, 256)",
        packet + "primPoly3F",
        packet + "- (3FC7FF)( 24,  16)",
        packet + "- (3FC7FF)( 32,  16)",
        packet + "- (3FC7FF)( 24,  32)",
        packet + "primPoly4F",
        packet + "- (0080F8)( 64,  16)",
        packet + "- (0080F8)( 76,  16)",
        packet + "- (0080F8)( 64,  22)",
        packet + "- (0080F8)( 76,  22)",
        packet + "primPoly3G",
        packet + "- (400000)(104,  16)",
        packet + "- (400080)(120,  16)",
        packet + "- (408000)(104,  32)",
        packet + "primPoly4G",
        packet + "- (200000)(136,  16)",
        packet + "- (200080)(152,  16)",
        packet + "- (208000)(136,  32)",
        packet + "- (208080)(152,  32)",
        packet + "primPoly4FT",
        packet + "- TP04(640,   0) CL(  0, 480)",
        packet + "- (808080)(168,  16)(  0,   0)",
        packet + "- (808080)(184,  16)( 16,   0)",
        packet + "- (808080)(168,  32)(  0,  16)",
        packet + "- (808080)(184,  32)( 16,  16)",
        packet + "updateSetMode(02A)",
        packet + "> TX:0640 TY:000 TC:04",
        sprite + "primSprite16x16:0",
        sprite + "- id:7C404040",
        sprite + "- xy:200, 16",
        sprite + "- uv:2, 1",
        packet + "primRect",
        packet + "- (00FF00)(296,  40)( 16,   8)",
        packet + "primLineF",
        packet + "- (0000FF)(-12,  48)",
        packet + "- (0000FF)(  0,  52)",
        packet + "primLinePF",
        packet + "- (FF0000)( 40,  64)",
        packet + "- (FF0000)( 50,  64)",
        packet + "- (FF0000)( 50,  70)",
        packet + "- (FF0000)( 60,  70)",
        packet + "primLineG",
        packet + "- (800000)( 80,  64)",
        packet + "- (000080)( 96,  64)",
        packet + "primDotF",
        packet + "- (204080)(120,  64)",
        packet + "primRect16x16",
        packet + "- (F8F8F8)(140,  60)",
    };
    // Field lines of the display may fall between the program's steps.
    std::vector<LogEntry> drawing;
    std::copy_if(gpuLog.begin(), gpuLog.end(), std::back_inserter(drawing), [](const LogEntry& e) {
        return e.message.rfind("#disp", 0) != 0 && e.message.rfind("#vsync", 0) != 0;
    });
    EXPECT_EQ(messages(drawing), expected);
}

}  // namespace
