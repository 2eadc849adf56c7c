// The kernel's C library on the console: the guest programs klib_printf and
// klib_calls run through the built launcher on our boot ROM, and their text,
// on standard output and in tty.log, must be what the host's C library gives
// for the same calls.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../guest/rom/klib.h"
#include "support/run_root.h"
#include "tty/api.h"

namespace {

std::string hostText;

void hostReport(const char* format, ...)
{
    char buffer[8192];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    hostText += buffer;
}

// rand as the kernel's generator is defined; the host's differs.
uint32_t modelSeed = 1;
int modelRand()
{
    modelSeed = modelSeed * 1103515245u + 12345u;
    return static_cast<int>((modelSeed >> 16) & 0x7FFF);
}
void modelSrand(unsigned seed) { modelSeed = seed; }

}  // namespace

// The shared calls, with the host's C library; the heap is the kernel's own
// code over an area of the same size, so that its offsets can be compared.
#define KLIB_REPORT hostReport
#define InitHeap k_InitHeap
#define malloc k_malloc
#define free k_free
#define calloc k_calloc
#define realloc k_realloc
#define rand modelRand
#define srand modelSrand
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-truncation"  // cutting a string is what strncpy is called for
#include "../guest/tests/klib_calls.h"
#pragma GCC diagnostic pop
#undef InitHeap
#undef malloc
#undef free
#undef calloc
#undef realloc
#undef rand
#undef srand

#include "../guest/tests/klib_printf_cases.h"

const char* klibNoText = nullptr;

namespace {

// One printf case as the guest prints it: the text, "=", the result.
void hostCase(const char* format, ...)
{
    char buffer[8192];
    va_list arguments;
    va_start(arguments, format);
    int written = vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    hostText += std::string(buffer) + "=" + std::to_string(written) + "\n";
}

#define HOST_CASE(...) hostCase(__VA_ARGS__);

std::string expectedPrintf()
{
    hostText = "klib_printf begin\n";
    KLIB_PRINTF_CASES(HOST_CASE)
    hostText += std::string(KLIB_TEXT_LIMIT, 'f') + "=" + std::to_string(KLIB_TEXT_LIMIT) + "\n";
    return hostText + "klib_printf end\n";
}

std::string expectedCalls()
{
    hostText = "klib_calls begin\n";
    klibCallsRun();
    return hostText +
           "klib_calls bad input\n"
           "null strings: 0 0 1 1 1 1\n"
           "null destinations: 1 1 1 'abc' 'abc'\n"
           "wild lengths: 'abc' 1 0 1\n"
           "numbers: 0 0 0 0\n"
           "heap: 'kept' 1 1 1 1\n"
           "after a double free: 1\n"
           "null printf strings: [(null)] [(null)]\n"
           "(null)\n"
           "klib_calls end\n";
}

// The part of text from the line "NAME begin" to the line "NAME end".
std::string section(const std::string& text, const std::string& name)
{
    size_t begin = text.find(name + " begin\n");
    std::string endLine = name + " end\n";
    size_t end = text.find(endLine, begin);
    if (begin == std::string::npos || end == std::string::npos)
        return "";
    return text.substr(begin, end + endLine.size() - begin);
}

// The lines tty.log keeps, each cut into pieces of TTY_LINE_SIZE as it logs them.
std::vector<std::string> loggedLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        for (size_t piece = start; piece < end || piece == start; piece += TTY_LINE_SIZE)
            lines.push_back(text.substr(piece, std::min<size_t>(TTY_LINE_SIZE, end - piece)));
    return lines;
}

// The entries of a log file: the text after "  NNNN: " on each line.
std::vector<std::string> logEntries(const std::string& log)
{
    std::vector<std::string> entries;
    std::regex entry(R"(^  \d{4}: (.*)$)");
    std::istringstream lines(log);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line))
        if (std::regex_match(line, match, entry))
            entries.push_back(match[1]);
    return entries;
}

void expectGuestText(const std::string& program, const std::string& expected)
{
    RunRoot root;
    RunRoot::Result result =
        root.run("--headless --unpaced --frames 3000 " + std::string(RUN_ROOT) + "/guest/" + program + ".exe");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(section(result.out, program), expected) << result.out;

    std::vector<std::string> logged = logEntries(root.read("sys/log/ps1/tty.log"));
    std::vector<std::string> wanted = loggedLines(expected);
    auto first = std::find(logged.begin(), logged.end(), wanted.front());
    ASSERT_NE(first, logged.end()) << root.read("sys/log/ps1/tty.log");
    std::vector<std::string> ours(first, first + std::min<ptrdiff_t>(logged.end() - first, wanted.size()));
    EXPECT_EQ(ours, wanted);
}

TEST(KlibGuest, PrintfThroughTheKernelMatchesTheHost)
{
    expectGuestText("klib_printf", expectedPrintf());
}

TEST(KlibGuest, StringMemoryNumberAndHeapCallsMatchTheHost)
{
    expectGuestText("klib_calls", expectedCalls());
}

}  // namespace
