# Guest programs: MIPS code for the emulated console, built with Debian's
# mipsel cross tools and packed into PS-X EXE files by our own packer.
#
#   add_guest_exe(NAME SOURCES src... [LOAD_ADDRESS addr] [STACK addr]
#                 [INCLUDES dir...] [NO_CRT0])
#
# builds ${CMAKE_BINARY_DIR}/guest/NAME.exe (and NAME.elf beside it) and a
# target guest_NAME; every such target joins the property GUEST_TARGETS, from
# which guest/CMakeLists.txt makes `guest_programs`. Sources are .c, .S or .s
# files. crt0 (start-up, .bss clearing, exit after main) is linked first and
# the kernel's call stubs (lib/kernel-calls.S) last unless NO_CRT0 is given;
# the program then defines _start itself.

find_program(GUEST_GCC mipsel-linux-gnu-gcc REQUIRED)
find_program(GUEST_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)
find_program(GUEST_AR mipsel-linux-gnu-ar REQUIRED)

set(GUEST_DIR ${CMAKE_SOURCE_DIR}/guest)
set(GUEST_OUTPUT_DIR ${CMAKE_BINARY_DIR}/guest)
set(GUEST_DEFAULT_LOAD_ADDRESS 0x80010000)
set(GUEST_CFLAGS
    -march=r3000 -mabi=32 -mno-abicalls -fno-pic -msoft-float -mno-gpopt -G0
    -ffreestanding -fno-builtin -nostdlib -fno-asynchronous-unwind-tables
    -g -O2 -Wall -Wextra -I${GUEST_DIR}/include)

add_executable(psxexe-pack ${CMAKE_SOURCE_DIR}/tools/psxexe-pack.cpp)
set_target_properties(psxexe-pack PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

# Compiles one guest source into an object below the object directory; the
# object's path goes to the variable named by OUT.
function(guest_compile SOURCE OBJECT_DIR EXTRA_FLAGS OUT)
    get_filename_component(source ${SOURCE} ABSOLUTE)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    set(object ${OBJECT_DIR}/${relative}.o)
    get_filename_component(directory ${object} DIRECTORY)
    add_custom_command(
        OUTPUT ${object}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
        COMMAND ${GUEST_GCC} ${GUEST_CFLAGS} ${EXTRA_FLAGS} -MD -MF ${object}.d -c ${source} -o ${object}
        DEPENDS ${source}
        DEPFILE ${object}.d
        COMMENT "Guest compile ${relative}"
        VERBATIM)
    set(${OUT} ${object} PARENT_SCOPE)
endfunction()

function(add_guest_exe NAME)
    cmake_parse_arguments(PARSE_ARGV 1 GUEST "NO_CRT0" "LOAD_ADDRESS;STACK" "SOURCES;INCLUDES")
    if(NOT GUEST_SOURCES)
        message(FATAL_ERROR "add_guest_exe(${NAME}): no SOURCES")
    endif()
    if(NOT GUEST_LOAD_ADDRESS)
        set(GUEST_LOAD_ADDRESS ${GUEST_DEFAULT_LOAD_ADDRESS})
    endif()
    set(flags)
    foreach(dir IN LISTS GUEST_INCLUDES)
        get_filename_component(dir ${dir} ABSOLUTE)
        list(APPEND flags -I${dir})
    endforeach()

    set(object_dir ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.objects)
    set(objects)
    set(sources ${GUEST_SOURCES})
    if(NOT GUEST_NO_CRT0)
        list(PREPEND sources ${GUEST_DIR}/crt0.S)
        list(APPEND sources ${GUEST_DIR}/lib/kernel-calls.S)
    endif()
    foreach(source IN LISTS sources)
        guest_compile(${source} ${object_dir} "${flags}" object)
        list(APPEND objects ${object})
    endforeach()

    set(elf ${GUEST_OUTPUT_DIR}/${NAME}.elf)
    set(exe ${GUEST_OUTPUT_DIR}/${NAME}.exe)
    set(pack_options)
    # STACK 0 is a header without a stack, as the common open-source SDK
    # writes it.
    if(NOT "${GUEST_STACK}" STREQUAL "")
        set(pack_options --stack ${GUEST_STACK})
    endif()
    add_custom_command(
        OUTPUT ${elf}
        COMMAND ${GUEST_GCC} ${GUEST_CFLAGS} -T ${GUEST_DIR}/link.ld
                -static -no-pie -Wl,--defsym=__load_address=${GUEST_LOAD_ADDRESS} -Wl,--no-warn-rwx-segments -Wl,--build-id=none
                ${objects} -o ${elf}
        DEPENDS ${objects} ${GUEST_DIR}/link.ld
        COMMENT "Guest link ${NAME}.elf"
        VERBATIM)
    add_custom_command(
        OUTPUT ${exe}
        COMMAND psxexe-pack ${pack_options} ${elf} ${exe}
        DEPENDS ${elf} psxexe-pack
        COMMENT "Guest pack ${NAME}.exe"
        VERBATIM)
    add_custom_target(guest_${NAME} ALL DEPENDS ${exe})
    set_property(GLOBAL APPEND PROPERTY GUEST_TARGETS guest_${NAME})
endfunction()
