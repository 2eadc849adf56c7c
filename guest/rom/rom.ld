/* Our boot ROM: code and constants at the reset address; the low-RAM image
   (exception vector and call stubs at 0x80, the A, B and C tables at their
   fixed addresses followed by the kernel's data) and the idle stub at
   0x80030000 are stored after the code and copied into place at reset. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_reset)

MEMORY
{
    rom (rx)     : ORIGIN = 0xBFC00000, LENGTH = 512K
    lowcode (rx) : ORIGIN = 0x80000080, LENGTH = 0x80
    kdata (rw)   : ORIGIN = 0x80000200, LENGTH = 0x3E00
    idle (rx)    : ORIGIN = 0x80030000, LENGTH = 0x100
}

SECTIONS
{
    .text : {
        KEEP(*(.text.reset))
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
    } > rom

    .lowcode : {
        __lowcode_start = .;
        KEEP(*(.lowcode))
        . = ALIGN(4);
        __lowcode_end = .;
    } > lowcode AT > rom
    __lowcode_load = LOADADDR(.lowcode);

    .atable : { KEEP(*(.atable)) } > kdata AT > rom
    .btable : { KEEP(*(.btable)) } > kdata AT > rom
    .ctable : { KEEP(*(.ctable)) } > kdata AT > rom
    .data : {
        *(.data .data.* .sdata .sdata.*)
        . = ALIGN(4);
        __kdata_end = .;
    } > kdata AT > rom
    __kdata_start = ADDR(.atable);
    __kdata_load = LOADADDR(.atable);

    .bss (NOLOAD) : {
        __kbss_start = .;
        *(.bss .bss.* .sbss .sbss.* .scommon COMMON)
        . = ALIGN(4);
        __kbss_end = .;
    } > kdata

    .idle : {
        __idle_start = .;
        KEEP(*(.idle))
        . = ALIGN(4);
        __idle_end = .;
    } > idle AT > rom
    __idle_load = LOADADDR(.idle);

    ASSERT(ADDR(.btable) == 0x80000500, "the A table must hold 0xC0 entries at 0x200")
    ASSERT(ADDR(.ctable) == 0x80000700, "the B table must hold 0x80 entries at 0x500")
    ASSERT(ADDR(.data) == 0x80000780, "the C table must hold 0x20 entries at 0x700")
    ASSERT(LOADADDR(.data) == LOADADDR(.atable) + 0x580, "the tables and data must be one image")
    ASSERT(__kbss_end <= 0x80004000, "the kernel's data runs into its pool")

    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note .note.*)
        *(.eh_frame) *(.mdebug.*)
    }
}
