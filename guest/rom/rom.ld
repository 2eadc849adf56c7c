/* Our boot ROM: code at the reset address, plus two pieces of RAM code that
   the reset code copies into place (the exception vector stub and the idle
   loop). Their load addresses follow the code in the image. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_reset)

MEMORY
{
    rom (rx)    : ORIGIN = 0xBFC00000, LENGTH = 512K
    vector (rx) : ORIGIN = 0x80000080, LENGTH = 0x80
    idle (rx)   : ORIGIN = 0x80030000, LENGTH = 0x100
}

SECTIONS
{
    .text : {
        KEEP(*(.text.reset))
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
    } > rom

    .vector : {
        __vector_start = .;
        KEEP(*(.vector))
        . = ALIGN(4);
        __vector_end = .;
    } > vector AT > rom
    __vector_load = LOADADDR(.vector);

    .idle : {
        __idle_start = .;
        KEEP(*(.idle))
        . = ALIGN(4);
        __idle_end = .;
    } > idle AT > rom
    __idle_load = LOADADDR(.idle);

    /DISCARD/ : {
        *(.data .data.* .bss .bss.* .sdata .sbss)
        *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note .note.*)
    }
}
