// The kernel's printf, puts and putchar, built for the host: their output,
// captured from kernelPutchar, against the host's snprintf for the same calls,
// and the cut-offs that keep a bad format or string from running away.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "../guest/rom/klib.h"

namespace {

// Every byte the library sends lands here and nothing empties it on its own. Code that compares it
// must clear it first, or it reads the output of an earlier call as well.
std::string captured;

}  // namespace

// Stands outside the unnamed namespace because the library calls it by name across translation
// units. The cast keeps the low byte, so values above 127 are stored as raw bytes.
void kernelPutchar(int c) { captured.push_back(static_cast<char>(c)); }

namespace {

struct Output {
    std::string text;
    int result;
};

template <typename... Args>
Output klibPrintf(const char* format, Args... args)
{
    // Clearing first makes the text belong to this one call, even after a failed expectation or a
    // direct k_puts.
    captured.clear();
    int result = k_printf(format, args...);
    return { captured, result };
}

// The formats are built at run time, which is what lets one call serve them all.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename... Args>
Output hostPrintf(const char* format, Args... args)
{
    // snprintf returns the length it wanted to write even when it cuts, so the buffer has to
    // exceed the longest output compared here. The widths, precisions and strings used stay far
    // below 8192 bytes.
    std::vector<char> buffer(8192);
    int result = snprintf(buffer.data(), buffer.size(), format, args...);
    return { std::string(buffer.data()), result };
}
#pragma GCC diagnostic pop

template <typename... Args>
void expectLikeHost(const std::string& format, Args... args)
{
    // The same arguments go to both functions by value, so both see the same promoted types. Text
    // and return value are compared apart, since either can be wrong alone.
    Output ours = klibPrintf(format.c_str(), args...);
    Output host = hostPrintf(format.c_str(), args...);
    EXPECT_EQ(ours.text, host.text) << "format \"" << format << "\"";
    EXPECT_EQ(ours.result, host.result) << "format \"" << format << "\"";
}

// Every subset of the five flags, in a fixed order.
std::vector<std::string> flagSets()
{
    // Bit i of the mask selects flags[i]. Mask 5 is binary 00101 and gives "-+"; mask 0 gives the
    // empty set.
    const char flags[] = "-0+ #";
    std::vector<std::string> sets;
    // Five flags make 2 to the power of 5, or 32, subsets.
    for (int mask = 0; mask < 32; mask++) {
        std::string set;
        for (int bit = 0; bit < 5; bit++)
            if (mask & (1 << bit))
                set += flags[bit];
        sets.push_back(set);
    }
    return sets;
}

TEST(KlibPrintf, IntegerConversionsWithEveryFlagWidthAndPrecision)
{
    const std::vector<std::string> widths = { "", "1", "6", "14" };
    const std::vector<std::string> precisions = { "", ".", ".0", ".1", ".4", ".12" };
    const std::vector<int> values = { 0, 1, -1, 7, 42, -42, 255, 4096, INT_MAX, INT_MIN, 0x7E57, -100000 };
    // The loops make 32 * 4 * 6 * 6 * 12 = 55296 comparisons, of formats such as "[%-06.4d]". The
    // brackets make padding on either side visible in a failure message. The conversions sit in a
    // std::string because a range loop over the bare literal would also visit its terminating
    // zero.
    for (const std::string& flags : flagSets())
        for (const std::string& width : widths)
            for (const std::string& precision : precisions)
                for (char conversion : std::string("diuxXo"))
                    for (int value : values)
                        expectLikeHost("[%" + flags + width + precision + conversion + "]", value);
}

TEST(KlibPrintf, SizePrefixesTruncateOrWidenTheArgument)
{
    const std::vector<long> values = { 0, 1, -1, 127, 128, -129, 32767, 32768, 70000, -70000, INT_MAX, INT_MIN };
    for (const char* size : { "h", "hh", "l" })
        for (char conversion : std::string("diuxXo"))
            for (long value : values) {
                // For "hh" and 'd' the format is "%+#8hhd". The value 128 narrows to a signed char
                // of -128 and prints as "-128" behind four blanks.
                std::string format = std::string("%+#8") + size + conversion;
                // The argument's type must match what the conversion reads from the variable
                // arguments: a long for "l", an int for "h" and "hh". Every value in the list fits
                // an int, so the cast loses nothing.
                if (size[0] == 'l')
                    expectLikeHost(format, value);
                else
                    expectLikeHost(format, static_cast<int>(value));
            }
}

TEST(KlibPrintf, CharactersStringsAndPercent)
{
    // A precision cuts a string but never pads it: ".2" turns "hello" into "he", while ".10"
    // leaves it whole.
    const std::vector<std::string> widths = { "", "-", "1", "5", "-5", ".0", ".2", "8.3", "-8.3", ".10" };
    for (const std::string& width : widths) {
        expectLikeHost("<%" + width + "s>", "hello");
        expectLikeHost("<%" + width + "s>", "");
        expectLikeHost("<%" + width + "c>", 'x');
    }
    expectLikeHost("100%% sure, %c%c%c", 'a', 'b', 'c');
    expectLikeHost("%s=%d, %s=%x!\n", "x", 12, "y", 255u);
    expectLikeHost("plain text without conversions");
    expectLikeHost("");
}

TEST(KlibPrintf, StarTakesWidthAndPrecisionFromArguments)
{
    // A negative width from an argument means left alignment in the absolute width, and a negative
    // precision counts as none given.
    for (int width : { 0, 3, 9, -9 })
        for (int precision : { -1, 0, 2, 6 }) {
            // Width 9 and precision 6 turn -123 into "  -000123": six digits, the sign, then two
            // blanks to fill the field.
            expectLikeHost("[%*.*d]", width, precision, -123);
            expectLikeHost("[%0*x]", width, 0xBEEFu);
            expectLikeHost("[%*.*s]", width, precision, "abcdef");
        }
}

TEST(KlibPrintf, PointersPrintAsPrefixedHexadecimal)
{
    int object = 0;
    for (const char* format : { "%p", "%20p", "%-20p|" }) {
        expectLikeHost(format, static_cast<void*>(&object));
        // The expected text is whatever the host prints for a null pointer, which on glibc is
        // "(nil)" and not a hexadecimal number.
        expectLikeHost(format, static_cast<void*>(nullptr));
    }
}

TEST(KlibPrintf, BadInputsAreCutOrPrintedAsWritten)
{
    struct Case {
        const char* format;
        const char* expected;
    };
    const char* none = nullptr;
    const Case cases[] = {
        { "a%", "a%" },          // format ends inside a conversion
        { "a%-08", "a%-08" },
        { "%y|%5q", "%y|%5q" },  // unknown conversions
    };
    for (const Case& c : cases) {
        // No arguments are passed, so these formats must print without depending on one.
        Output out = klibPrintf(c.format);
        EXPECT_EQ(out.text, c.expected) << c.format;
        EXPECT_EQ(out.result, static_cast<int>(out.text.size()));
    }
    // "(null)" has six characters, so the width of 8 puts two blanks before it.
    EXPECT_EQ(klibPrintf("[%s|%8s]", none, none).text, "[(null)|  (null)]");
    // The output is the field and nothing else, so its size shows directly that the width, and
    // below it the precision, was cut to the limit.
    EXPECT_EQ(klibPrintf("%9999999d", 5).text.size(), static_cast<size_t>(KLIB_FIELD_LIMIT));
    EXPECT_EQ(klibPrintf("%.9999999d", 5).text.size(), static_cast<size_t>(KLIB_FIELD_LIMIT));
    Output nullFormat = klibPrintf(none);
    EXPECT_EQ(nullFormat.result, -1);
    EXPECT_EQ(nullFormat.text, "");
}

// Vectors sized exactly, so that a read past their end is caught by the
// sanitizer build and shows in the output length elsewhere.
TEST(KlibPrintf, UnterminatedFormatAndStringsAreCutAtTheLimit)
{
    // There is no zero byte in the vector. The 100 characters beyond the limit would lengthen the
    // output if the cut came late.
    std::vector<char> format(KLIB_TEXT_LIMIT + 100, 'f');
    Output out = klibPrintf(format.data());
    EXPECT_EQ(out.text, std::string(KLIB_TEXT_LIMIT, 'f'));
    EXPECT_EQ(out.result, KLIB_TEXT_LIMIT);

    std::vector<char> text(KLIB_TEXT_LIMIT + 100, 's');
    EXPECT_EQ(klibPrintf("%s", text.data()).text, std::string(KLIB_TEXT_LIMIT, 's'));
    // Three bytes without a terminator: the precision has to bound the reading, not just the
    // printing.
    std::vector<char> shortText(3, 't');
    EXPECT_EQ(klibPrintf("%.3s|", shortText.data()).text, "ttt|");

    captured.clear();
    // The result counts the line feed, which is still sent after a cut string.
    EXPECT_EQ(k_puts(text.data()), KLIB_TEXT_LIMIT + 1);
    EXPECT_EQ(captured, std::string(KLIB_TEXT_LIMIT, 's') + "\n");
}

TEST(KlibPrintf, PutsAppendsALineFeedAndPutcharSendsOneByte)
{
    captured.clear();
    EXPECT_EQ(k_puts("line"), 5);
    EXPECT_EQ(k_puts(""), 1);
    // A null string prints as "(null)", six characters and the line feed.
    EXPECT_EQ(k_puts(nullptr), 7);
    EXPECT_EQ(k_putchar('A'), 'A');
    // The byte sent comes back as an unsigned value: 0x1C2 keeps its low byte and returns 0xC2,
    // not a negative number.
    EXPECT_EQ(k_putchar(0x1C2), 0xC2);
    EXPECT_EQ(captured, "line\n\n(null)\nA\xC2");
}

}  // namespace
