// The debugger link over a socket pair: framing, checksums and
// acknowledgements, each packet kind against the machine's registers and
// memory, the checked run (steps, breakpoints, watchpoints, faults, the
// interrupt byte) and the bad inputs that must end in an error reply.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/api.h"
#include "app/settings.h"
#include "gdb/api.h"
#include "gdb/link.h"
#include "platform/socket.h"
#include "support/machine.h"

namespace {

// CODE and DATA are 64 KB apart, yet both fall in one 512 KB map page: each shifted right by 19
// gives 0x1000. StoreOnAWatchedPageDropsDecodedCode depends on this, since a watch on DATA must
// also affect stores to CODE.
constexpr uint32_t CODE = 0x80010000;
constexpr uint32_t DATA = 0x80020000;

// The checksum is the byte sum modulo 256 as two lowercase hex digits: "?" is 0x3F, so frame("?")
// is "$?#3f". Nothing is escaped here, so a payload with '#', '$' or '}' in its data must come
// already escaped.
std::string frame(const std::string& payload)
{
    unsigned sum = 0;
    for (unsigned char c : payload)
        sum += c;
    char check[4];
    snprintf(check, sizeof check, "%02x", sum & 0xFF);
    return "$" + payload + "#" + check;
}

// Register values travel lowest byte first, so 0x80012340 becomes "40230180". The buffer holds
// eight digits and the terminator.
std::string hexWord(uint32_t value)
{
    char text[9];
    snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF,
        value >> 24);
    return text;
}

// The mask keeps the offset within 2 MB, so every mirror and segment alias of a RAM address gives
// the same host byte: 0xA0220002 and 0x80020002 both end at offset 0x20002. It is meant for RAM
// addresses only; the scratchpad and BIOS have offsets of their own in memBlock.
uint8_t* ram(uint32_t address) { return memBlock + MEM_RAM_OFFSET + (address & 0x1FFFFF); }

// Copies through the host pointer, not through a guest store: tests use it to plant words before a
// run. A test that needs the effects of a real store uses wr32 or a debugger packet instead.
void putWord(uint32_t address, uint32_t value) { memcpy(mapPointer(address), &value, 4); }

uint32_t getWord(uint32_t address)
{
    uint32_t value;
    memcpy(&value, mapPointer(address), 4);
    return value;
}

// Places the words at consecutive addresses, four bytes apart; memory behind the last word keeps
// its old content, so a test that runs on past its code adds NOPs.
void putCode(uint32_t address, const std::vector<uint32_t>& words)
{
    for (size_t i = 0; i < words.size(); i++)
        putWord(address + 4 * static_cast<uint32_t>(i), words[i]);
}

// Instruction words.
constexpr uint32_t NOP = 0;
// Packs opcode, rs, rt and immediate from the top bit down. The immediate is masked so that a
// negative one does not spill into rt: beq(0, 0, -2) is 0x1000FFFE.
constexpr uint32_t iType(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm)
{
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t imm) { return iType(9, rs, rt, imm); }
constexpr uint32_t lui(uint32_t rt, uint32_t imm) { return iType(15, 0, rt, imm); }
constexpr uint32_t lw(uint32_t rt, uint32_t rs, uint32_t imm) { return iType(35, rs, rt, imm); }
constexpr uint32_t sw(uint32_t rt, uint32_t rs, uint32_t imm) { return iType(43, rs, rt, imm); }
// The offset counts words from the delay slot, not from the branch. With the branch at CODE + 4
// and offset -2, the target is CODE + 8 - 8 = CODE, the loop used in many tests below.
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int32_t offset) { return iType(4, rs, rt, static_cast<uint32_t>(offset)); }
constexpr uint32_t BREAK = 13;
// Opcode field 63, which the fault test expects to raise a reserved instruction exception.
constexpr uint32_t UNASSIGNED = 0xFC000000;
constexpr uint32_t T0 = 8, T1 = 9, T2 = 10, A0 = 4, K0 = 26;

// The machine with a debugger attached on one end of a socket pair; the test
// plays the debugger on the other end.
struct GdbLinkFixture : ::testing::Test {
    // Declared first, so the machine exists before the constructor body creates the link and is
    // still there when the destructor body destroys it.
    MachineFixture machine;
    // The test's end of the pair. A test that closes it early sets it back to -1, so that the
    // destructor does not close a descriptor number that may by then belong to something else.
    int peer = -1;

    // The sockets are non-blocking because link and test share one thread: a read on an empty
    // socket has to return at once instead of waiting for a peer that cannot run. The link starts
    // out paused at CODE with all registers 0, which lets tests compare a0 with absolute counts.
    GdbLinkFixture()
    {
        int pair[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
        peer = pair[1];
        gdbCreate();
        gdbAttach(pair[0]);
        cpu->pc = CODE;
        for (uint32_t& r : cpu->gpr)
            r = 0;
    }
    ~GdbLinkFixture() override
    {
        gdbDestroy(STOP_ESCAPE);
        close(peer);
    }

    // ASSERT_EQ needs a function returning void, and on failure it leaves only this function, not
    // the calling test.
    void send(const std::string& bytes) { ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

    // Everything the link has sent so far.
    std::string received()
    {
        std::string bytes;
        char buffer[65536];
        // Ends at the first read that gives nothing: -1 when the socket is drained, 0 when the
        // link has closed its end. Whatever is read is consumed, so each call returns only what
        // came since the last one.
        for (ssize_t n; (n = read(peer, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<size_t>(n));
        return bytes;
    }

    // Sends raw bytes, lets the link handle them, returns what it answered.
    std::string exchange(const std::string& bytes, GdbAction* action = nullptr)
    {
        send(bytes);
        // One poll has to handle all complete packets that are waiting; the framing table sends
        // two in one write and expects both answers from this single call.
        GdbAction taken = gdbPoll();
        if (action)
            *action = taken;
        return received();
    }

    // One packet's reply data, acknowledgement and framing checked.
    std::string ask(const std::string& payload)
    {
        std::string answer = exchange(frame(payload));
        // The shortest valid answer is five bytes: '+', '$', '#' and two checksum digits around an
        // empty reply.
        EXPECT_GE(answer.size(), 5u) << payload;
        if (answer.size() < 5 || answer[0] != '+' || answer[1] != '$')
            return "<bad: " + answer + ">";
        // Cuts two bytes in front and three behind: "+$OK#9a" has length 7, so two bytes remain,
        // "OK".
        std::string data = answer.substr(2, answer.size() - 5);
        // Building the frame again from the data checks the checksum and also that nothing follows
        // the reply. As a '+' is required, this helper cannot be used once no-ack mode is on.
        EXPECT_EQ(answer, "+" + frame(data)) << payload;
        return data;
    }

    // The run as genSYSstart drives it, slice by slice, until the link pauses
    // the machine again or the run ends.
    uint32_t runUntilPaused(int slices = 4)
    {
        // Drops a pause signalled before this run, which the check in the loop would otherwise
        // take for a new one.
        gdbTakeResynchronise();
        uint32_t code = 0;
        // Returns 0 both when the link paused and when all slices ran out without a stop, so
        // callers also check the reply, the pc or the registers. A code other than 0 means that
        // the run ended.
        for (int i = 0; i < slices && code == 0; i++) {
            code = gdbRunSlice(677376);
            if (gdbTakeResynchronise())
                break;
        }
        return code;
    }
};

// ---- framing, checksums, acknowledgements

struct FramingCase {
    const char* name;
    std::string input;
    std::string output;
};

// The cases share one link and their order matters: the nak case expects the reply of the case
// before it, S05, to be sent again.
TEST_F(GdbLinkFixture, FramingTable)
{
    // The sum of "?" is 0x3F, so "#00" is well formed but wrong, while "#g0" and "#3x" fail as
    // digits. In the "3x" case a good packet follows, which shows that the link finds the next '$'
    // after refusing one.
    const FramingCase cases[] = {
        { "a packet is acknowledged and answered", frame("?"), "+" + frame("S05") },
        { "a wrong checksum is refused", "$?#00", "-" },
        { "a checksum that is not hex is refused", "$?#g0", "-" },
        { "a checksum cut to one digit", "$?#3x" + frame("?"), "-+" + frame("S05") },
        { "noise before a packet is skipped", "xyz\x01+" + frame("?"), "+" + frame("S05") },
        { "a packet broken off by a new start", "$g$?#3f", "+" + frame("S05") },
        { "a nak resends the last reply", "-", frame("S05") },
        { "the empty packet gets the empty reply", "$#00", "+" + frame("") },
        { "an unknown packet gets the empty reply", frame("vMustReplyEmpty"), "+" + frame("") },
        { "an unknown query gets the empty reply", frame("qXfer:features:read:target.xml:0,fff"), "+" + frame("") },
        { "an unknown letter gets the empty reply", frame("!"), "+" + frame("") },
        { "the interrupt byte while paused is ignored", "\x03", "" },
        { "two packets in one write", frame("?") + frame("qAttached"), "+" + frame("S05") + "+" + frame("1") },
    };
    for (const FramingCase& c : cases)
        EXPECT_EQ(exchange(c.input), c.output) << c.name;
}

// The cuts fall inside the name and between '#' and the digits. No '+' may come before the last
// digit, because only then is the checksum known; 0x38F is the byte sum of "qAttached", hence
// "8f".
TEST_F(GdbLinkFixture, PacketSplitAcrossWritesIsJoined)
{
    EXPECT_EQ(exchange("$qAtt"), "");
    EXPECT_EQ(exchange("ached#"), "");
    EXPECT_EQ(exchange("8f"), "+" + frame("1"));
}

// The reply to QStartNoAckMode itself still carries its '+', so ask works for it; the later
// packets go through exchange, because their answers begin with '$'.
TEST_F(GdbLinkFixture, NoAckModeDropsAcknowledgements)
{
    EXPECT_EQ(ask("QStartNoAckMode"), "OK");
    EXPECT_EQ(exchange(frame("?")), frame("S05"));
    EXPECT_EQ(exchange("$?#00"), "") << "a bad packet is dropped silently";
    EXPECT_EQ(exchange(frame("qAttached")), frame("1"));
}

TEST_F(GdbLinkFixture, EscapedBinaryDataIsUnescapedAndReplyChecksumsHold)
{
    // '}' escapes the next byte XOR 0x20: "}\x03" is '#', "}]" is '}'.
    std::string body = "X80020000,3:}\x03}]A";
    // The checksum covers the escaped bytes as sent, while the length 3 counts the bytes after
    // unescaping: five on the wire become '#', '}' and 'A'. The 0x03 here is packet data and must
    // not be taken for the interrupt byte.
    EXPECT_EQ(exchange(frame(body)), "+" + frame("OK"));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ram(DATA)), 3), "#}A");
}

TEST_F(GdbLinkFixture, OverlongPacketGetsAnErrorAndTheLinkGoesOn)
{
    // The checksum is correct, so the packet is acknowledged and then refused for its length. The
    // question after it shows that no left-over bytes are read as a new packet.
    std::string huge = "m" + std::string(RSP_PACKET_SIZE + 100, '0');
    EXPECT_EQ(exchange(frame(huge)), "+" + frame("E01"));
    EXPECT_EQ(ask("qAttached"), "1");
}

TEST_F(GdbLinkFixture, SupportedAnnouncesThePacketSize)
{
    // The size is announced in hex, so "4000" tells the debugger 16384 bytes.
    std::string features = ask("qSupported:multiprocess+;swbreak+;hwbreak+");
    EXPECT_NE(features.find("PacketSize=4000"), std::string::npos) << features;
    EXPECT_NE(features.find("QStartNoAckMode+"), std::string::npos) << features;
}

// ---- registers

TEST_F(GdbLinkFixture, RegistersInGdbsMipsOrder)
{
    // Each register holds its own number in all four bytes, so a value in the wrong slot shows at
    // once: r5 is 0x05050505. Such values read the same in either byte order; the pc, 0x80012340,
    // is what checks that.
    for (uint32_t i = 1; i < 32; i++)
        cpu->gpr[i] = 0x01010101u * i;
    cpu->cp0[CP0_SR] = 0x10000401;
    cpu->lo = 0x10101010;
    cpu->hi = 0x20202020;
    cpu->cp0[8] = 0xBAD0BAD0;
    cpu->cp0[CP0_CAUSE] = 0x00000400;
    cpu->pc = 0x80012340;
    std::string all = ask("g");
    // 72 registers of eight digits make 576. Slots 0 to 31 are general, 32 to 37 are SR, lo, hi,
    // the bad address, CAUSE and pc, and 38 to 71 read as zeros.
    ASSERT_EQ(all.size(), 72u * 8u) << "32 general, 6 control, 32 float, fsr and fir";
    EXPECT_EQ(all.substr(0, 8), "00000000");
    EXPECT_EQ(all.substr(8 * 5, 8), hexWord(0x05050505));
    const uint32_t control[] = { 0x10000401, 0x10101010, 0x20202020, 0xBAD0BAD0, 0x00000400, 0x80012340 };
    for (uint32_t i = 0; i < 6; i++)
        EXPECT_EQ(all.substr(8 * (32 + i), 8), hexWord(control[i])) << "register " << 32 + i;
    EXPECT_EQ(all.substr(8 * 38), std::string(34 * 8, '0')) << "float slots are zeros";

    // Register numbers in packets are hex: 25 is 37, the pc; 1f is r31; 26 is 38, the first float
    // slot. 50 is 80, past the 72 slots of "g" but still answered, with x digits for a value that
    // is not available.
    EXPECT_EQ(ask("p25"), hexWord(0x80012340));
    EXPECT_EQ(ask("p1f"), hexWord(0x1F1F1F1F));
    EXPECT_EQ(ask("p26"), "00000000");
    EXPECT_EQ(ask("p50"), "xxxxxxxx") << "a slot gdb knows by number only";
}

TEST_F(GdbLinkFixture, RegisterWrites)
{
    std::string all;
    // Each of the first 38 values carries its slot number in the low byte, so the pc, slot 37,
    // gets 0x11000025 and SR, slot 32, gets 0x11000020. The slots behind them get all ones, which
    // the link must accept.
    for (uint32_t n = 0; n < 72; n++)
        all += hexWord(n < 38 ? 0x11000000u + n : 0xFFFFFFFF);
    EXPECT_EQ(ask("G" + all), "OK");
    // Slot 0 was sent as 0x11000000, so this shows that the value was dropped and not merely that
    // it was 0.
    EXPECT_EQ(cpu->gpr[0], 0u) << "r0 stays 0";
    EXPECT_EQ(cpu->gpr[7], 0x11000007u);
    EXPECT_EQ(cpu->cp0[CP0_SR], 0x11000020u);
    EXPECT_EQ(cpu->lo, 0x11000021u);
    EXPECT_EQ(cpu->hi, 0x11000022u);
    EXPECT_EQ(cpu->pc, 0x11000025u);
    // The digits are bytes in memory order: 00 00 01 80 is 0x80010000.
    EXPECT_EQ(ask("P25=00000180"), "OK");
    EXPECT_EQ(cpu->pc, 0x80010000u);
    EXPECT_EQ(ask("P4=efbeadde"), "OK");
    EXPECT_EQ(cpu->gpr[4], 0xDEADBEEFu);
    EXPECT_EQ(ask("P0=01000000"), "OK");
    EXPECT_EQ(cpu->gpr[0], 0u);
    EXPECT_EQ(ask("P30=01000000"), "OK") << "a float slot takes the write and keeps nothing";
}

// The tables of the register, memory and point tests share this type, for accepted packets too. It
// only borrows its strings, so a packet built at run time must outlive the table.
struct BadCase {
    const char* packet;
    const char* reply;
};

TEST_F(GdbLinkFixture, BadRegisterPackets)
{
    cpu->pc = CODE;
    // Register numbers end at 0x59, as "p5a" is refused, so 91 values are one more than there are
    // numbers.
    std::string tooMany = "G" + std::string(91 * 8, '0');
    // A malformed single-register packet gets E16 and a malformed "G" gets E01. "P25" is tried
    // with too few digits, too many and one that is not hex; each must fail before anything is
    // stored, or the pc check at the end fails.
    const BadCase cases[] = {
        { "p", "E16" }, { "pzz", "E16" }, { "p5a", "E16" }, { "p25x", "E16" }, { "p10000000000000000", "E16" },
        { "P25", "E16" }, { "P25=0018", "E16" }, { "P25=00000180ff", "E16" }, { "P5a=00000000", "E16" },
        { "P25=0000018g", "E16" }, { "G123", "E01" }, { "G0000000g", "E01" },
        { tooMany.c_str(), "E01" },
    };
    for (const BadCase& c : cases)
        EXPECT_EQ(ask(c.packet), c.reply) << c.packet;
    EXPECT_EQ(cpu->pc, CODE) << "no bad packet changed a register";
}

// ---- memory

TEST_F(GdbLinkFixture, MemoryReadsThroughTheMachinesTranslation)
{
    // The word's bytes lie in memory as 11 22 33 44, and replies list bytes in address order, so
    // it reads "11223344" and not the value's own digits.
    putWord(0x80000100, 0x44332211);
    memcpy(memBlock + MEM_BIOS_OFFSET, "\xAA\xBB", 2);
    memcpy(memBlock + MEM_IO_OFFSET + 0x10, "\x5C", 1);
    // The interrupt status lives in the CPU state and not in memBlock, so reading it at 1f801070
    // shows that the register itself is served: 0x0D comes back as "0d000000".
    cpu->istat = 0x0000000D;
    // A read that starts in plain memory and runs off its end is shortened, not refused: at
    // 807ffffe only two of four bytes exist, hence "0000". A register must be asked for alone and
    // in a width it serves. Addresses, lengths and syntax that cannot be parsed get E01, while
    // well-formed requests for places that cannot be read get E0e.
    const BadCase cases[] = {
        { "m80000100,4", "11223344" },
        { "m00000100,4", "11223344" },         // KUSEG
        { "ma0600100,4", "11223344" },         // KSEG1, fourth mirror
        { "mffffffff80000100,4", "11223344" }, // sign-extended as gdb may send it
        { "mbfc00000,2", "aabb" },             // BIOS
        { "m1f800010,1", "5c" },               // scratchpad
        { "m807ffffe,4", "0000" },             // plain memory ends with RAM's last mirror
        { "m1f8003fe,4", "0000" },             // the scratchpad's end: registers are not skimmed
        { "m1f801070,4", "0d000000" },         // one register, asked for alone
        { "m1f801070,2", "0d00" },
        { "mbf801070,4", "0d000000" },         // the register through its KSEG1 alias
        { "m9f801070,4", "0d000000" },         // and through KSEG0
        { "m9f800010,1", "E0e" },              // the scratchpad has no such alias
        { "m1f801070,8", "E0e" },              // more than one register
        { "m1f801071,1", "E0e" },              // a width the register does not serve
        { "m1f801072,4", "E0e" },              // misaligned for its width
        { "m1f801400,4", "E0e" },              // no register there
        { "m10000000,4", "E0e" },              // unmapped
        { "m1fc00000,4", "E0e" },              // no BIOS alias there
        { "m1f804000,4", "E0e" },              // behind the I/O page
        { "m80000100,0", "" },
        { "m80000100", "E01" },
        { "m80000100,", "E01" },
        { "m,4", "E01" },
        { "mx80000100,4", "E01" },
        { "m80000100,4x", "E01" },
        { "m100000000,4", "E01" },             // not a 32-bit address
        { "m11111111111111111,4", "E01" },     // more than 16 digits
        { "m80000100,100000000", "E01" },      // a length beyond 32 bits
    };
    for (const BadCase& c : cases)
        EXPECT_EQ(ask(c.packet), c.reply) << c.packet;
}

TEST_F(GdbLinkFixture, HugeReadIsCutToOnePacket)
{
    // Asks for nearly 4 GB. The lower bound keeps a short error reply from passing, and the even
    // size shows that no byte was cut between its two digits.
    std::string data = ask("m80000000,ffffffff");
    EXPECT_GT(data.size(), 1000u);
    EXPECT_LE(data.size(), RSP_PACKET_SIZE);
    EXPECT_EQ(data.size() % 2, 0u);
}

TEST_F(GdbLinkFixture, ReadingOrdinaryMemoryHasNoDeviceSideEffects)
{
    // The interrupt status would be acknowledged by a write, a bus error would
    // stop the machine: a debugger read of memory around them does neither.
    cpu->istat = 0x5;
    cpu->imask = 0x1;
    std::string before = machine.pluginLog();
    // 0x1000 bytes are asked for, but the scratchpad ends after 0x400, so the reply has 0x800
    // digits and does not run on into the registers that follow.
    EXPECT_EQ(ask("m1f800000,1000").size(), 0x400u * 2) << "the scratchpad only";
    EXPECT_EQ(ask("m1f801000,40"), "E0e");
    EXPECT_EQ(cpu->istat, 0x5u);
    EXPECT_EQ(machine.pluginLog(), before) << "no register handler ran";
}

TEST_F(GdbLinkFixture, MemoryWrites)
{
    // The packets run in order on the same memory. The first leaves 78 56 34 12 at 80020000, the
    // second puts cd ab at offset 2 through a mirror, giving 0xABCD5678; the refused packets for
    // that address come later and must not disturb it. "M" counts pairs of hex digits, "X" counts
    // raw bytes.
    const BadCase cases[] = {
        { "M80020000,4:78563412", "OK" },
        { "Ma0220002,2:cdab", "OK" },            // a mirror of the same RAM
        { "M1f800020,1:7e", "OK" },              // scratchpad
        { "Mbfc00010,1:99", "OK" },              // the debugger may patch the BIOS
        { "M1f801074,4:0f000000", "OK" },        // one register, as the CPU writes it
        { "M80020000,0:", "OK" },
        { "M807ffffe,4:11111111", "E0e" },       // runs off RAM: nothing written
        { "M10000000,1:00", "E0e" },
        { "M1f801070,8:0000000000000000", "E0e" },
        { "M1f801400,4:00000000", "E0e" },
        { "M80020000,4:785634", "E01" },         // fewer digits than bytes
        { "M80020000,2:785634", "E01" },         // more
        { "M80020000,4:7856341g", "E01" },
        { "M80020000,4", "E01" },
        { "X80020010,0:", "OK" },
        { "X80020010,2:ab", "OK" },
        { "X80020010,3:ab", "E01" },
        { "X10000000,1:a", "E0e" },
    };
    for (const BadCase& c : cases)
        EXPECT_EQ(ask(c.packet), c.reply) << c.packet;
    EXPECT_EQ(getWord(0x80020000), 0xABCD5678u) << "the word, then the halfword through the mirror";
    EXPECT_EQ(memBlock[MEM_IO_OFFSET + 0x20], 0x7E);
    EXPECT_EQ(memBlock[MEM_BIOS_OFFSET + 0x10], 0x99);
    EXPECT_EQ(cpu->imask, 0x0Fu);
    // The refused write at 807ffffe had two bytes inside RAM, the upper half of this word, so a
    // link that wrote as far as it could would show here.
    EXPECT_EQ(getWord(0x807FFFFC), 0u) << "an all-or-nothing write that failed left RAM alone";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ram(0x80020010)), 2), "ab");
}

// ---- points and the other packets

TEST_F(GdbLinkFixture, PointPackets)
{
    // Setting a point twice and removing an absent one both succeed, so a debugger may repeat
    // itself. A watch must lie wholly in watchable memory: 807ffff0 with length 10 hex ends
    // exactly at the end of RAM and is taken, while 807ffffc with length 8 passes it.
    const BadCase cases[] = {
        { "Z0,80010000,4", "OK" },
        { "Z0,80010000,4", "OK" }, // the same again
        { "z0,80010000,4", "OK" },
        { "z0,80010000,4", "OK" }, // no longer there
        { "Z1,80010008,4", "OK" },
        { "Z2,80020000,4", "OK" },
        { "Z3,1f800000,400", "OK" },
        { "Z4,807ffff0,10", "OK" },
        { "z2,80020000,4", "OK" },
        { "z3,1f800000,400", "OK" },
        { "z4,807ffff0,10", "OK" },
        { "Z2,10000000,4", "E1c" },  // nothing to watch there
        { "Z2,807ffffc,8", "E1c" },  // runs off RAM
        { "Z2,80020000,0", "E1c" },
        { "Z2,00000000,80000000", "E1c" },
        { "Z5,80020000,4", "" },     // not a point type this link knows
        { "Z0", "E01" },
        { "Z0,80010000", "E01" },
        { "Z0,,4", "E01" },
        { "Zx,80010000,4", "E01" },
        { "Z0,80010000,4;X1,0", "OK" }, // conditions are not evaluated
        { "z0,80010000,4", "OK" },
    };
    for (const BadCase& c : cases)
        EXPECT_EQ(ask(c.packet), c.reply) << c.packet;
}

TEST_F(GdbLinkFixture, BreakpointTableFillsUp)
{
    int accepted = 0;
    // Builds 100 different hex addresses from a1000000 to a1000099. They lie beyond RAM and its
    // mirrors, so this also shows that a breakpoint, unlike a watchpoint, needs no mapped address.
    // The refused ones must still get a well-formed reply, or ask reports a failure.
    for (uint32_t i = 0; i < 100; i++)
        accepted += ask("Z0," + std::string(1, 'a') + std::to_string(1000000 + i) + ",4") == "OK";
    EXPECT_EQ(accepted, 64);
    EXPECT_EQ(ask("qAttached"), "1") << "the link goes on";
}

TEST_F(GdbLinkFixture, ActionsOfRunControlPackets)
{
    // A resume has no reply of its own: only the '+' comes back, and the stop reply follows when
    // the machine pauses. Nothing runs between the cases, because exchange only polls and returns
    // the action.
    struct ActionCase {
        const char* packet;
        GdbAction action;
        const char* reply; // none: nothing is sent
    } cases[] = {
        { "Hg0", GDB_ACTION_NONE, "OK" },
        { "Hc-1", GDB_ACTION_NONE, "OK" },
        { "c", GDB_ACTION_RESUME, nullptr },
        { "s", GDB_ACTION_RESUME, nullptr },
        { "C05", GDB_ACTION_RESUME, nullptr },
        { "S0b;80010000", GDB_ACTION_RESUME, nullptr },
        { "cxyz", GDB_ACTION_NONE, "E01" },
        { "C", GDB_ACTION_NONE, "E01" },
        { "k", GDB_ACTION_KILL, nullptr },
        { "D", GDB_ACTION_DETACH, "OK" },
    };
    for (const auto& c : cases) {
        GdbAction action = GDB_ACTION_NONE;
        std::string answer = exchange(frame(c.packet), &action);
        EXPECT_EQ(action, c.action) << c.packet;
        EXPECT_EQ(answer, "+" + (c.reply ? frame(c.reply) : std::string())) << c.packet;
    }
}

// ---- the checked run

TEST_F(GdbLinkFixture, StepOverABranchStopsAfterItsDelaySlot)
{
    // The branch at CODE goes to CODE + 4 + 3 * 4 = CODE + 16. One step covers branch and delay
    // slot, so a0 becomes 1; the next step adds 0x10, giving 0x11.
    putCode(CODE, { beq(0, 0, 3), addiu(A0, A0, 1), addiu(A0, A0, 100), NOP, addiu(A0, A0, 0x10) });
    exchange(frame("s"));
    EXPECT_EQ(runUntilPaused(), 0u);
    EXPECT_EQ(received(), frame("T05"));
    EXPECT_EQ(cpu->pc, CODE + 16);
    EXPECT_EQ(cpu->gpr[A0], 1u) << "the delay slot ran, the skipped instruction did not";
    exchange(frame("s"));
    runUntilPaused();
    EXPECT_EQ(cpu->pc, CODE + 20);
    EXPECT_EQ(cpu->gpr[A0], 0x11u);
}

TEST_F(GdbLinkFixture, BreakpointStopsBeforeTheInstructionAndContinueLeavesIt)
{
    // The run starts on the breakpoint itself. Continuing must pass it once, or the machine would
    // never move; the branch then leads back to CODE, where it stops with a0 one higher.
    putCode(CODE, { addiu(A0, A0, 1), beq(0, 0, -2), NOP });
    EXPECT_EQ(ask("Z0,80010000,4"), "OK");
    exchange(frame("c"));
    runUntilPaused();
    EXPECT_EQ(received(), frame("T05"));
    EXPECT_EQ(cpu->pc, CODE);
    EXPECT_EQ(cpu->gpr[A0], 1u) << "the loop went round once: continuing left the breakpoint it stood on";
    exchange(frame("c"));
    runUntilPaused();
    EXPECT_EQ(cpu->gpr[A0], 2u);
}

TEST_F(GdbLinkFixture, BreakpointInADelaySlotStopsAtItsBranch)
{
    // The breakpoint at CODE + 8 is in the delay slot of the branch at CODE + 4. Stopping at the
    // branch keeps the state simple to resume: a pc inside the slot would not tell whether the
    // branch was taken.
    putCode(CODE, { NOP, beq(0, 0, 2), addiu(A0, A0, 1), NOP, NOP });
    EXPECT_EQ(ask("Z0,80010008,4"), "OK");
    exchange(frame("c"));
    runUntilPaused();
    EXPECT_EQ(received(), frame("T05"));
    EXPECT_EQ(cpu->pc, CODE + 4) << "stopped at the branch, before its delay slot";
    EXPECT_EQ(cpu->gpr[A0], 0u);
}

TEST_F(GdbLinkFixture, BreakpointInCodeTheProgramJustWrote)
{
    // Writes "addiu a0, a0, 7" at CODE + 0x20, then runs into it.
    uint32_t written = addiu(A0, A0, 7);
    // lui and the opcode 13 instruction, ori, build the word in t1 from its halves 0x2484 and
    // 0x0007, and the store puts it at CODE + 0x20. The eight words placed here end just before
    // that address, so the run falls straight into the new one.
    putCode(CODE, { lui(T0, 0x8001), lui(T1, written >> 16), iType(13, T1, T1, written & 0xFFFF), sw(T1, T0, 0x20),
        NOP, NOP, NOP, NOP });
    EXPECT_EQ(ask("Z0,80010020,4"), "OK");
    exchange(frame("c"));
    runUntilPaused();
    EXPECT_EQ(received(), frame("T05"));
    EXPECT_EQ(cpu->pc, CODE + 0x20);
    EXPECT_EQ(cpu->gpr[A0], 0u);
    exchange(frame("s"));
    runUntilPaused();
    EXPECT_EQ(cpu->gpr[A0], 7u) << "the written instruction ran";
}

// One case of a watch that must stop the run. The removal packet is made from the insert packet by
// changing its first letter, so both always name the same type, address and length.
struct WatchCase {
    const char* name;
    const char* insert;
    std::vector<uint32_t> code; // t0 holds the address base 0xA0020000 (a mirror of DATA)
    uint32_t stopOffset;        // where the watch stops, from CODE
    const char* reply;
};

TEST_F(GdbLinkFixture, WatchpointsStopBeforeTheAccess)
{
    // The reply names the first byte accessed, not the start of the watched range, and in the form
    // the debugger uses: the byte store to 0xA0020009 under a watch on 80020000 is reported as
    // 80020009.
    const WatchCase cases[] = {
        { "a store through a mirror", "Z2,80020004,4", { addiu(T1, 0, 5), sw(T1, T0, 4), NOP },
          4, "T05watch:80020004;" },
        { "a store into part of a range", "Z2,80020000,10", { addiu(T1, 0, 5), iType(40, T0, T1, 9), NOP },
          4, "T05watch:80020009;" },
        { "a load under a read watch", "Z3,80020008,4", { NOP, lw(T2, T0, 8), NOP },
          4, "T05rwatch:80020008;" },
        { "a store passes a read watch", "Z3,80020008,4", { sw(T1, T0, 12), lw(T2, T0, 8), NOP },
          4, "T05rwatch:80020008;" },
        { "a load under an access watch", "Z4,80020000,4", { NOP, NOP, lw(T2, T0, 0) },
          8, "T05awatch:80020000;" },
        { "the scratchpad", "Z2,1f800010,4", { lui(T2, 0x1F80), sw(T1, T2, 0x10), NOP },
          4, "T05watch:1f800010;" },
        { "an I/O register: its handler does not run", "Z2,1f801074,4", { lui(T2, 0x1F80), sw(T1, T2, 0x1074), NOP },
          4, "T05watch:1f801074;" },
        { "an I/O register written through its KSEG1 alias", "Z2,1f801074,4",
          { lui(T2, 0xBF80), sw(T1, T2, 0x1074), NOP }, 4, "T05watch:1f801074;" },
        { "a store in a delay slot stops at its branch", "Z2,80020000,4", { NOP, beq(0, 0, 2), sw(T1, T0, 0), NOP, NOP },
          4, "T05watch:80020000;" },
    };
    for (const WatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The data, the scratchpad and the interrupt mask are cleared in each round, while t1 is
        // given a value other than 0, so that a store that slipped through leaves a trace in the
        // check below.
        memset(ram(DATA), 0, 16);
        memset(memBlock + MEM_IO_OFFSET, 0, 0x20);
        std::vector<uint32_t> code = { lui(T0, 0xA002) };
        code.insert(code.end(), c.code.begin(), c.code.end());
        code.insert(code.end(), { NOP, NOP, NOP, NOP });
        putCode(CODE, code);
        cpu->pc = CODE;
        cpu->gpr[T1] = 0x99;
        cpu->gpr[T2] = 0;
        cpu->imask = 0;
        ASSERT_EQ(ask(c.insert), "OK");
        exchange(frame("c"));
        runUntilPaused();
        EXPECT_EQ(received(), frame(c.reply));
        // The 4 is the lui put in front of each case, so stopOffset counts from the case's own
        // first word: in the first case addiu is at CODE + 4 and the store at CODE + 8, offset 4.
        EXPECT_EQ(cpu->pc, CODE + 4 + c.stopOffset);
        // The delay slot case must go back to its branch without leaving the mark that an
        // exception in a delay slot sets in CAUSE.
        EXPECT_EQ(cpu->cp0[CP0_CAUSE] & CAUSE_BD, 0u);
        // All places the cases store to are combined with OR, so one comparison with 0 covers them
        // all; imask stands for the I/O register at 1f801074.
        EXPECT_EQ(getWord(DATA) | getWord(DATA + 4) | getWord(DATA + 8) | getWord(0x1F800010) | cpu->imask, 0u)
            << "the access has not happened";
        std::string remove = c.insert;
        remove[0] = 'z';
        EXPECT_EQ(ask(remove), "OK");
        exchange(frame("s"));
        runUntilPaused();
        EXPECT_EQ(received(), frame("T05"));
        EXPECT_NE(cpu->pc, CODE + 4 + c.stopOffset) << "the step runs the instruction once the watch is gone";
    }
}

// The first reply reports the fault as a stop, with the state still readable; the end packet comes
// when the debugger continues from there.
struct FaultCase {
    const char* name;
    std::vector<uint32_t> code;
    const char* reply;
    const char* end;
};

TEST_F(GdbLinkFixture, GuestFaultsAreReportedBeforeTheRunEnds)
{
    // The replies carry signal numbers in hex: 04 illegal instruction, 0b segmentation fault, 0a
    // bus error, 05 trap. The address error loads a word from 0x80020002, which is not a multiple
    // of 4. The fetch case jumps with jr to 0x10000000. The break sits in the delay slot of a
    // branch.
    const FaultCase cases[] = {
        { "reserved instruction", { UNASSIGNED }, "T04", "X04" },
        { "bus error", { lui(T0, 0x1000), lw(T1, T0, 0) }, "T0b", "X0b" },
        { "address error", { lui(T0, 0x8002), lw(T1, T0, 2) }, "T0a", "X0a" },
        { "fetch from nowhere", { lui(T0, 0x1000), iType(0, T0, 0, 8), NOP }, "T0b", "X0b" },
        { "unhandled break", { beq(0, 0, 1), BREAK, NOP }, "T05", "X05" },
    };
    // A kernel's handler that reports every exception as unhandled: the
    // kernel port with 0 (the CPU's own CAUSE and EPC).
    putCode(EXCEPTION_VECTOR, { lui(K0, 0x1F80), sw(0, K0, 0x2084) });
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case ends the run for good, so the next one needs a new link on a new socket pair.
        // The old peer is closed only after the new pair exists; if that fails, the destructor
        // still has a valid descriptor to close.
        gdbDestroy(STOP_ESCAPE);
        received();
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
        close(peer);
        peer = pair[1];
        gdbCreate();
        gdbAttach(pair[0]);
        putCode(CODE, c.code);
        cpu->pc = CODE;
        exchange(frame("c"));
        // 0 means that the fault paused the machine and did not end the run; the stop code comes
        // only after the debugger has continued.
        EXPECT_EQ(runUntilPaused(), 0u);
        EXPECT_EQ(received(), frame(c.reply));
        uint32_t pc = cpu->pc;
        EXPECT_EQ(ask("p25"), hexWord(pc)) << "the state at the fault can be read";
        exchange(frame("c"));
        EXPECT_EQ(gdbRunSlice(677376), STOP_ERROR) << "continuing ends the run as without a debugger";
        EXPECT_EQ(received(), frame(c.end));
    }
}

TEST_F(GdbLinkFixture, BreakTheGuestTakesIsNoStop)
{
    putCode(CODE, { addiu(A0, A0, 1), BREAK, addiu(A0, A0, 1) });
    // The address is the exception vector. A signal for the break would also read T05, so the pc
    // at the vector tells the two apart, and EPC still names the break at CODE + 4.
    EXPECT_EQ(ask("Z0,80000080,4"), "OK");
    exchange(frame("c"));
    runUntilPaused();
    EXPECT_EQ(received(), frame("T05")) << "the breakpoint on the exception vector, not a signal";
    EXPECT_EQ(cpu->pc, EXCEPTION_VECTOR);
    EXPECT_EQ(cpu->cp0[CP0_EPC], CODE + 4);
    EXPECT_EQ((cpu->cp0[CP0_CAUSE] >> 2) & 31, uint32_t { EXC_BREAK });
}

TEST_F(GdbLinkFixture, InterruptByteStopsARunningLoop)
{
    putCode(CODE, { addiu(A0, A0, 1), beq(0, 0, -2), NOP });
    exchange(frame("c"));
    EXPECT_EQ(gdbRunSlice(677376), 0u);
    EXPECT_EQ(gdbRunSlice(677376), 0u);
    EXPECT_GT(cpu->gpr[A0], 1000u) << "the loop runs";
    // The interrupt is a single bare byte without framing, so no '+' is expected for it: the
    // answer is exactly the stop reply, with 02 for the interrupt signal.
    send("\x03");
    EXPECT_EQ(gdbRunSlice(677376), 0u);
    EXPECT_EQ(received(), frame("T02"));
    uint32_t count = cpu->gpr[A0];
    EXPECT_TRUE(gdbTakeResynchronise());
    // "?" repeats the latest stop reason, here T02, and no longer the S05 given before the first
    // run.
    EXPECT_EQ(ask("?"), "T02");
    EXPECT_EQ(cpu->gpr[A0], count) << "paused: nothing runs while the debugger looks";
}

TEST_F(GdbLinkFixture, ProgramEndIsTheExitStatusForTheDebugger)
{
    // The kernel port's exit register: the program ended with 7.
    putCode(CODE, { lui(T0, 0x1F80), addiu(T1, 0, 7), sw(T1, T0, 0x2080), NOP });
    exchange(frame("c"));
    // Unlike a pause, the program's end comes back as a stop code, and the "W" packet gives the
    // status 7 in hex.
    EXPECT_EQ(runUntilPaused(), STOP_EXIT);
    EXPECT_EQ(received(), frame("W07"));
}

TEST_F(GdbLinkFixture, KillEndsTheRun)
{
    // The poll only takes the packet in; the run ends in the slice that follows.
    exchange(frame("k"));
    EXPECT_EQ(gdbRunSlice(677376), STOP_KILL);
}

TEST_F(GdbLinkFixture, DisconnectInTheMiddleLetsTheMachineRunOnWithoutItsPoints)
{
    putCode(CODE, { addiu(A0, A0, 1), beq(0, 0, -2), NOP });
    EXPECT_EQ(ask("Z0,80010000,4"), "OK");
    EXPECT_EQ(ask("Z2,80020000,4"), "OK");
    // The packet is left unfinished, so the link has to discard a partial one when it finds the
    // connection closed.
    send("$m8001");
    close(peer);
    peer = -1;
    // The machine was never resumed. Without the detach this slice would keep serving a debugger
    // that is gone.
    EXPECT_EQ(gdbRunSlice(677376), 0u) << "the closed connection detaches";
    EXPECT_EQ(gdbRunSlice(677376), 0u);
    EXPECT_GT(cpu->gpr[A0], 1000u) << "the breakpoint went with the debugger";
    // A watch takes its page out of the direct map, so that accesses go through the checked path;
    // an entry other than null shows that the page was given back.
    EXPECT_NE(mapRD[DATA >> 19], nullptr) << "the watched page is direct again";
}

TEST_F(GdbLinkFixture, DebuggerThatTakesNoRepliesIsDropped)
{
    putCode(CODE, { addiu(A0, A0, 1), beq(0, 0, -2), NOP });
    // The test closes its reading side only: the request still gets through, but the link's reply
    // fails.
    ASSERT_EQ(shutdown(peer, SHUT_RD), 0);
    send(frame("g"));
    EXPECT_EQ(gdbRunSlice(677376), 0u) << "the reply fails: the debugger is dropped";
    EXPECT_EQ(gdbRunSlice(677376), 0u);
    EXPECT_GT(cpu->gpr[A0], 1000u) << "the machine runs on";
}

TEST_F(GdbLinkFixture, DetachLetsTheMachineRun)
{
    // The breakpoint is on the head of the loop, so a count above 1000 is possible only if
    // detaching removed it.
    putCode(CODE, { addiu(A0, A0, 1), beq(0, 0, -2), NOP });
    EXPECT_EQ(ask("Z0,80010000,4"), "OK");
    exchange(frame("D"));
    gdbRunSlice(677376);
    gdbRunSlice(677376);
    EXPECT_GT(cpu->gpr[A0], 1000u);
}

// ---- the block interpreter's decoded code

// The loop at CODE counts in a0; run as the run loop runs it, it is decoded
// into blocks first.
void runDecodedLoop()
{
    // Uses runSlice and not gdbRunSlice, so the loop runs without the debugger's checks. a0 must
    // be 0 on entry, which the fixture provides, for the count to show that this run did the work.
    putCode(CODE, { addiu(A0, A0, 1), beq(0, 0, -2), NOP });
    cpu->pc = CODE;
    EXPECT_EQ(runSlice(30000), 0u);
    EXPECT_GT(cpu->gpr[A0], 1000u);
}

// The replacement instruction counts in a1, a register the old loop never touches, so a1 rises
// only if the new word is really executed.
constexpr uint32_t A1 = 5;

TEST_F(GdbLinkFixture, DebuggerWriteToDecodedCodeIsRunAfterwards)
{
    runDecodedLoop();
    // The word is 0x24A50001, sent as "0100a524". The pc may be anywhere in the loop at this
    // point; the branch leads back to CODE, so the new word is reached within one round.
    EXPECT_EQ(ask("M80010000,4:" + hexWord(addiu(A1, A1, 1))), "OK");
    EXPECT_EQ(runSlice(30000), 0u);
    EXPECT_GT(cpu->gpr[A1], 1000u) << "the block built from the old word was dropped";
}

TEST_F(GdbLinkFixture, StoreOnAWatchedPageDropsDecodedCode)
{
    runDecodedLoop();
    EXPECT_EQ(ask("Z2,80020000,4"), "OK");
    // CODE shares the 512 KB page of the watched address, so its stores lose their direct mapping
    // as well, though CODE itself is not watched.
    EXPECT_EQ(mapWR[CODE >> 19], nullptr) << "the page's stores take the watched path";
    // Goes through the store function, as putWord would bypass the path under test. The watch is
    // removed before the run, which leaves only this store to have dropped the old block.
    wr32(CODE, addiu(A1, A1, 1));
    EXPECT_EQ(ask("z2,80020000,4"), "OK");
    EXPECT_EQ(runSlice(30000), 0u);
    EXPECT_GT(cpu->gpr[A1], 1000u) << "the store on the watched path dropped the block";
}

// ---- the listener

uint16_t freePort()
{
    // Binding with port 0 makes the system choose a port, getsockname tells which one, and closing
    // the probe releases it for the caller to listen on.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    close(probe);
    return ntohs(address.sin_port);
}

// The system completes the connection as soon as the port is listening, before the link accepts
// it, so one thread can connect first and run the slice that accepts afterwards. The caller owns
// the descriptor; -1 means that the connection failed.
int connectTo(uint16_t port)
{
    int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(client);
        return -1;
    }
    return client;
}

// Reads until the peer closes or 60 s pass; true when it closed.
bool closedByPeer(int client)
{
    // 600 waits of 100 ms make the 60 s. An orderly close reads as 0 and a reset as -1, and both
    // count as closed; a byte that arrives is thrown away.
    for (int i = 0; i < 600; i++) {
        pollfd in = { client, POLLIN, 0 };
        if (poll(&in, 1, 100) > 0) {
            char byte;
            ssize_t n = read(client, &byte, 1);
            if (n <= 0)
                return true;
        }
        // The link accepts and refuses connections only while it is being run, and no other thread
        // runs it, so each round without a close gives it a slice.
        gdbRunSlice(677376);
    }
    return false;
}

TEST(GdbListener, SecondConnectionIsRefusedWhileOneIsAttached)
{
    MachineFixture machine;
    // The branch at CODE has offset -1 and leads to itself, which keeps the machine busy without
    // touching memory or registers.
    putCode(CODE, { beq(0, 0, -1), NOP });
    cpu->pc = CODE;
    gdbCreate();
    uint16_t port = freePort();
    ASSERT_TRUE(gdbListen(port));
    int first = connectTo(port);
    ASSERT_GE(first, 0);
    std::string request = frame("qAttached");
    // Sent before the first slice, so that the request is already waiting when the link accepts
    // the connection.
    ASSERT_EQ(write(first, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    std::string answer;
    for (int i = 0; i < 600 && answer.find('#') == std::string::npos; i++) {
        // A paused machine serves until resumed: give it a resume to return.
        if (i == 0) {
            std::string resume = frame("c");
            ASSERT_EQ(write(first, resume.data(), resume.size()), static_cast<ssize_t>(resume.size()));
        }
        gdbRunSlice(677376);
        char buffer[256];
        pollfd in = { first, POLLIN, 0 };
        if (poll(&in, 1, 100) > 0) {
            ssize_t n = read(first, buffer, sizeof buffer);
            if (n > 0)
                answer.append(buffer, static_cast<size_t>(n));
        }
    }
    EXPECT_NE(answer.find(frame("1")), std::string::npos) << answer;
    int second = connectTo(port);
    ASSERT_GE(second, 0);
    EXPECT_TRUE(closedByPeer(second)) << "the second debugger is turned away";
    // By now the first debugger has resumed the machine, so only the interrupt byte can stop it. A
    // T02 here shows that refusing the second connection did not disturb the first.
    std::string stop = "\x03";
    ASSERT_EQ(write(first, stop.data(), 1), 1);
    gdbRunSlice(677376);
    char buffer[64];
    pollfd in = { first, POLLIN, 0 };
    ASSERT_GT(poll(&in, 1, 60000), 0);
    ssize_t n = read(first, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), frame("T02")) << "the first one still works";
    close(second);
    close(first);
    gdbDestroy(STOP_ESCAPE);
}

TEST(GdbListener, DebuggerCanAttachAgainAfterDetaching)
{
    MachineFixture machine;
    putCode(CODE, { addiu(A0, A0, 1), beq(0, 0, -2), NOP });
    cpu->pc = CODE;
    cpu->gpr[A0] = 0;
    gdbCreate();
    uint16_t port = freePort();
    ASSERT_TRUE(gdbListen(port));
    int first = connectTo(port);
    ASSERT_GE(first, 0);
    std::string detach = frame("D");
    // The detach is already waiting when the slice accepts the connection; a paused link with
    // nothing to read would otherwise go on serving and not return.
    ASSERT_EQ(write(first, detach.data(), detach.size()), static_cast<ssize_t>(detach.size()));
    EXPECT_EQ(gdbRunSlice(677376), 0u) << "attached, then detached";
    close(first);
    EXPECT_EQ(gdbRunSlice(677376), 0u);
    uint32_t count = cpu->gpr[A0];
    EXPECT_GT(count, 1000u) << "runs on without a debugger";
    int second = connectTo(port);
    ASSERT_GE(second, 0);
    EXPECT_EQ(gdbRunSlice(677376), 0u) << "a new debugger stops the machine";
    EXPECT_TRUE(gdbTakeResynchronise());
    // Taken again after the attach, so that it is the count at which the new debugger stopped the
    // machine.
    count = cpu->gpr[A0];
    // Both packets go in one write, because the slice returns only when something ends the pause;
    // the kill does that after the question is answered.
    std::string request = frame("?") + frame("k");
    ASSERT_EQ(write(second, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    EXPECT_EQ(gdbRunSlice(677376), STOP_KILL);
    EXPECT_EQ(cpu->gpr[A0], count) << "nothing ran between the attach and the kill";
    char buffer[64];
    ssize_t n = read(second, buffer, sizeof buffer);
    // The last '+' acknowledges the kill, which has no reply of its own.
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "+" + frame("S05") + "+");
    close(second);
    gdbDestroy(STOP_KILL);
}

TEST(GdbListener, PortInUseIsRefused)
{
    MachineFixture machine;
    uint16_t port = freePort();
    // The test holds the port itself, so opening the link on it has to fail, and the test closes
    // the socket it made.
    int taken = platformSocketListen(port);
    ASSERT_NE(taken, SOCKET_NONE);
    EXPECT_FALSE(gdbOpen(port)) << "the port is someone else's";
    platformSocketClose(taken);
}

// ---- the option

TEST(GdbOption, PortValues)
{
    // The option takes 1 to 65535. 0 is refused because it is the value that gdbPort has when no
    // link is wanted, as the end of this test shows.
    struct PortCase {
        const char* value;
        SettingsResult result;
        uint16_t port;
    } cases[] = {
        { "1234", SETTINGS_OK, 1234 }, { "65535", SETTINGS_OK, 65535 }, { "1", SETTINGS_OK, 1 },
        { "0", SETTINGS_ERROR, 0 }, { "65536", SETTINGS_ERROR, 0 }, { "-1", SETTINGS_ERROR, 0 },
        { "12ab", SETTINGS_ERROR, 0 }, { "", SETTINGS_ERROR, 0 }, { "99999999999999999999", SETTINGS_ERROR, 0 },
    };
    for (const PortCase& c : cases) {
        // The program name stands behind the option, so a count of 2 used arguments shows that the
        // option and its value were consumed and "prog.exe" was left for the caller.
        const char* texts[] = { "--gdb", c.value, "prog.exe" };
        RunSettings out;
        int used = 0;
        char error[SETTINGS_ERROR_SIZE];
        EXPECT_EQ(settingsParse(3, const_cast<char* const*>(texts), &out, &used, error), c.result) << c.value;
        if (c.result == SETTINGS_OK) {
            EXPECT_EQ(out.gdbPort, c.port);
            EXPECT_EQ(used, 2);
        }
    }
    const char* none[] = { "prog.exe" };
    RunSettings out;
    int used = 0;
    char error[SETTINGS_ERROR_SIZE];
    settingsParse(1, const_cast<char* const*>(none), &out, &used, error);
    EXPECT_EQ(out.gdbPort, 0) << "no link without the option";
    EXPECT_NE(std::string(settingsUsage()).find("--gdb PORT"), std::string::npos);
}

}
