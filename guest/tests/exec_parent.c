/* Loads CHILD.EXE from the disc with Load, runs it with Exec and goes on
   once it has returned; then asks Load for a program the disc lacks. */
#include "ps1-kernel.h"
#include "exec_child.h"

int main(void)
{
    static struct KernelExec exec;
    volatile uint32_t* mark = (volatile uint32_t*)EXEC_CHILD_MARK;
    mark[0] = 0;
    int loaded = Load("cdrom:\\CHILD.EXE;1", &exec);
    printf("exec_parent: load %d pc %08x at %08x\n", loaded, exec.pc0, exec.tAddr);
    int ran = Exec(&exec, 7, 0);
    printf("exec_parent: exec %d mark %x argument %d\n", ran, mark[0], mark[1]);
    printf("exec_parent: missing %d\n", Load("cdrom:\\NONE.EXE;1", &exec));
    return 0;
}
