// The remote serial protocol's framing: parses packets byte by byte as they
// arrive, acknowledges them, resends the last packet when the peer asks, and
// frames replies with their checksum.
#include "gdb/link.h"

#include <cstring>

#include "platform/socket.h"

namespace {

// How long a reply may wait for room in a full connection.
constexpr int SEND_TIMEOUT_MS = 5000;
constexpr char HEX_DIGITS[] = "0123456789abcdef";

// Returns 0 to 15 for a hex digit in either case, or -1, which callers must test before using the
// value as bits.
int hexValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool sendRaw(RspLink& link, const void* bytes, size_t length)
{
    return platformSocketWrite(link.socket, static_cast<const uint8_t*>(bytes), length, SEND_TIMEOUT_MS);
}

void acknowledge(RspLink& link, char answer)
{
    if (!link.noAck)
        sendRaw(link, &answer, 1);
}

// Also runs when '$' arrives in the middle of a packet, so everything left by the abandoned one
// has to be reset here.
void startPacket(RspLink& link)
{
    link.parse = RSP_DATA;
    link.escaped = false;
    link.tooLong = false;
    link.sum = 0;
    link.length = 0;
}

void appendData(RspLink& link, uint8_t c)
{
    // Bytes past the limit are dropped, but takeData has already added them to the sum, so the
    // checksum still matches. Length can reach RSP_PACKET_SIZE itself, so data needs one more byte
    // for the terminator.
    if (link.length >= RSP_PACKET_SIZE) {
        link.tooLong = true;
        return;
    }
    link.data[link.length++] = static_cast<char>(c);
}

// One byte of a packet's data: the checksum covers the bytes as sent.
void takeData(RspLink& link, uint8_t c)
{
    // Tested before the escape state, because a raw '#' ends the data even straight after '}'.
    if (c == '#') {
        link.parse = RSP_CHECK_HIGH;
        return;
    }
    link.sum = static_cast<uint8_t>(link.sum + c);
    if (link.escaped) {
        link.escaped = false;
        // The escaped byte was sent with bit 0x20 flipped: '}' followed by 0x03 yields 0x23, a
        // literal '#'.
        appendData(link, c ^ 0x20);
    } else if (c == '}') {
        link.escaped = true;
    } else {
        appendData(link, c);
    }
}

// One byte; true when it completed an event.
bool takeByte(RspLink& link, uint8_t c, RspEvent* event)
{
    // The interrupt byte and the resend request count only between packets; inside one they are
    // ordinary data.
    switch (link.parse) {
    case RSP_IDLE:
        if (c == '$')
            startPacket(link);
        else if (c == '-' && link.sentLength > 0)
            sendRaw(link, link.sent, link.sentLength);
        else if (c == RSP_INTERRUPT_BYTE) {
            *event = RSP_INTERRUPT;
            return true;
        }
        return false;
    case RSP_DATA:
        // A packet start inside a packet: the earlier one was broken off.
        if (c == '$')
            startPacket(link);
        else
            takeData(link, c);
        return false;
    case RSP_CHECK_HIGH: {
        int digit = hexValue(c);
        if (digit < 0) {
            link.parse = RSP_IDLE;
            acknowledge(link, '-');
            return false;
        }
        // The high digit waits here for the low one: '9' then 'a' gives 0x90 | 0x0a = 0x9a.
        link.check = static_cast<uint8_t>(digit << 4);
        link.parse = RSP_CHECK_LOW;
        return false;
    }
    case RSP_CHECK_LOW: {
        // Set before the checks so that a good or a bad checksum alike leaves the parser ready for
        // the next '$'.
        link.parse = RSP_IDLE;
        int digit = hexValue(c);
        if (digit < 0 || static_cast<uint8_t>(link.check | digit) != link.sum) {
            acknowledge(link, '-');
            return false;
        }
        acknowledge(link, '+');
        link.data[link.length] = '\0';
        *event = RSP_PACKET;
        return true;
    }
    }
    return false;
}

}

void rspStart(RspLink& link, int socket)
{
    link.socket = socket;
    link.noAck = false;
    link.parse = RSP_IDLE;
    link.escaped = false;
    link.tooLong = false;
    link.length = 0;
    link.inputUsed = 0;
    link.inputLength = 0;
    link.sentLength = 0;
}

// Returns at the first event and leaves the remaining input buffered for the next call. A packet
// in link.data must be used before polling again, since a following '$' overwrites it.
RspEvent rspPoll(RspLink& link)
{
    for (;;) {
        while (link.inputUsed < link.inputLength) {
            RspEvent event = RSP_NONE;
            if (takeByte(link, link.input[link.inputUsed++], &event))
                return event;
        }
        int n = platformSocketRead(link.socket, link.input, sizeof link.input);
        if (n == SOCKET_WOULD_BLOCK)
            return RSP_NONE;
        if (n == SOCKET_CLOSED)
            return RSP_CLOSED;
        link.inputUsed = 0;
        link.inputLength = static_cast<size_t>(n);
    }
}

// Builds the frame in link.sent, where it stays for a resend until the next reply replaces it.
// "OK" sums to 0x4f + 0x4b = 0x9a and goes out as $OK#9a.
bool rspSend(RspLink& link, const char* data, size_t length)
{
    char* out = link.sent;
    size_t room = sizeof link.sent - 4;
    size_t used = 0;
    uint8_t sum = 0;
    out[used++] = '$';
    // A pass can write two bytes, an escape and its byte, so both must fit before it starts; the
    // space held back takes '#' and the two digits.
    for (size_t i = 0; i < length && used + 2 <= room; i++) {
        auto c = static_cast<uint8_t>(data[i]);
        // '*' is escaped too, because in a reply it would announce a run-length count.
        if (c == '$' || c == '#' || c == '}' || c == '*') {
            out[used++] = '}';
            sum = static_cast<uint8_t>(sum + '}');
            c ^= 0x20;
        }
        out[used++] = static_cast<char>(c);
        sum = static_cast<uint8_t>(sum + c);
    }
    out[used++] = '#';
    out[used++] = HEX_DIGITS[sum >> 4];
    out[used++] = HEX_DIGITS[sum & 15];
    link.sentLength = used;
    return sendRaw(link, out, used);
}

bool rspSendText(RspLink& link, const char* text) { return rspSend(link, text, strlen(text)); }
