/* The pads: once started, both slots are read through the serial port at
   every vertical blank (select, 0x01, 0x42, then the answer bytes, each
   waited for in the port's status) into the buffers of InitPad and the word
   of PadInit. */
#include "kernel.h"

#define SIO_DATA 0x1F801040u
#define SIO_STAT 0x1F801044u
#define SIO_MODE 0x1F801048u
#define SIO_CTRL 0x1F80104Au
#define SIO_BAUD 0x1F80104Eu
#define STAT_RX_READY 0x0002u
#define CTRL_SELECT 0x0003u    /* DTR and transmit enable */
#define CTRL_SLOT2 0x2000u
#define PAD_MODE 0x000Du       /* 8 bits, factor 1 */
#define PAD_BAUD 0x0088u
#define PAD_ANSWER_WAIT 20000  /* polls; the first answer after reset is slow */
#define PAD_BYTES 4
#define NO_PAD 0xFFu
#define PAD_ID_DIGITAL 0x41u
#define PAD_ID_NEGCON 0x23u
/* The types PadInit takes. */
#define PAD_INIT_TYPE 0x20000000u
#define PAD_INIT_TYPE_ALT 0x20000001u

typedef struct PadSlot {
    uint8_t* buffer;
    uint32_t size;
} PadSlot;

static PadSlot slots[2];
static uint32_t started;
static uint32_t clearVblank;
static uint32_t* padWord;
static uint32_t padWordValue;

void kernelPadInit(void)
{
    slots[0].buffer = slots[1].buffer = 0;
    started = 0;
    clearVblank = 1;
    padWord = 0;
    padWordValue = 0xFFFFFFFFu;
}

/* One byte out, its answer in; -1 when none came. */
static int exchange(uint8_t byte)
{
    IO8(SIO_DATA) = byte;
    for (int wait = 0; wait < PAD_ANSWER_WAIT; wait++)
        if (IO16(SIO_STAT) & STAT_RX_READY)
            return IO8(SIO_DATA);
    return -1;
}

/* answer: 0x00 or NO_PAD, the id byte, the two button bytes (pressed = 0). */
static void readSlot(int slot, uint8_t answer[PAD_BYTES])
{
    static const uint8_t command[5] = { 0x01, 0x42, 0x00, 0x00, 0x00 };
    int bytes[5];
    IO16(SIO_CTRL) = CTRL_SELECT | (slot ? CTRL_SLOT2 : 0);
    int answered = 1;
    for (int i = 0; i < 5 && answered; i++) {
        bytes[i] = exchange(command[i]);
        answered = bytes[i] >= 0;
    }
    IO16(SIO_CTRL) = 0;
    if (!answered) {
        answer[0] = NO_PAD;
        answer[1] = answer[2] = answer[3] = NO_PAD;
        return;
    }
    answer[0] = 0x00;
    answer[1] = (uint8_t)bytes[1];
    answer[2] = (uint8_t)bytes[3];
    answer[3] = (uint8_t)bytes[4];
}

/* One slot's halfword of PadInit's word: the button bytes active low, the
   first in the upper 8 bits; 0xFFFF when nothing answered or the pad is
   neither digital (0x41) nor a NeGcon (0x23). */
static uint32_t oldPadHalf(const uint8_t answer[PAD_BYTES])
{
    if (answer[0] != 0 || (answer[1] != PAD_ID_DIGITAL && answer[1] != PAD_ID_NEGCON))
        return 0xFFFFu;
    return (uint32_t)answer[2] << 8 | answer[3];
}

uint32_t kPadInterrupt(void)
{
    if (!started || !(irqPending & IRQ_VBLANK))
        return 0;
    uint8_t answers[2][PAD_BYTES];
    for (int slot = 0; slot < 2; slot++) {
        readSlot(slot, answers[slot]);
        PadSlot* s = &slots[slot];
        if (s->buffer)
            for (uint32_t i = 0; i < PAD_BYTES && i < s->size; i++)
                s->buffer[i] = answers[slot][i];
    }
    padWordValue = oldPadHalf(answers[0]) | oldPadHalf(answers[1]) << 16;
    if (padWord)
        *padWord = padWordValue;
    if (clearVblank) {
        IO(I_STAT) = ~IRQ_VBLANK;
        irqAutoAcked = 1;
    }
    return 0;
}

static void startReading(void)
{
    IO16(SIO_MODE) = PAD_MODE;
    IO16(SIO_BAUD) = PAD_BAUD;
    IO16(SIO_CTRL) = 0;
    started = 1;
    IO(I_MASK) |= IRQ_VBLANK;
    kInterruptsOn();
}

static void setSlot(int slot, uint8_t* buffer, uint32_t size)
{
    slots[slot].buffer = kWritable(buffer, size < PAD_BYTES ? size : PAD_BYTES) ? buffer : 0;
    slots[slot].size = size;
}

int k_InitPad(uint8_t* buffer1, uint32_t size1, uint8_t* buffer2, uint32_t size2)
{
    setSlot(0, buffer1, size1);
    setSlot(1, buffer2, size2);
    for (int slot = 0; slot < 2; slot++)
        for (uint32_t i = 0; slots[slot].buffer && i < PAD_BYTES && i < slots[slot].size; i++)
            slots[slot].buffer[i] = NO_PAD;
    return 1;
}

int k_StartPad(void)
{
    startReading();
    return 1;
}

void k_StopPad(void) { started = 0; }

int k_PadInit(uint32_t type, uint32_t* dest)
{
    if (type != PAD_INIT_TYPE && type != PAD_INIT_TYPE_ALT)
        return 0;
    padWord = kWritable(dest, 4) && ((uint32_t)dest & 3) == 0 ? dest : 0;
    padWordValue = 0xFFFFFFFFu;
    startReading();
    return 2;
}

uint32_t k_PadRead(uint32_t port)
{
    (void)port;
    return padWordValue;
}

int k_ChangeClearPad(uint32_t flag)
{
    uint32_t old = clearVblank;
    clearVblank = flag != 0;
    return (int)old;
}
