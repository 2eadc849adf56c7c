/* Runs the program the host placed in memory through Exec, with the header
   buffer the host wrote; notes its own sp and fp at the call and Exec's
   answer in an ExecHeaderRecord. */
#include "ps1-kernel.h"
#include "exec_header.h"

#define record ((volatile struct ExecHeaderRecord*)EXEC_HEADER_RECORD)

int main(void)
{
    uint32_t sp, fp;
    __asm__ volatile("move %0, $sp\n\tmove %1, $fp" : "=r"(sp), "=r"(fp));
    record->callerSp = sp;
    record->callerFp = fp;
    record->result = (uint32_t)Exec((struct KernelExec*)EXEC_HEADER_BUFFER, 1, 0);
    record->done = 1;
    return EXEC_HEADER_EXIT;
}
