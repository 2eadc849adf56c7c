/* 32-bit stores to the 16-bit sound registers; the results are in
   spu_words.h. */
#include "ps1.h"
#include "spu_words.h"

int main(void)
{
    struct SpuWordsResult* result = (struct SpuWordsResult*)SPU_WORDS_RESULT;
    result->magic = 0;
    ps1Write32(SPU_MAIN_VOLUME, SPU_WORDS_MAIN_VOLUME);
    result->mainVolume = ps1Read32(SPU_MAIN_VOLUME);
    result->mainVolumeLow = ps1Read16(SPU_MAIN_VOLUME);
    result->mainVolumeHigh = ps1Read16(SPU_MAIN_VOLUME + 2);
    /* Cleared first because the loop ORs each byte in at its own offset: bytes FF, 3F, AA, 2A in
       address order would rebuild 0x2AAA3FFF. */
    result->mainVolumeBytes = 0;
    for (uint32_t i = 0; i < 4; i++)
        result->mainVolumeBytes |= (uint32_t)ps1Read8(SPU_MAIN_VOLUME + i) << (8 * i);

    /* The value has bits in both halves, 0x0005 low and 0x00A0 high, so losing either halfword of
       the store would show in the reads below. */
    ps1Write32(SPU_KEY_ON, SPU_WORDS_KEY_ON);
    result->keyOn = ps1Read32(SPU_KEY_ON);
    result->keyOnLow = ps1Read16(SPU_KEY_ON);
    result->keyOnHigh = ps1Read16(SPU_KEY_ON + 2);
    ps1Write32(SPU_KEY_OFF, SPU_WORDS_KEY_OFF);
    result->keyOff = ps1Read32(SPU_KEY_OFF);

    /* Voice 5 puts this word at 0x1F801C50, with 0x0800 in the halfword there and 0x1234 in the
       one at 0x1F801C52. */
    ps1Write32(SPU_VOICE_VOLUME(SPU_WORDS_VOICE), SPU_WORDS_VOICE_VOLUME);
    result->voiceVolume = ps1Read32(SPU_VOICE_VOLUME(SPU_WORDS_VOICE));
    result->magic = SPU_WORDS_MAGIC;
    return 0;
}
