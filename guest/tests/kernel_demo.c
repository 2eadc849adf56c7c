/* What a small program written against the usual development kits does on
   our boot ROM alone: printf, the heap, an event on the vertical blank, an
   interrupt chain entry counting blanks, and the pads read by the kernel. */
#include "ps1.h"
#include "ps1-kernel.h"

#define HEAP_SIZE 0x8000

static uint8_t heap[HEAP_SIZE];
static uint8_t pad1[34], pad2[34];
static volatile uint32_t blanks;

static uint32_t countBlank(void)
{
    if (ps1Read32(I_STAT) & ps1Read32(I_MASK) & IRQ_VBLANK)
        blanks++;
    return 0;
}

static struct KernelChainEntry counter = { 0, 0, countBlank, 0 };

int main(void)
{
    InitHeap(heap, sizeof heap);
    char* name = malloc(16);
    strcpy(name, "vantrel");
    printf("hello from %s, %d bytes of heap\n", name, HEAP_SIZE);

    uint32_t vsync = OpenEvent(EVENT_CLASS_RCNT(3), EVENT_SPEC_INTERRUPT, EVENT_MODE_READY, 0);
    EnableEvent(vsync);
    SysEnqIntRP(1, &counter);
    InitPad(pad1, sizeof pad1, pad2, sizeof pad2);
    StartPad();
    for (int frame = 1; frame <= 3; frame++) {
        WaitEvent(vsync);
        printf("frame %d: pad 1 %02X %02X %04X, pad 2 %02X %02X %04X\n", frame, pad1[0], pad1[1],
               pad1[2] | pad1[3] << 8, pad2[0], pad2[1], pad2[2] | pad2[3] << 8);
    }
    StopPad();
    SysDeqIntRP(1, &counter);
    printf("%s counted %s blanks\n", name, blanks >= 3 ? "all" : "too few");
    free(name);
    return 0;
}
