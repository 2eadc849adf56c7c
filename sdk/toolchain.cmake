# CMake toolchain file for programs of the emulated console:
#
#   cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=PREFIX/share/vantrel/sdk/toolchain.cmake
#
# and in the project's CMakeLists.txt:
#
#   add_executable(main main.c)
#   vantrel_exe(main)          # main.elf (with debug information) and main.exe
#
# VANTREL_LOAD_ADDRESS (default 0x80010000) is where the program is linked.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(VANTREL_SDK ${CMAKE_CURRENT_LIST_DIR})

set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_ASM_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_EXECUTABLE_SUFFIX .elf)

if(NOT DEFINED VANTREL_LOAD_ADDRESS)
    set(VANTREL_LOAD_ADDRESS 0x80010000)
endif()
set(vantrel_flags "-march=r3000 -mabi=32 -mno-abicalls -fno-pic -msoft-float -mno-gpopt -G0 -ffreestanding -fno-builtin -nostdlib -fno-asynchronous-unwind-tables -g -I${VANTREL_SDK}/include")
set(CMAKE_C_FLAGS_INIT "${vantrel_flags}")
set(CMAKE_ASM_FLAGS_INIT "${vantrel_flags}")
# crt0 comes before the program's objects, the kernel's call stubs after them.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-T ${VANTREL_SDK}/lib/link.ld -static -no-pie -Wl,--defsym=__load_address=${VANTREL_LOAD_ADDRESS} -Wl,--no-warn-rwx-segments -Wl,--build-id=none ${VANTREL_SDK}/lib/crt0.o")
set(CMAKE_C_STANDARD_LIBRARIES "${VANTREL_SDK}/lib/libvantrel.a -lgcc")

# Packs a linked program into TARGET.exe beside TARGET.elf.
function(vantrel_exe target)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${VANTREL_SDK}/bin/psxexe-pack $<TARGET_FILE:${target}> $<TARGET_FILE_DIR:${target}>/${target}.exe
        COMMENT "Packing ${target}.exe"
        VERBATIM)
endfunction()
