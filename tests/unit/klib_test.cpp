// The kernel's string, memory, number, sorting, random and heap services,
// built for the host: against the host's C library where it defines the
// result, and against bad input (null pointers, wild lengths, bad frees).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../guest/rom/klib.h"

namespace {

// The standard defines only the sign of a comparison's result, so results are reduced to -1, 0 or
// 1 before two libraries are compared.
int sign(int value) { return (value > 0) - (value < 0); }

// Offset of a result pointer into its string, -1 for null.
ptrdiff_t offset(const void* result, const void* base)
{
    // Offsets make results comparable between two different buffers, and -1 cannot be the offset
    // of a real match.
    return result ? static_cast<const char*>(result) - static_cast<const char*>(base) : -1;
}

// Chosen for the edges of comparing: the empty string, a string that is a prefix of another ("ab"
// and "abc"), a difference in the last character or only in case, and bytes from 0x80 up, which
// must compare as unsigned.
const std::vector<std::string> samples = { "", "a", "abc", "abd", "ab", "hello world", "HeLLo", "\x80\xff", "a\x80", "zzz" };

TEST(KlibStrings, CompareLikeTheHost)
{
    for (const std::string& a : samples)
        for (const std::string& b : samples) {
            SCOPED_TRACE(a + " vs " + b);
            EXPECT_EQ(sign(k_strcmp(a.c_str(), b.c_str())), sign(strcmp(a.c_str(), b.c_str())));
            // Length 0 makes any two strings equal. Length 100 runs past every sample, so the
            // comparison has to stop at the terminator.
            for (size_t n : { 0, 1, 2, 3, 100 })
                EXPECT_EQ(sign(k_strncmp(a.c_str(), b.c_str(), n)), sign(strncmp(a.c_str(), b.c_str(), n)));
            // The shorter length plus its terminator stays inside both strings. For "a" and "abc"
            // n is 2, which compares the terminator with 'b' and so still finds a difference.
            size_t n = std::min(a.size(), b.size()) + 1;
            EXPECT_EQ(sign(k_memcmp(a.c_str(), b.c_str(), n)), sign(memcmp(a.c_str(), b.c_str(), n)));
            // bcmp promises only zero or nonzero, so just equality is compared.
            EXPECT_EQ(k_bcmp(a.c_str(), b.c_str(), n) == 0, memcmp(a.c_str(), b.c_str(), n) == 0);
        }
}

TEST(KlibStrings, SearchLikeTheHost)
{
    // The empty needle is the special case: strstr finds it at the start, strpbrk finds nothing,
    // strspn gives 0 and strcspn gives the whole length.
    const std::vector<std::string> needles = { "", "l", "lo", "world", "abc", "x", "o w", "\xff" };
    for (const std::string& s : samples) {
        const char* text = s.c_str();
        EXPECT_EQ(k_strlen(text), strlen(text));
        // Searching for 0 must find the terminator. 0xff must match the byte in "\x80\xff" even
        // where char is signed and that byte reads as -1.
        for (int c : { int('a'), int('l'), int('o'), int('z'), 0, 0xff, int('A') }) {
            SCOPED_TRACE(s + " / " + std::to_string(c));
            EXPECT_EQ(offset(k_strchr(text, c), text), offset(strchr(text, c), text));
            EXPECT_EQ(offset(k_index(text, c), text), offset(strchr(text, c), text));
            EXPECT_EQ(offset(k_strrchr(text, c), text), offset(strrchr(text, c), text));
            EXPECT_EQ(offset(k_rindex(text, c), text), offset(strrchr(text, c), text));
            // One byte more than the length takes in the terminator, so that a search for 0
            // succeeds.
            EXPECT_EQ(offset(k_memchr(text, c, s.size() + 1), text), offset(memchr(text, c, s.size() + 1), text));
            // Half the length checks that the search stops in time: for "abc" only the first byte
            // may be looked at.
            EXPECT_EQ(offset(k_memchr(text, c, s.size() / 2), text), offset(memchr(text, c, s.size() / 2), text));
        }
        for (const std::string& n : needles) {
            SCOPED_TRACE(s + " / " + n);
            EXPECT_EQ(offset(k_strstr(text, n.c_str()), text), offset(strstr(text, n.c_str()), text));
            EXPECT_EQ(offset(k_strpbrk(text, n.c_str()), text), offset(strpbrk(text, n.c_str()), text));
            EXPECT_EQ(k_strspn(text, n.c_str()), strspn(text, n.c_str()));
            EXPECT_EQ(k_strcspn(text, n.c_str()), strcspn(text, n.c_str()));
        }
    }
}

// Copies into a buffer filled with a marker, so that bytes written past the
// standard result show up.
TEST(KlibStrings, CopyAndConcatenateLikeTheHost)
{
    for (const std::string& s : samples)
        for (size_t n : { 0, 1, 3, 5, 20 }) {
            SCOPED_TRACE(s + " / " + std::to_string(n));
            // The longest content is "pre-" and "hello world" twice, 4 + 11 + 11 characters and a
            // terminator, 27 bytes. The rest keeps its marker and shows a write that went too far.
            char ours[40], host[40];
            memset(ours, '#', sizeof ours);
            memset(host, '#', sizeof host);
            // With n 3, "hello world" leaves three characters and no terminator. With n 20, "abc"
            // is followed by 17 zero bytes. Comparing the whole buffer checks both.
            EXPECT_EQ(k_strncpy(ours, s.c_str(), n), ours);
            strncpy(host, s.c_str(), n);
            EXPECT_EQ(0, memcmp(ours, host, sizeof ours));

            // strncpy may have left no terminator, so both buffers start again from a terminated
            // string before anything is appended.
            strcpy(ours, "pre-");
            strcpy(host, "pre-");
            // Unlike strncpy, strncat ends its result even when it cuts: n 3 turns "pre-" and
            // "hello world" into "pre-hel" and a terminator.
            EXPECT_EQ(k_strncat(ours, s.c_str(), n), ours);
            strncat(host, s.c_str(), n);
            EXPECT_EQ(0, memcmp(ours, host, sizeof ours));

            // Appends to what strncat left, so both buffers must have been equal up to here for
            // this step to mean anything.
            EXPECT_EQ(k_strcat(ours, s.c_str()), ours);
            strcat(host, s.c_str());
            EXPECT_EQ(0, memcmp(ours, host, sizeof ours));

            EXPECT_EQ(k_strcpy(ours, s.c_str()), ours);
            strcpy(host, s.c_str());
            EXPECT_EQ(0, memcmp(ours, host, sizeof ours));
        }
}

TEST(KlibStrings, TokensLikeTheHost)
{
    // The cases cover delimiters in a row, at both ends, and nothing but delimiters. An empty
    // delimiter set makes the whole string one token.
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "a,b,,c", "," }, { ",,lead and trail,,", "," }, { "one two\tthree", " \t" },
        { "", "," }, { ",,,", "," }, { "nodelim", "" }, { "x", "xyz" },
    };
    for (const auto& [text, delimiters] : cases) {
        SCOPED_TRACE(text + " / " + delimiters);
        // strtok writes zeros into its input, so each library gets its own writable copy, ended by
        // hand because the range copies no terminator.
        std::vector<char> ours(text.begin(), text.end()), host(text.begin(), text.end());
        ours.push_back(0);
        host.push_back(0);
        char* a = k_strtok(ours.data(), delimiters.c_str());
        char* b = strtok(host.data(), delimiters.c_str());
        // The longest case has three tokens, so ten rounds are plenty, and a tokenizer that never
        // ends cannot hang the test.
        for (int i = 0; i < 10; i++) {
            EXPECT_EQ(offset(a, ours.data()), offset(b, host.data()));
            if (!a || !b)
                break;
            // Null means to go on from the position saved by the last call. The two libraries keep
            // separate positions, so the calls can alternate.
            a = k_strtok(nullptr, delimiters.c_str());
            b = strtok(nullptr, delimiters.c_str());
        }
        // Equal buffers show that the same delimiters were overwritten and no other byte was
        // touched.
        EXPECT_EQ(ours, host);
        // Once the string is used up, further calls must keep giving null.
        EXPECT_EQ(k_strtok(nullptr, delimiters.c_str()), nullptr);
    }
}

TEST(KlibStrings, CaseMappingLikeTheHostForEveryByte)
{
    // -1 is EOF, which toupper and tolower accept beside the unsigned char values 0 to 255.
    for (int c = -1; c < 256; c++) {
        EXPECT_EQ(k_toupper(c), toupper(c)) << c;
        EXPECT_EQ(k_tolower(c), tolower(c)) << c;
    }
}

TEST(KlibMemory, CopyMoveFillLikeTheHost)
{
    std::vector<unsigned char> pattern(64);
    // 37 is odd, so the 64 values are all different modulo 256 and a byte copied to the wrong
    // place cannot go unnoticed.
    for (size_t i = 0; i < pattern.size(); i++)
        pattern[i] = static_cast<unsigned char>(i * 37 + 1);
    struct Move {
        size_t from, to, n;
    };
    // The moves overlap in both directions, by as little as one byte of shift. They also cover
    // source equal to destination, neighbours that touch without overlapping and end at the last
    // byte, and length 0.
    const Move moves[] = { { 0, 10, 30 }, { 10, 0, 30 }, { 5, 6, 50 }, { 6, 5, 50 }, { 3, 3, 20 }, { 0, 32, 32 }, { 1, 2, 0 } };
    for (const Move& m : moves) {
        SCOPED_TRACE(std::to_string(m.from) + "->" + std::to_string(m.to) + " n " + std::to_string(m.n));
        std::vector<unsigned char> ours = pattern, host = pattern;
        // When the destination lies above an overlapping source, a plain forward copy would read
        // bytes it has already overwritten. With { 5, 6, 50 } it would spread a single byte over
        // the whole range.
        EXPECT_EQ(k_memmove(&ours[m.to], &ours[m.from], m.n), &ours[m.to]);
        memmove(&host[m.to], &host[m.from], m.n);
        EXPECT_EQ(ours, host);
        ours = host = pattern;
        // bcopy takes the source first, the reverse of memmove, and must handle overlap too.
        k_bcopy(&ours[m.from], &ours[m.to], m.n);
        memmove(&host[m.to], &host[m.from], m.n);
        EXPECT_EQ(ours, host);
        ours = host = pattern;
        // memcpy is undefined for overlapping ranges, so it runs only when one range ends before
        // the other begins. Here that leaves { 0, 32, 32 } and { 1, 2, 0 }.
        if (m.from + m.n <= m.to || m.to + m.n <= m.from) {
            EXPECT_EQ(k_memcpy(&ours[m.to], &ours[m.from], m.n), &ours[m.to]);
            memcpy(&host[m.to], &host[m.from], m.n);
            EXPECT_EQ(ours, host);
        }
        ours = host = pattern;
        // The fill value is converted to an unsigned char: 0x1A5 writes 0xA5.
        EXPECT_EQ(k_memset(&ours[m.from], 0x1A5, m.n), &ours[m.from]);
        memset(&host[m.from], 0x1A5, m.n);
        EXPECT_EQ(ours, host);
        ours = host = pattern;
        k_bzero(&ours[m.to], m.n);
        memset(&host[m.to], 0, m.n);
        EXPECT_EQ(ours, host);
    }
}

// Null pointers and lengths of 2 GB or more do nothing; the sanitizer build
// catches any byte touched.
TEST(KlibBadInput, NullPointersAndWildLengthsDoNothing)
{
    const size_t wild = static_cast<size_t>(-1);
    // The bit pattern of -5 as a 32-bit length, 0xFFFFFFFB. Through uint32_t it stays near 4 GB on
    // a 64-bit host and is not sign-extended.
    const size_t negativeInt = static_cast<size_t>(static_cast<uint32_t>(-5));
    char buffer[8] = "abc";
    char source[8] = "xyz";
    // The limit itself is among the refused lengths, so a length has to be below it to count.
    for (size_t n : { wild, negativeInt, static_cast<size_t>(KLIB_LENGTH_LIMIT) }) {
        EXPECT_EQ(k_memcpy(buffer, source, n), buffer);
        EXPECT_EQ(k_memmove(buffer, source, n), buffer);
        EXPECT_EQ(k_memset(buffer, 'q', n), buffer);
        k_bcopy(source, buffer, n);
        k_bzero(buffer, n);
        EXPECT_EQ(k_strncpy(buffer, source, n), buffer);
        // A refused comparison reports equality although the buffers differ; a result of 0 alone
        // does not prove equal bytes.
        EXPECT_EQ(k_memcmp(buffer, source, n), 0);
        EXPECT_EQ(k_bcmp(buffer, source, n), 0);
        EXPECT_EQ(k_memchr(buffer, 'z', n), nullptr);
    }
    EXPECT_STREQ(buffer, "abc");

    // The destination is returned as it came in, even when it is null or nothing was copied.
    EXPECT_EQ(k_memcpy(nullptr, source, 4), nullptr);
    EXPECT_EQ(k_memcpy(buffer, nullptr, 4), buffer);
    EXPECT_EQ(k_memmove(nullptr, source, 4), nullptr);
    EXPECT_EQ(k_memset(nullptr, 0, 4), nullptr);
    k_bcopy(nullptr, buffer, 4);
    k_bcopy(source, nullptr, 4);
    k_bzero(nullptr, 4);
    EXPECT_EQ(k_memcmp(nullptr, source, 4), 0);
    EXPECT_EQ(k_bcmp(buffer, nullptr, 4), 0);
    EXPECT_EQ(k_memchr(nullptr, 0, 4), nullptr);
    EXPECT_STREQ(buffer, "abc");

    // A null string reads as "", a null destination is left alone.
    EXPECT_EQ(k_strlen(nullptr), 0u);
    EXPECT_EQ(k_strcmp(nullptr, ""), 0);
    EXPECT_LT(k_strcmp(nullptr, "a"), 0);
    EXPECT_GT(k_strncmp("a", nullptr, 5), 0);
    EXPECT_EQ(k_strcpy(nullptr, "abc"), nullptr);
    EXPECT_EQ(k_strncpy(nullptr, "abc", 3), nullptr);
    EXPECT_EQ(k_strcat(nullptr, "abc"), nullptr);
    EXPECT_EQ(k_strncat(nullptr, "abc", 3), nullptr);
    EXPECT_STREQ(k_strcat(buffer, nullptr), "abc");
    EXPECT_STREQ(k_strncat(buffer, nullptr, 3), "abc");
    EXPECT_EQ(k_strchr(nullptr, 'a'), nullptr);
    // Although a null string reads as "", searching it for 0 gives null, since there is no
    // terminator to point to.
    EXPECT_EQ(k_strrchr(nullptr, 0), nullptr);
    EXPECT_EQ(k_index(nullptr, 'a'), nullptr);
    EXPECT_EQ(k_rindex(nullptr, 'a'), nullptr);
    EXPECT_EQ(k_strpbrk(nullptr, "a"), nullptr);
    EXPECT_EQ(k_strpbrk(buffer, nullptr), nullptr);
    EXPECT_EQ(k_strspn(nullptr, "a"), 0u);
    // Without any stop characters the span runs to the end of "abc".
    EXPECT_EQ(k_strcspn(buffer, nullptr), 3u);
    EXPECT_EQ(k_strstr(nullptr, "a"), nullptr);
    // A null needle counts as the empty string, which is found at the start.
    EXPECT_EQ(k_strstr(buffer, nullptr), buffer);
    // Needs a tokenizer with no string in progress. The token test above leaves it so by running
    // each case until null comes back.
    EXPECT_EQ(k_strtok(nullptr, ","), nullptr);
    // A null source copies the empty string, which wipes the buffer. This has to follow the checks
    // that rely on "abc".
    EXPECT_EQ(k_strcpy(buffer, nullptr), buffer);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(k_strtoul(nullptr, nullptr, 10), 0u);
    EXPECT_EQ(k_atoi(nullptr), 0);
    EXPECT_EQ(k_atol(nullptr), 0);
}

TEST(KlibNumbers, StrtolAndStrtoulEndWhereTheHostEndsWith32BitLimits)
{
    // The list covers blanks and signs, prefixes with and without digits behind them, digits that
    // are valid only in some bases, and values on and just beyond the 32-bit limits.
    const std::vector<std::string> inputs = {
        "0", "42", "-42", "+17", "  \t\n 99z", "0x1F", "0X1f", "-0x10", "0x", "0xg", "017", "08", "0b101",
        "zz", "Zz9", "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295", "4294967296",
        "-4294967295", "-4294967296", "99999999999999", "-", "+", "", "   ", "x12", "1e5", "7fffffff",
        "FFFFFFFF", "100000000", "-80000000", "777", "-1",
    };
    for (const std::string& input : inputs)
        for (int base : { 0, 2, 8, 10, 16, 36 }) {
            SCOPED_TRACE("\"" + input + "\" base " + std::to_string(base));
            const char* s = input.c_str();
            char* hostEnd;
            long long host = strtoll(s, &hostEnd, base);  // exact: every input fits in 63 bits
            // Negating in unsigned arithmetic is defined for every value, where negating the
            // signed number could overflow.
            unsigned long long magnitude = host < 0 ? 0ull - static_cast<unsigned long long>(host) : host;
            // The signed result saturates: 2147483648 becomes INT32_MAX and -2147483649 becomes
            // INT32_MIN.
            int32_t expectedSigned = static_cast<int32_t>(std::clamp<long long>(host, INT32_MIN, INT32_MAX));
            // The range check applies to the digits before the sign. "-42" gives 2 to the power of
            // 32 minus 42, or 4294967254, and "-4294967295" gives 1, but "-4294967296" is out of
            // range and gives 0xFFFFFFFF.
            uint32_t expectedUnsigned = magnitude > 0xFFFFFFFFull ? 0xFFFFFFFFu
                                        : host < 0         ? 0u - static_cast<uint32_t>(magnitude)
                                                           : static_cast<uint32_t>(magnitude);
            char* end = nullptr;
            EXPECT_EQ(k_strtol(s, &end, base), expectedSigned);
            // The end pointer tells how much was read: for "0x" it stands behind the "0", and for
            // input without digits at the very start.
            EXPECT_EQ(end, hostEnd);
            // Reset so that the value left by k_strtol cannot pass for one set by k_strtoul.
            end = nullptr;
            EXPECT_EQ(k_strtoul(s, &end, base), expectedUnsigned);
            EXPECT_EQ(end, hostEnd);
            // atoi and atol read decimal only. Both are held to the same saturated 32-bit result,
            // though the host's long may be wider.
            if (base == 10) {
                EXPECT_EQ(k_atoi(s), expectedSigned);
                EXPECT_EQ(k_atol(s), expectedSigned);
            }
        }
}

TEST(KlibNumbers, EdgeValuesAndBadBases)
{
    EXPECT_EQ(k_strtoul("4294967296", nullptr, 10), 0xFFFFFFFFu);
    EXPECT_EQ(k_strtoul("-1", nullptr, 10), 0xFFFFFFFFu);
    EXPECT_EQ(k_strtol("2147483648", nullptr, 10), INT32_MAX);
    EXPECT_EQ(k_strtol("-2147483649", nullptr, 0), INT32_MIN);
    // The magnitude 0x80000000 exceeds INT32_MAX but is exactly the lowest negative value, so it
    // must pass without being treated as an overflow.
    EXPECT_EQ(k_strtol("-0x80000000", nullptr, 0), INT32_MIN);
    // Valid bases are 0 and 2 to 36, so 1 and 37 are the nearest bad ones. Nothing is read then
    // and the end pointer goes back to the start.
    for (int base : { -1, 1, 37, 100 }) {
        const char* s = "123";
        char* end = nullptr;
        EXPECT_EQ(k_strtol(s, &end, base), 0);
        EXPECT_EQ(end, s);
    }
    EXPECT_EQ(k_abs(-5), 5);
    EXPECT_EQ(k_abs(5), 5);
    // The positive counterpart does not fit in 32 bits. The host's abs is undefined here, which is
    // why the expected value is written out.
    EXPECT_EQ(k_abs(INT32_MIN), INT32_MIN);
    EXPECT_EQ(k_labs(-70000), 70000);
    EXPECT_EQ(k_labs(INT32_MIN), INT32_MIN);
}

TEST(KlibNumbers, TodigitGivesEachCharactersValue)
{
    for (int c = -1; c < 256; c++) {
        // Letters of either case count on from 10, so 'F' is 15 and 'z' is 35. Everything else, -1
        // included, gives the marker value.
        int expected = KLIB_NOT_A_DIGIT;
        if (c >= 0 && isdigit(c))
            expected = c - '0';
        else if (c >= 0 && isalpha(c))
            expected = tolower(c) - 'a' + 10;
        EXPECT_EQ(k_todigit(c), expected) << c;
    }
}

TEST(KlibRand, FollowsTheLinearCongruentialGeneratorFromSeedOne)
{
    // The lambda's copy of the seed is a second generator that runs in step with the library's
    // hidden state.
    auto expectSequence = [](uint32_t seed) {
        for (int i = 0; i < 1000; i++) {
            // Wraps modulo 2 to the power of 32. From seed 1 the state becomes 1103527590, and its
            // bits 16 to 30 give 16838 as the first number.
            seed = seed * 1103515245u + 12345u;
            ASSERT_EQ(k_rand(), static_cast<int>((seed >> 16) & 0x7FFF)) << "call " << i;
        }
    };
    // Holds only while nothing earlier in the process has called k_rand or k_srand, so this check
    // must stay ahead of the seeded ones.
    expectSequence(1);  // no srand yet: the library starts as if seeded with 1
    for (uint32_t seed : { 0u, 1u, 12345u, 0xFFFFFFFFu }) {
        // Seeding replaces the whole state, whatever the thousand calls before left behind.
        k_srand(seed);
        expectSequence(seed);
    }
}

int compareInts(const void* a, const void* b)
{
    int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    // A plain x - y could overflow for values far apart; the two comparisons give -1, 0 or 1 for
    // any pair.
    return (x > y) - (x < y);
}

// Two, six and four bytes fill the 12 without padding, so whole records can be compared with
// memcmp.
struct Record {
    uint16_t key;
    uint8_t bytes[6];
    uint32_t order;
};

// Orders by key, then by original position: a total order, so that any
// correct sort gives the same result.
int compareRecords(const void* a, const void* b)
{
    const Record& x = *static_cast<const Record*>(a);
    const Record& y = *static_cast<const Record*>(b);
    if (x.key != y.key)
        return x.key < y.key ? -1 : 1;
    return (x.order > y.order) - (x.order < y.order);
}

TEST(KlibQsort, SortsLikeTheHost)
{
    // A fixed seed repeats the same data on every run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (size_t count : { 0, 1, 2, 3, 4, 10, 31, 100, 1000 }) {
        SCOPED_TRACE(count);
        std::vector<int> ints(count);
        // Only the 50 values from -25 to 24 occur, so the larger arrays are full of duplicates.
        for (int& v : ints)
            v = static_cast<int>(random() % 50) - 25;
        std::vector<int> expected = ints;
        std::sort(expected.begin(), expected.end());
        // With count 0 the vector's data pointer may be null, which k_qsort has to accept.
        k_qsort(ints.data(), ints.size(), sizeof(int), compareInts);
        EXPECT_EQ(ints, expected);
        k_qsort(ints.data(), ints.size(), sizeof(int), compareInts);  // already sorted
        EXPECT_EQ(ints, expected);

        std::vector<Record> records(count);
        for (size_t i = 0; i < count; i++) {
            // Eight keys over up to 1000 records make many ties, which the original position then
            // settles.
            records[i] = Record { static_cast<uint16_t>(random() % 8), {}, static_cast<uint32_t>(i) };
            // The bytes carry the record's own number, so an element that was moved only in part
            // would show.
            memset(records[i].bytes, static_cast<int>(i), sizeof records[i].bytes);
        }
        std::vector<Record> host = records;
        k_qsort(records.data(), records.size(), sizeof(Record), compareRecords);
        if (count) {  // the host's qsort and memcmp take no null array
            qsort(host.data(), host.size(), sizeof(Record), compareRecords);
            EXPECT_EQ(0, memcmp(records.data(), host.data(), count * sizeof(Record)));
        }
    }
}

TEST(KlibQsort, BadArgumentsLeaveTheArrayAlone)
{
    std::vector<int> ints = { 3, 1, 2 };
    k_qsort(nullptr, 3, sizeof(int), compareInts);
    k_qsort(ints.data(), 3, 0, compareInts);
    k_qsort(ints.data(), 3, sizeof(int), nullptr);
    // The count times the element size does not fit in a size_t, so the check must not rely on the
    // wrapped product.
    k_qsort(ints.data(), static_cast<size_t>(-1), sizeof(int), compareInts);
    // The count alone is below the limit; it is the size in bytes that reaches it and has to be
    // refused.
    k_qsort(ints.data(), KLIB_LENGTH_LIMIT / sizeof(int), sizeof(int), compareInts);
    EXPECT_EQ(ints, (std::vector<int> { 3, 1, 2 }));
}

// A heap over a buffer of the test's own, with the blocks handed out and the
// byte each was filled with.
struct HeapFixture : testing::Test {
    static constexpr size_t size = 64 * 1024;
    // Aligned to 8 so that the heap can use the area from its first byte and the sizes in the
    // tests come out exactly.
    alignas(8) unsigned char area[size];
    // Ordered by address, which expectIntact relies on when it looks for overlaps. Must match what
    // the heap has handed out, so code calling k_realloc directly has to update it by hand.
    std::map<unsigned char*, std::pair<size_t, unsigned char>> live;
    // Changes with each block so that neighbours differ and a stray write shows up; it wraps after
    // 255.
    unsigned char nextFill = 1;

    // The library keeps one heap for the whole process, so each test starts it anew over its own
    // area.
    void SetUp() override { k_InitHeap(area, size); }
    // Takes the heap off the area before the fixture's memory goes away.
    void TearDown() override { k_InitHeap(nullptr, 0); }

    unsigned char* allocate(size_t n)
    {
        auto* p = static_cast<unsigned char*>(k_malloc(n));
        // A failed allocation returns null and leaves the record untouched, which lets tests loop
        // until the heap is full.
        if (p)
            remember(p, n);
        return p;
    }
    void remember(unsigned char* p, size_t n)
    {
        // Writes every byte the caller asked for, so a block that is too short damages its
        // neighbour and the next expectIntact sees it.
        memset(p, nextFill, n);
        live[p] = { n, nextFill++ };
    }
    void release(unsigned char* p)
    {
        k_free(p);
        live.erase(p);
    }

    // Every block inside the heap, aligned, apart from the others, its bytes
    // as written; the heap's headers sound.
    void expectIntact()
    {
        // A negative result means that a header is damaged.
        ASSERT_GE(k_heapCheck(), 0);
        unsigned char* previousEnd = area;
        for (const auto& [p, block] : live) {
            // The blocks come in address order, so comparing each with the end of the one before
            // is enough to rule out every overlap.
            ASSERT_GE(p, previousEnd);
            ASSERT_LE(p + block.first, area + size);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
            // Finds the first byte that no longer holds the block's fill; reaching the end of the
            // block means it is intact.
            const unsigned char* wrong = std::find_if(p, p + block.first, [&](unsigned char b) { return b != block.second; });
            ASSERT_EQ(wrong, p + block.first) << "block at " << p - area << " byte " << wrong - p;
            previousEnd = p + block.first;
        }
    }
};

TEST_F(HeapFixture, RandomAllocateFreeAndReallocKeepEveryBlock)
{
    const int32_t whole = k_heapCheck();
    // An empty heap is one free block behind one header of 8 bytes: 65536 - 8 = 65528.
    ASSERT_EQ(whole, static_cast<int32_t>(size - 8));
    std::mt19937 random(11);
    for (int step = 0; step < 1500; step++) {
        unsigned action = random() % 3;
        // With nothing live there is no block to pick, and the modulo by live.size() below would
        // divide by zero.
        if (action == 0 || live.empty()) {
            // About one request in three is up to 3999 bytes, the others up to 63 and sometimes 0.
            // The mix breaks the area into uneven gaps.
            allocate(random() % 3 == 0 ? random() % 4000 : random() % 64);
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            unsigned char* p = it->first;
            if (action == 1) {
                release(p);
            } else {
                // At least 1, since a size of 0 would free the block.
                size_t n = random() % 2000 + 1;
                // Copies the size and fill, because the entry is erased below while they could
                // still be needed.
                auto [oldSize, fill] = it->second;
                auto* q = static_cast<unsigned char*>(k_realloc(p, n));
                // On null the old block must live on unchanged. Its entry stays in the record, so
                // expectIntact goes on checking it.
                if (q) {
                    // Only the shorter of both sizes is kept: going from 100 to 40 bytes preserves
                    // 40.
                    for (size_t i = 0; i < std::min(n, oldSize); i++)
                        ASSERT_EQ(q[i], fill);
                    live.erase(p);
                    remember(q, n);
                }
            }
        }
        expectIntact();
        // A fatal failure inside expectIntact returns only from that helper, so the test has to
        // stop itself.
        if (HasFatalFailure())
            return;
    }
    while (!live.empty())
        release(live.begin()->first);
    EXPECT_EQ(k_heapCheck(), whole);  // every block merged back into one
}

TEST_F(HeapFixture, ExhaustionReturnsNullAndFreeingRecovers)
{
    EXPECT_EQ(k_malloc(size), nullptr);
    EXPECT_EQ(k_malloc(static_cast<size_t>(-1)), nullptr);
    EXPECT_EQ(k_malloc(size - 7), nullptr);  // with its header, one more than the heap
    // The largest possible request: 65528 bytes and their header fill the area exactly.
    unsigned char* whole = allocate(size - 8);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(k_malloc(1), nullptr);
    release(whole);
    // Each block costs at least 1000 bytes and its header, so about 65 fit before null ends the
    // loop.
    while (allocate(1000))
        ;
    EXPECT_GT(live.size(), 50u);
    expectIntact();
    EXPECT_EQ(k_calloc(1, 2000), nullptr);
    while (!live.empty())
        release(live.begin()->first);
    // Works only if all the freed blocks were merged into one again.
    EXPECT_NE(allocate(size - 8), nullptr);
}

TEST_F(HeapFixture, BadFreesChangeNothing)
{
    unsigned char* a = allocate(100);
    unsigned char* b = allocate(200);
    unsigned char* c = allocate(300);
    ASSERT_TRUE(a && b && c);
    // Makes b a block that is already free, with live neighbours on both sides, for the list
    // below.
    release(b);
    unsigned char outside[16];
    // In order: memory outside the heap, the heap's first byte, its end and beyond, an unaligned
    // and an aligned address inside a, a's header, the freed b, the last byte of c, free room
    // behind c, and an address near zero.
    void* const bad[] = {
        outside, area, area + size, area + size + 64, a + 1, a + 8, a - 8, b, c + 299, c + 400,
        reinterpret_cast<void*>(uintptr_t(8)),
    };
    for (void* p : bad) {
        int32_t before = k_heapCheck();
        k_free(p);
        // A bad pointer must not be treated like null, which would hand out a new block.
        EXPECT_EQ(k_realloc(p, 50), nullptr);
        EXPECT_EQ(k_heapCheck(), before) << "pointer at " << static_cast<unsigned char*>(p) - area;
        expectIntact();
    }
    k_free(nullptr);
    release(a);
    k_free(a);  // a double free after merging with b's free block
    expectIntact();
    // 250 bytes fit in neither a's nor b's old room alone, only in both together.
    unsigned char* d = allocate(250);
    unsigned char* e = allocate(40);
    EXPECT_EQ(d, a);  // the merged room of a and b is reused
    EXPECT_TRUE(e);
    expectIntact();
}

TEST_F(HeapFixture, ReallocGrowsShrinksAndMoves)
{
    unsigned char* a = allocate(64);
    unsigned char* b = allocate(64);
    ASSERT_TRUE(a && b);
    // Taken out of the record while its size changes; remember puts it back with the new size.
    live.erase(a);
    auto* smaller = static_cast<unsigned char*>(k_realloc(a, 16));
    EXPECT_EQ(smaller, a);
    remember(a, 16);
    const unsigned char aFill = live[a].second;
    const unsigned char bFill = live[b].second;
    expectIntact();

    live.erase(b);
    auto* grown = static_cast<unsigned char*>(k_realloc(b, 5000));  // b is last: grows in place
    EXPECT_EQ(grown, b);
    // Only the new tail is filled. The first 64 bytes still hold what was written before growing,
    // so the later expectIntact also proves that they were kept.
    memset(b + 64, bFill, 5000 - 64);
    live[b] = { 5000, bFill };

    live.erase(a);
    // a has room for at most its first 64 bytes before b begins, so 100 bytes need another place.
    auto* moved = static_cast<unsigned char*>(k_realloc(a, 100));  // a cannot grow past b
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(moved[i], aFill);
    remember(moved, 100);
    expectIntact();

    live.erase(b);
    EXPECT_EQ(k_realloc(b, size), nullptr);  // too large: b stays as it was
    // Back in the record with its old size and fill, so the check below proves that the failed
    // call changed nothing.
    live[b] = { 5000, bFill };
    expectIntact();

    // A null pointer makes realloc behave like malloc.
    auto* fresh = static_cast<unsigned char*>(k_realloc(nullptr, 10));
    ASSERT_NE(fresh, nullptr);
    remember(fresh, 10);
    live.erase(fresh);
    EXPECT_EQ(k_realloc(fresh, 0), nullptr);  // size 0 frees
    // The block is already free, so this second free must have no effect.
    k_free(fresh);
    expectIntact();
}

TEST_F(HeapFixture, CallocZeroesAndRefusesOverflow)
{
    // Fills the area with nonzero bytes so that zeros found later must come from k_calloc. This
    // overwrites the headers, hence the new k_InitHeap.
    memset(area, 0xEE, size);
    k_InitHeap(area, size);
    auto* p = static_cast<unsigned char*>(k_calloc(10, 30));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(p[i], 0);
    // 2 to the power of 31 times 4 wraps to 0 where size_t has 32 bits, and is simply too large
    // where it has 64.
    EXPECT_EQ(k_calloc(static_cast<size_t>(1) << 31, 4), nullptr);
    // The true product wraps to 1 in a size_t, so a multiplication without an overflow check would
    // succeed with a tiny block.
    EXPECT_EQ(k_calloc(static_cast<size_t>(-1), static_cast<size_t>(-1)), nullptr);
    // A request for zero bytes still yields a block, so null keeps meaning failure.
    EXPECT_NE(k_calloc(0, 4), nullptr);
}

TEST_F(HeapFixture, DamagedHeaderStopsTheHeapInsteadOfSpreading)
{
    unsigned char* a = allocate(32);
    unsigned char* b = allocate(32);
    ASSERT_TRUE(a && b);
    // 32 bytes of a, the 8 bytes of b's header and 8 bytes of b's content make 48.
    memset(a, 0x55, 48);  // runs over b's header
    live.erase(a);
    EXPECT_EQ(k_heapCheck(), -1);
    EXPECT_EQ(k_malloc(16), nullptr);
    // Frees on a damaged heap must do nothing, as following a broken header could write anywhere.
    k_free(b);
    k_free(a);
    EXPECT_EQ(k_realloc(a, 8), nullptr);
    EXPECT_EQ(k_heapCheck(), -1);
}

TEST(KlibHeap, NoHeapOrATinyOneAllocatesNothing)
{
    alignas(8) unsigned char tiny[12];
    // With 8 bytes there is room for a header only, and with 12 just 4 bytes remain behind it.
    for (size_t n : { 0, 8, 12 }) {
        k_InitHeap(n ? tiny : nullptr, n);
        EXPECT_EQ(k_malloc(1), nullptr);
        EXPECT_EQ(k_calloc(1, 1), nullptr);
        // The place where a first block would start; without a usable heap, freeing it must be
        // ignored.
        k_free(tiny + 8);
    }
    k_InitHeap(tiny, static_cast<size_t>(-1));
    EXPECT_EQ(k_malloc(1), nullptr);
}

}  // namespace
