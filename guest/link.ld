/* Guest programs: one loadable image from the load address (0x80010000
   unless the build defines __load_address), entry point _start from crt0,
   .bss after the image and cleared by crt0. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

PHDRS
{
    image PT_LOAD;
}

SECTIONS
{
    . = DEFINED(__load_address) ? __load_address : 0x80010000;

    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    } :image

    .rodata : {
        *(.rodata .rodata.*)
    } :image

    .data : {
        *(.data .data.*)
        . = ALIGN(16);
        _gp = . + 0x7FF0;
        *(.sdata .sdata.*)
        . = ALIGN(4);
    } :image

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.sbss .sbss.* .scommon)
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } :image

    _end = .;

    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes)
        *(.note .note.*) *(.eh_frame) *(.mdebug.*)
    }
}
