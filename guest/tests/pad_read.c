/* Reads the digital pad in each controller slot through the serial port:
   the address byte 0x01, the read command 0x42 and three more bytes, each
   answer waited for in the port's status. The acknowledge interrupt is on,
   and a hook counts and acknowledges it. The answers are left in a
   PadReadResult at PAD_READ_RESULT, then the program returns. */
#include "ps1.h"
#include "pad_read.h"

#define SIO_DATA 0x1F801040u
#define SIO_STAT 0x1F801044u
#define SIO_MODE 0x1F801048u
#define SIO_CTRL 0x1F80104Au
#define SIO_BAUD 0x1F80104Eu

#define STAT_RX_READY 0x0002u
#define CTRL_ACK      0x0010u
#define CTRL_SELECT   0x1003u   /* DTR, transmit enable, acknowledge interrupt */
#define CTRL_SLOT2    0x2000u

#define result ((volatile struct PadReadResult*)PAD_READ_RESULT)

static void hook(uint32_t pending)
{
    if (pending & IRQ_SIO) {
        result->interrupts++;
        ps1Write16(SIO_CTRL, ps1Read16(SIO_CTRL) | CTRL_ACK);
        ps1Write32(I_STAT, ~IRQ_SIO);
    }
}

static uint8_t exchange(uint8_t byte)
{
    ps1Write8(SIO_DATA, byte);
    while ((ps1Read16(SIO_STAT) & STAT_RX_READY) == 0)
        ;
    return ps1Read8(SIO_DATA);
}

static void readPad(uint16_t control, volatile uint8_t* answers)
{
    static const uint8_t command[PAD_READ_BYTES] = { 0x01, 0x42, 0x00, 0x00, 0x00 };
    ps1Write16(SIO_CTRL, control);
    for (int i = 0; i < PAD_READ_BYTES; i++)
        answers[i] = exchange(command[i]);
    result->statusAfter = ps1Read16(SIO_STAT);
    ps1Write16(SIO_CTRL, 0);
}

int main(void)
{
    result->magic = 0;
    result->interrupts = 0;
    ps1SetIrqHook(hook);
    ps1Write32(I_MASK, ps1Read32(I_MASK) | IRQ_SIO);
    ps1ExitCritical();

    ps1Write16(SIO_MODE, 0x000D);
    ps1Write16(SIO_BAUD, 0x0088);
    readPad(CTRL_SELECT, result->first);
    readPad(CTRL_SELECT | CTRL_SLOT2, result->second);
    for (int spin = 0; spin < 100000 && result->interrupts < 2 * PAD_READ_BYTES; spin++)
        ;

    ps1EnterCritical();
    ps1SetIrqHook(0);
    result->magic = PAD_READ_MAGIC;
    return 0;
}
