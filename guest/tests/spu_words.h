/* Results of the spu_words guest program, shared with the host test: 32-bit
   stores to the 16-bit sound registers (main volume, key-on, key-off, a
   voice's volumes), read back as halfwords, as words and as bytes. */
#ifndef SPU_WORDS_H
#define SPU_WORDS_H

#include <stdint.h>

#define SPU_WORDS_MAGIC  0x53505533u  /* "SPU3", written last */
#define SPU_WORDS_RESULT 0x80100000u

#define SPU_MAIN_VOLUME  0x1F801D80u
#define SPU_KEY_ON       0x1F801D88u
#define SPU_KEY_OFF      0x1F801D8Cu
#define SPU_VOICE_VOLUME(v) (0x1F801C00u + 16u * (v))

#define SPU_WORDS_MAIN_VOLUME 0x2AAA3FFFu  /* right 0x2AAA, left 0x3FFF */
#define SPU_WORDS_KEY_ON      0x00A00005u  /* voices 0, 2, 21, 23 */
#define SPU_WORDS_KEY_OFF     0x00800001u  /* voices 0, 23 */
#define SPU_WORDS_VOICE       5u
#define SPU_WORDS_VOICE_VOLUME 0x12340800u /* right 0x1234, left 0x0800 */

struct SpuWordsResult {
    uint32_t magic;
    uint32_t mainVolume;     /* word read */
    uint32_t mainVolumeLow;  /* halfword reads */
    uint32_t mainVolumeHigh;
    uint32_t mainVolumeBytes; /* the four byte reads, first in the low byte */
    uint32_t keyOn;
    uint32_t keyOnLow;
    uint32_t keyOnHigh;
    uint32_t keyOff;
    uint32_t voiceVolume;
};

#endif
