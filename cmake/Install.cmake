# What `cmake --install` puts under the prefix, and the Debian package that
# `cpack -G DEB` makes of it:
#   bin/                      the five programs (corvsetup starts corv_ins and
#                             progman from its own folder)
#   libexec/corvane/          corvsetup-ask, which corvsetup starts to ask
#                             before an uninstall in a window
#   share/man/man1/           a page per program, made at build time from its
#                             --help and --version by help2man, gzipped as
#                             Debian policy wants
#   share/doc/corvane-setup/  the README, docs/ and the copyright file
#   share/corvane/examples/   the sample distribution (disk1, disk2)
include(GNUInstallDirs)
set(CORV_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/corvane-setup)

set(CORV_PROGRAMS corv_ins corvsetup progman mkdist szdd)
install(TARGETS ${CORV_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The programs that only the others start, found from bin/ by a relative path.
set(CORV_HELPER_DIR ${CMAKE_INSTALL_LIBEXECDIR}/corvane)
install(TARGETS corvsetup-ask RUNTIME DESTINATION ${CORV_HELPER_DIR})
file(RELATIVE_PATH corv_helpers_from_bin /${CMAKE_INSTALL_BINDIR} /${CORV_HELPER_DIR})
target_compile_definitions(corv_launcher PRIVATE CORV_LIBEXEC_FROM_BIN="${corv_helpers_from_bin}")

find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)
set(CORV_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(CORV_MAN_PAGES "")
set(CORV_PACKED_MAN_PAGES "")
set(corv_summary_corv_ins "the Corvane setup program")
set(corv_summary_corvsetup "install a Corvane distribution on the emulated machine")
set(corv_summary_progman "the Program Manager of the emulated machine")
set(corv_summary_mkdist "lay out a Corvane distribution on disk folders, or check its install.inf")
set(corv_summary_szdd "compress or expand files in the SZDD format of COMPRESS.EXE")
foreach(program ${CORV_PROGRAMS})
  set(page ${CORV_MAN_DIR}/${program}.1)
  set(packed ${page}.gz)
  # No display of any kind: --help and --version must not need one.
  add_custom_command(OUTPUT ${page} ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CORV_MAN_DIR}
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
            ${HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${corv_summary_${program}}
            --output=${page} $<TARGET_FILE:${program}>
    # -n: no name or time stamp inside, so the same page packs the same.
    COMMAND ${GZIP} -9nkf ${page}
    DEPENDS ${program}
    COMMENT "Making the man page of ${program}"
    VERBATIM)
  list(APPEND CORV_MAN_PAGES ${page})
  list(APPEND CORV_PACKED_MAN_PAGES ${packed})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${CORV_MAN_PAGES} ${CORV_PACKED_MAN_PAGES})
install(FILES ${CORV_PACKED_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES README.md cmake/copyright DESTINATION ${CORV_DOC_DIR})
install(DIRECTORY docs/ DESTINATION ${CORV_DOC_DIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/examples/disk1 ${CMAKE_BINARY_DIR}/examples/disk2
        DESTINATION ${CMAKE_INSTALL_DATADIR}/corvane/examples)

set(CPACK_PACKAGE_NAME corvane-setup)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvane setup")
set(CPACK_PACKAGE_CONTACT "Corvane setup maintainers <maintainers@corvane.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
# The programs go in without their symbols, as Debian packages ship them.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "The Corvane setup program for Linux, with its emulated Windows 3.x machine and Program Manager")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries the programs link (Qt, XCB), as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
