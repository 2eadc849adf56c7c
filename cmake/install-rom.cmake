# Puts our boot ROM at the BIOS path unless a user placed an image there.
#   cmake -DROM=<built image> -DBIOS=<rom/scph1001> -P install-rom.cmake
# A file at BIOS is replaced only when it is a copy this script made (its
# hash is kept in BIOS.ourboot), so a rebuilt ROM reaches the run root while
# a real BIOS image is never touched.
set(marker ${BIOS}.ourboot)
file(SHA256 ${ROM} rom_hash)
set(install TRUE)
if(EXISTS ${BIOS})
    file(SHA256 ${BIOS} bios_hash)
    set(ours "")
    if(EXISTS ${marker})
        file(READ ${marker} ours)
    endif()
    if(NOT bios_hash STREQUAL ours OR bios_hash STREQUAL rom_hash)
        set(install FALSE)
    endif()
endif()
if(install)
    file(COPY_FILE ${ROM} ${BIOS})
    file(WRITE ${marker} ${rom_hash})
    message(STATUS "Boot ROM installed as ${BIOS}")
endif()
