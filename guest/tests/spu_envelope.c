/* A sample played the way a program built with the usual SDK's sound
   library plays it: the SPU set up as SpuInit does, the sample sent by DMA
   as SpuWrite does, the voice's volume, pitch, address and ADSR set as
   SpuSetVoiceAttr does, then SpuSetKey on, a wait in the sustain reading the
   envelope (SpuGetVoiceEnvelope), SpuSetKey off and a wait until it has
   faded. The results are in spu_envelope.h. */
#include "ps1.h"
#include "spu_envelope.h"

#define SPU_VOICE(v, r)      (0x1F801C00u + 16u * (v) + (r))
#define SPU_MAIN_VOLUME_L    0x1F801D80u
#define SPU_MAIN_VOLUME_R    0x1F801D82u
#define SPU_KEY_ON           0x1F801D88u
#define SPU_KEY_OFF          0x1F801D8Cu
#define SPU_TRANSFER_ADDRESS 0x1F801DA6u
#define SPU_CONTROL          0x1F801DAAu
#define SPU_TRANSFER_CONTROL 0x1F801DACu
#define SPU_ON               0xC000u /* enabled, unmuted */
#define SPU_DMA_WRITE        0x0020u
#define DMA_SPU_CHANNEL      4
#define DMA_START            0x01000201u
#define WAIT_LIMIT           2000000u

static uint8_t sample[32] __attribute__((aligned(4)));

static void makeSample(void)
{
    for (int b = 0; b < 2; b++) {
        uint8_t* block = sample + 16 * b;
        block[0] = SPU_ENVELOPE_HEADER;
        block[1] = b == 0 ? 0x04 : 0x03;
        for (int i = 2; i < 16; i++)
            block[i] = SPU_ENVELOPE_NIBBLES;
    }
}

static void spuInit(void)
{
    ps1Write16(SPU_CONTROL, 0);
    ps1Write16(SPU_TRANSFER_CONTROL, 0x0004);
    ps1Write16(SPU_KEY_OFF, 0xFFFF);
    ps1Write16(SPU_KEY_OFF + 2, 0x00FF);
    ps1Write16(SPU_CONTROL, SPU_ON);
    ps1Write16(SPU_MAIN_VOLUME_L, 0x3FFF);
    ps1Write16(SPU_MAIN_VOLUME_R, 0x3FFF);
}

static void spuWrite(uint32_t address, const uint8_t* data, uint32_t bytes)
{
    ps1Write16(SPU_TRANSFER_ADDRESS, (uint16_t)(address / 8));
    ps1Write16(SPU_CONTROL, SPU_ON | SPU_DMA_WRITE);
    ps1Write32(DMA_DPCR, ps1Read32(DMA_DPCR) | 0x8u << (4 * DMA_SPU_CHANNEL));
    ps1Write32(DMA_MADR(DMA_SPU_CHANNEL), (uint32_t)data & 0x1FFFFFu);
    ps1Write32(DMA_BCR(DMA_SPU_CHANNEL), 0x00010000u | bytes / 4);
    ps1Write32(DMA_CHCR(DMA_SPU_CHANNEL), DMA_START);
    for (uint32_t i = 0; i < WAIT_LIMIT && (ps1Read32(DMA_CHCR(DMA_SPU_CHANNEL)) & 0x01000000u); i++)
        ;
    ps1Write16(SPU_CONTROL, SPU_ON);
}

static void setVoiceAttr(int v)
{
    ps1Write16(SPU_VOICE(v, 0x0), 0x3FFF);
    ps1Write16(SPU_VOICE(v, 0x2), 0x3FFF);
    ps1Write16(SPU_VOICE(v, 0x4), SPU_ENVELOPE_PITCH);
    ps1Write16(SPU_VOICE(v, 0x6), SPU_ENVELOPE_SAMPLE_ADDRESS / 8);
    ps1Write16(SPU_VOICE(v, 0x8), SPU_ENVELOPE_ADSR_LOW);
    ps1Write16(SPU_VOICE(v, 0xA), SPU_ENVELOPE_ADSR_HIGH);
}

static uint32_t envelope(int v) { return ps1Read16(SPU_VOICE(v, 0xC)); }

int main(void)
{
    struct SpuEnvelopeResult* result = (struct SpuEnvelopeResult*)SPU_ENVELOPE_RESULT;
    result->magic = 0;
    result->peak = 0;
    result->released = 0;
    makeSample();
    spuInit();
    spuWrite(SPU_ENVELOPE_SAMPLE_ADDRESS, sample, sizeof sample);
    setVoiceAttr(0);
    ps1Write16(SPU_KEY_ON, 1);
    /* Up through the attack to the top, down through the decay. */
    uint32_t level = 0, i;
    for (i = 0; i < WAIT_LIMIT && level < 0x7FFF; i++) {
        level = envelope(0);
        if (level > result->peak)
            result->peak = level;
    }
    for (i = 0; i < WAIT_LIMIT && envelope(0) > 0x4000; i++)
        ;
    for (i = 0; i < SPU_ENVELOPE_HOLD_READS; i++)
        level = envelope(0);
    result->sustain = level;
    ps1Write16(SPU_KEY_OFF, 1);
    for (i = 0; i < WAIT_LIMIT && envelope(0) != 0; i++)
        ;
    result->released = envelope(0) == 0;
    /* A little silence after the release. */
    for (i = 0; i < 2000; i++)
        (void)envelope(0);
    result->magic = SPU_ENVELOPE_MAGIC;
    return 0;
}
