/* Results of the sdk_dma guest program, shared with the host test: the DMA
   sequences the usual SDKs run (the channel reset of their graphics
   initialisation, an ordering table cleared and drawn, sound RAM written
   and read back by DMA), and transfers aimed at the BIOS ROM. */
#ifndef SDK_DMA_H
#define SDK_DMA_H

#include <stdint.h>

#define SDK_DMA_MAGIC  0x53444D41u  /* "SDMA", written last */
#define SDK_DMA_RESULT 0x80100000u
#define SDK_DMA_OT_ENTRIES 8u
#define SDK_DMA_SOUND_WORDS 64u     /* four blocks of sixteen words */

struct SdkDmaResult {
    uint32_t magic;
    uint32_t resetChcr;     /* channel 2's CHCR after 0x00000201 without DPCR */
    uint32_t dpcr;          /* DPCR after the SDK's read-modify-write enabling channel 2 */
    uint32_t otAddress;     /* the ordering table's first entry's address */
    uint32_t soundBack;     /* the address sound RAM is read back to */
    uint32_t otFirst;       /* the ordering table's first entry: the end marker */
    uint32_t otLast;        /* its last entry: a link to the one before */
    uint32_t otcChcr;       /* channel 6's CHCR after the clear */
    uint32_t listMadr;      /* channel 2's MADR after the list: its end marker */
    uint32_t listDicr;      /* DICR after the list, before the acknowledge */
    uint32_t spuStatWrite;  /* SPUSTAT in the DMA write mode */
    uint32_t spuStatRead;   /* SPUSTAT in the DMA read mode */
    uint32_t spuMatches;    /* 1 when the words read back are the words written */
    uint32_t spuMadr;       /* channel 4's MADR after the read: its end address */
    uint32_t romBefore[2];  /* the ROM words at 0xBFC7FF00 and 0xBFC00000 */
    uint32_t romAfter[2];   /* the same after DMA 2 and DMA 3 were aimed at them */
    uint32_t busDicr;       /* DICR after those transfers */
    uint32_t busIrq;        /* I_STAT's DMA bit after them */
};

#endif
