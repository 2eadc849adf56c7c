/* A program as the common open-source SDK builds one: its crt0 leaves sp as
   the loader gave it (the header names no stack), the library's interrupt
   dispatcher runs from the custom exit and acknowledges the sources itself
   (with the kernel's automatic acknowledging turned off, as the library's
   reset does), the pads are polled through the word of PadInit, and a root
   counter runs through SetRCnt. It runs SDK_STYLE_FRAMES blanks, leaves
   what it saw in an SdkStyleRecord and returns SDK_STYLE_EXIT from main. */
#include "ps1.h"
#include "ps1-kernel.h"
#include "sdk_style.h"

#define record ((volatile struct SdkStyleRecord*)SDK_STYLE_RECORD)
#define SPIN_LIMIT 20000000

int main(void);

/* crt0: note the stack as found, gp, .bss, main, exit with its result. */
__asm__(".section .text.start, \"ax\", @progbits\n"
        ".set noreorder\n"
        ".globl _start\n"
        "_start:\n"
        "    li    $t0, 0x80100000\n"
        "    sw    $sp, 0($t0)\n"
        "    sw    $fp, 4($t0)\n"
        "    la    $gp, _gp\n"
        "    la    $t0, __bss_start\n"
        "    la    $t1, __bss_end\n"
        "1:  beq   $t0, $t1, 2f\n"
        "    nop\n"
        "    sw    $zero, 0($t0)\n"
        "    b     1b\n"
        "    addiu $t0, $t0, 4\n"
        "2:  jal   main\n"
        "    addiu $sp, $sp, -16\n"
        "    jal   exit\n"
        "    move  $a0, $v0\n"
        ".set reorder\n"
        ".text\n");

static volatile uint32_t vblanks;
static uint32_t padWord;
static KernelJumpBuffer dispatchBuffer;
static uint32_t dispatchStack[512];

/* The library's dispatcher: entered from the custom exit with interrupts
   off, it serves what I_STAT holds and returns through the kernel. */
static void dispatch(void)
{
    uint32_t pending = ps1Read32(I_STAT) & ps1Read32(I_MASK);
    if (pending & IRQ_VBLANK)
        vblanks++;
    if (pending & IRQ_TIMER1)
        record->rc1 += 1;
    if (pending & ~(IRQ_VBLANK | IRQ_TIMER1))
        record->others += 1;
    ps1Write32(I_STAT, ~pending);
    ReturnFromException();
}

static void installDispatcher(void)
{
    uint32_t gp;
    __asm__ volatile("move %0, $gp" : "=r"(gp));
    dispatchBuffer.ra = (uint32_t)dispatch;
    dispatchBuffer.sp = (uint32_t)&dispatchStack[512 - 4];
    dispatchBuffer.fp = dispatchBuffer.sp;
    dispatchBuffer.gp = gp;
    ChangeClearRCnt(0, 0);
    ChangeClearRCnt(1, 0);
    ChangeClearRCnt(2, 0);
    ChangeClearRCnt(3, 0);
    ChangeClearPad(0);
    SetCustomExitFromException(&dispatchBuffer);
}

int main(void)
{
    EnterCriticalSection();
    installDispatcher();
    record->padInit = (uint32_t)PadInit(PAD_INIT_TYPE, &padWord);
    record->setRCnt = (uint32_t)SetRCnt(EVENT_CLASS_RCNT(1), SDK_STYLE_LINES, RCNT_FLAG_INTERRUPT);
    StartRCnt(1);
    /* As the library's callback set-up does: what the boot left pending goes. */
    ps1Write32(I_STAT, ~(IRQ_VBLANK | IRQ_TIMER1));
    ps1Write32(I_MASK, ps1Read32(I_MASK) | IRQ_VBLANK | IRQ_TIMER1);
    ExitCriticalSection();

    int spin = 0;
    while (vblanks < SDK_STYLE_FRAMES && spin < SPIN_LIMIT) {
        *(volatile uint32_t*)&padWord = 0;
        while (*(volatile uint32_t*)&padWord == 0 && ++spin < SPIN_LIMIT)
            ;
        if (*(volatile uint32_t*)&padWord != 0)
            record->polls += 1;
    }
    EnterCriticalSection();
    StopRCnt(1);
    record->vblanks = vblanks;
    record->padWord = padWord;
    record->done = SDK_STYLE_EXIT;
    return SDK_STYLE_EXIT;
}
