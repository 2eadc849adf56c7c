/* The spu_envelope guest program's sample, voice settings and results,
   shared with the host test. */
#ifndef SPU_ENVELOPE_H
#define SPU_ENVELOPE_H

#include <stdint.h>

#define SPU_ENVELOPE_MAGIC  0x53504541u /* "SPEA", written last */
#define SPU_ENVELOPE_RESULT 0x80100000u

#define SPU_ENVELOPE_SAMPLE_ADDRESS 0x1000u
/* Two blocks of one level: shift 1, every nibble 4 (0x2000); the first
   starts the loop, the second ends it and repeats. */
#define SPU_ENVELOPE_HEADER 0x01u
#define SPU_ENVELOPE_NIBBLES 0x44u
#define SPU_ENVELOPE_LEVEL 0x2000
/* Attack linear, rate 0x28 (shift 10, step +7); decay shift 4; sustain
   level 7 (0x4000); sustain rate 0x7F (holds); release linear, shift 12. */
#define SPU_ENVELOPE_ADSR_LOW  0x2847u
#define SPU_ENVELOPE_ADSR_HIGH 0x1FCCu
#define SPU_ENVELOPE_PITCH 0x1000u
#define SPU_ENVELOPE_HOLD_READS 20000u /* envelope reads in the sustain before key off */

struct SpuEnvelopeResult {
    uint32_t magic;
    uint32_t peak;       /* highest envelope level read */
    uint32_t sustain;    /* the level read just before key off */
    uint32_t released;   /* 1 when the level read 0 after key off */
};

#endif
