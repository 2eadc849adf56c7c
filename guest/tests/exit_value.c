/* Ends through the kernel's exit with 7 (its end-to-end test reads the
   launcher's exit status), before the return that would give 1. */
#include "ps1-kernel.h"

int main(void)
{
    exit(7);
    return 1;
}
