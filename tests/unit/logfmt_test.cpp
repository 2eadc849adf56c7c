// The hot log lines' formatter against snprintf: every conversion it serves,
// over values at the edges of their fields, and its entries against those of
// logPrint.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "gen/logfmt.h"
#include "support/temp_root.h"

namespace {

// Built from the length field, so the comparison covers exactly the bytes counted and does not
// lean on a terminator.
std::string text(const LogText& t) { return std::string(t.text, t.length); }

// The expected side of each comparison. snprintf cuts at 255 characters plus the terminator, so a
// format tested through here has to stay shorter than that.
template <typename... Values>
std::string printed(const char* format, Values... values)
{
    char out[256];
    snprintf(out, sizeof out, format, values...);
    return out;
}

// Values sit on both sides of each width from 1 to 4, where the sign takes a column too: 999 fills
// three columns, -100 needs four. INT_MIN has no positive counterpart in 32 bits, so a formatter
// that simply negates would fail on it.
constexpr int32_t SIGNED[] = { 0, 1, 7, -1, -9, 10, 99, -99, 100, 999, -100, 1000, 1023, 32767, -32768, 123456, INT_MIN, INT_MAX };
// 0xFFFFFF just fills six digits and 0x1000000 needs seven, so the six-digit field is also tested
// with a value that must widen it rather than lose its top digit.
constexpr uint32_t UNSIGNED[] = { 0, 1, 9, 0xA, 0xF, 0x10, 0xFF, 0x808080, 0xFFFFFF, 0x1000000, 0x12345678, 0xDEADBEEF, 0xFFFFFFFF };

TEST(LogText, DecimalsAsPrintfPadsThem)
{
    for (int32_t value : SIGNED) {
        for (int width : { 1, 2, 3, 4 }) {
            // Calls append to the object, so each conversion needs a fresh one.
            LogText spaced, zeros;
            std::string spec = "%" + std::to_string(width) + "d", zeroSpec = "%0" + std::to_string(width) + "d";
            EXPECT_EQ(text(spaced.dec(value, width)), printed(spec.c_str(), value)) << spec << " " << value;
            // Zeros go between the sign and the digits: -9 at width 3 is "-09" here, but " -9"
            // from dec.
            EXPECT_EQ(text(zeros.decZero(value, width)), printed(zeroSpec.c_str(), value)) << zeroSpec << " " << value;
        }
        LogText plain;
        EXPECT_EQ(text(plain.dec(value)), printed("%d", value));
    }
}

TEST(LogText, HexadecimalsAsPrintfPadsThem)
{
    for (uint32_t value : UNSIGNED) {
        LogText six, eight, plain;
        EXPECT_EQ(text(six.hex(value, 6)), printed("%06X", value));
        EXPECT_EQ(text(eight.hex(value, 8)), printed("%08X", value));
        EXPECT_EQ(text(plain.hex(value)), printed("%X", value));
    }
}

TEST(LogText, LeftAlignedTextAsPrintfPadsIt)
{
    // Covers an empty string, a short one, exact fits for both widths ("RTV0TR" is 6 long, the
    // padded "dma-interrupt" 16) and longer ones, which must come out whole because a printf width
    // is a minimum.
    for (const char* s : { "", "LL", "RTV0TR", "gpu-chan-ctrl", "dma-interrupt   ", "a label longer than sixteen" }) {
        LogText six, sixteen;
        EXPECT_EQ(text(six.left(s, 6)), printed("%-6s", s)) << s;
        EXPECT_EQ(text(sixteen.left(s, 16)), printed("%-16s", s)) << s;
    }
}

// Whole lines of the forms served, pieced as their call sites piece them.
TEST(LogText, TheServedFormsMatchTheirFormats)
{
    for (int32_t x : { 0, 5, -5, 319, -1024, 32767, -32768 })
        for (int32_t y : { 0, 12, -480, 511 }) {
            LogText vertex;
            vertex.put("- (").hex(0x80FF01, 6).put(")(").dec(x, 3).put(", ").dec(y, 3).put(")");
            EXPECT_EQ(text(vertex), printed("- (%06X)(%3d, %3d)", 0x80FF01, x, y));
            // Continues the same object, so the text checked above must still stand in front of
            // the new part.
            vertex.put("(").dec(255, 3).put(", ").dec(y & 0xFF, 3).put(")");
            // The mask brings y into 0 to 255, as -480 & 0xFF is 32.
            EXPECT_EQ(text(vertex), printed("- (%06X)(%3d, %3d)(%3d, %3d)", 0x80FF01, x, y, 255, y & 0xFF));
            LogText xy;
            xy.put("- xy:").dec(x).put(", ").dec(y);
            EXPECT_EQ(text(xy), printed("- xy:%d, %d", x, y));
        }
    LogText page;
    page.put("> TX:").decZero(960, 4).put(" TY:").decZero(256, 3).put(" TC:").decZero(4, 2);
    EXPECT_EQ(text(page), printed("> TX:%04d TY:%03d TC:%02d", 960, 256, 4));
    LogText gte;
    const char* rtps = "[RTPS        ]:%08X";
    // Taking 4 off the length drops the "%08X" at the end of the format, so just its literal head
    // is copied and hex supplies the digits.
    gte.put(rtps, strlen(rtps) - 4).hex(0x0180001, 8);
    EXPECT_EQ(text(gte), printed(rtps, 0x0180001));
    LogText mvmva;
    mvmva.put("[MVMVA:").left("LL", 6).put("]:").hex(0x4A6012, 8);
    EXPECT_EQ(text(mvmva), printed("[MVMVA:%-6s]:%08X", "LL", 0x4A6012));
    LogText dma;
    dma.left("gpu-chan-ctrl", 16).put(" : ").hex(0x01000401, 8);
    EXPECT_EQ(text(dma), printed("%-16s : %08X", "gpu-chan-ctrl", 0x01000401));
}

TEST(LogText, LongTextIsCutAtTheBufferEnd)
{
    LogText t;
    std::string long1(LOG_TEXT_SIZE + 40, 'x');
    // The first put already overfills the buffer, so the two numbers after it must add nothing and
    // must not move the length.
    t.put(long1.c_str()).hex(0xABCDEF, 8).dec(-12345, 9);
    EXPECT_EQ(t.length, LOG_TEXT_SIZE);
    EXPECT_EQ(text(t), long1.substr(0, LOG_TEXT_SIZE));
}

// A text entry is the entry logPrint writes for "%s": the same head, the
// same source headers, the same line numbers of every width.
TEST(LogText, EntriesMatchThoseOfLogPrint)
{
    TempRoot root;
    const char* messages[] = { "primPoly4G", "", "- (000000)(  0,   0)" };
    auto fill = [&](LogChannel& channel, bool asText) {
        int lines[] = { 7, 12, 1234, 99999 };
        // The source repeats, changes and then returns, so an entry is written both after one of
        // its own source and after one of another.
        const char* sources[] = { "src/gpu/packet", "src/gpu/packet", "src/gte/api", "src/gpu/packet" };
        for (int i = 0; i < 4; i++)
            for (const char* message : messages) {
                if (asText)
                    logPrintText(channel, sources[i], lines[i], message, strlen(message));
                else
                    logPrint(channel, sources[i], lines[i], "%s", message);
            }
    };
    {
        // The inner block ends the lifetime of both channels before their files are read back.
        LogChannel printedChannel, textChannel;
        ASSERT_EQ(logOpen(printedChannel, "printed.log"), 0);
        ASSERT_EQ(logOpen(textChannel, "text.log"), 0);
        fill(printedChannel, false);
        fill(textChannel, true);
    }
    std::string a = withoutTimeStamps(root.read("log/printed.log"));
    std::string b = withoutTimeStamps(root.read("log/text.log"));
    // Makes sure real entries were written, as two logs lacking them could still compare equal.
    EXPECT_NE(a.find("  99999: primPoly4G"), std::string::npos);
    // Comparison starts at the first line break, leaving out each file's first line. A file
    // without a line break makes substr throw, which fails the test.
    EXPECT_EQ(b.substr(b.find('\n')), a.substr(a.find('\n')));
}

} // namespace
