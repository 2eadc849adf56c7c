#pragma once

// The framing of the debugger's remote serial protocol on one connection:
// "$data#cc" packets with a two-digit checksum, "+" / "-" acknowledgements
// (until no-acknowledgement mode is agreed), "}" escapes and the interrupt
// byte. Input is taken as it comes; nothing here waits on the peer.

#include <cstddef>
#include <cstdint>

// Most data bytes of one packet either way; qSupported announces it.
constexpr size_t RSP_PACKET_SIZE = 0x4000;
constexpr uint8_t RSP_INTERRUPT_BYTE = 0x03;

enum RspEvent : int {
    RSP_NONE,      // no complete packet yet
    RSP_PACKET,    // data / length hold a packet (tooLong: it was cut short)
    RSP_INTERRUPT, // the interrupt byte arrived between packets
    RSP_CLOSED,    // the peer closed the connection or it failed
};

enum RspParse : int { RSP_IDLE, RSP_DATA, RSP_CHECK_HIGH, RSP_CHECK_LOW };

struct RspLink {
    int socket;
    bool noAck;
    RspParse parse;
    bool escaped;
    bool tooLong;
    uint8_t sum;
    uint8_t check;
    size_t length;
    char data[RSP_PACKET_SIZE + 1]; // the packet's unescaped data, terminated
    uint8_t input[4096];
    size_t inputUsed;
    size_t inputLength;
    char sent[2 * RSP_PACKET_SIZE + 8]; // the last packet sent as framed, for a resend
    size_t sentLength;
};

// Takes over an open connection; the link starts in acknowledgement mode.
void rspStart(RspLink& link, int socket);
// The next event from what has arrived so far; reads the connection without
// waiting when the buffered bytes run out.
RspEvent rspPoll(RspLink& link);
// Frames and sends one packet; false when the connection failed.
bool rspSend(RspLink& link, const char* data, size_t length);
bool rspSendText(RspLink& link, const char* text);
