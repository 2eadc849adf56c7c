# `cmake --install` (and `make install PREFIX=DIR`): the run root under
# PREFIX/lib/vantrel, the `vantrel` command, the man page and the guest SDK
# under PREFIX/share/vantrel/sdk. DESTDIR is honoured as usual.
set(INSTALL_ROOT lib/vantrel)
set(INSTALL_SDK share/vantrel/sdk)

install(TARGETS launcher RUNTIME DESTINATION ${INSTALL_ROOT})
install(TARGETS vantrel LIBRARY DESTINATION ${INSTALL_ROOT}/sys)
install(FILES ${RUN_ROOT}/rom/ourboot ${CMAKE_BINARY_DIR}/guest/ourboot.elf DESTINATION ${INSTALL_ROOT}/rom)
install(DIRECTORY DESTINATION ${INSTALL_ROOT}/log)
install(DIRECTORY DESTINATION ${INSTALL_ROOT}/sys/log/ps1/data)
# The boot ROM becomes rom/scph1001 unless an image of the user's is there.
install(CODE "
    set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${INSTALL_ROOT}\")
    execute_process(COMMAND \"${CMAKE_COMMAND}\" -DROM=\${root}/rom/ourboot -DBIOS=\${root}/rom/scph1001
                    -P \"${CMAKE_SOURCE_DIR}/cmake/install-rom.cmake\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(CREATE_LINK ../${INSTALL_ROOT}/launcher \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/vantrel\" SYMBOLIC)
")
install(FILES ${CMAKE_SOURCE_DIR}/docs/vantrel.1 DESTINATION share/man/man1)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/guest/include/ DESTINATION ${INSTALL_SDK}/include)
install(FILES ${CMAKE_SOURCE_DIR}/guest/link.ld ${CMAKE_BINARY_DIR}/sdk/lib/crt0.o ${CMAKE_BINARY_DIR}/sdk/lib/libvantrel.a
        DESTINATION ${INSTALL_SDK}/lib)
install(PROGRAMS $<TARGET_FILE:psxexe-pack> DESTINATION ${INSTALL_SDK}/bin)
install(FILES ${CMAKE_SOURCE_DIR}/sdk/program.mk ${CMAKE_SOURCE_DIR}/sdk/toolchain.cmake DESTINATION ${INSTALL_SDK})
