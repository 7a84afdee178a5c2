# Installation and packaging.
#
#   cmake --install BUILD --prefix DIR   the binary into DIR/bin, the manual page
#                                        into DIR/share/man/man1, the README, the
#                                        licence and the example models into
#                                        DIR/share/doc/pumping-multipliers
#   cpack -G DEB   (in BUILD)            a Debian package that installs under /usr,
#                                        with its copyright file and changelog
#   cpack -G ZIP   (in a Windows build)  pumping-multipliers.exe, README.md, the
#                                        licence, the manual page as text and the
#                                        example models, in one folder

include(GNUInstallDirs)

set(PM_MANUAL_PAGE ${CMAKE_CURRENT_SOURCE_DIR}/man/pumping-multipliers.1)

# --help names the installed examples from the program's own folder: the
# prefix is chosen only at install time (cmake --install --prefix, /usr for
# the Debian package), but the examples always stand at the same place
# beside the program.
if(WIN32)
  set(PM_INSTALLED_EXAMPLES examples)
else()
  file(RELATIVE_PATH PM_INSTALLED_EXAMPLES ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DOCDIR}/examples)
endif()
target_compile_definitions(pumping-multipliers PRIVATE PM_INSTALLED_EXAMPLES="${PM_INSTALLED_EXAMPLES}")
set(PM_FILTER ${CMAKE_CURRENT_SOURCE_DIR}/cmake/filter-file.cmake)

if(WIN32)
  # A folder to unpack anywhere: the program, the README and, as there is no
  # man on Windows, the manual page as plain text (where groff is at hand).
  install(TARGETS pumping-multipliers RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  install(DIRECTORY examples/ DESTINATION examples USE_SOURCE_PERMISSIONS)
  find_program(PM_GROFF_TEXT groff)
  if(PM_GROFF_TEXT)
    set(PM_MANUAL_TEXT ${CMAKE_CURRENT_BINARY_DIR}/man/pumping-multipliers.txt)
    add_custom_command(
      OUTPUT ${PM_MANUAL_TEXT}
      COMMAND ${CMAKE_COMMAND} "-DCOMMAND=${PM_GROFF_TEXT};-man;-Tascii;-P-cbou" -DINPUT=${PM_MANUAL_PAGE}
              -DOUTPUT=${PM_MANUAL_TEXT} -P ${PM_FILTER}
      DEPENDS ${PM_MANUAL_PAGE} ${PM_FILTER}
      COMMENT "Rendering the manual page as text"
      VERBATIM)
    add_custom_target(manual-page ALL DEPENDS ${PM_MANUAL_TEXT})
    install(FILES ${PM_MANUAL_TEXT} DESTINATION .)
  else()
    install(FILES ${PM_MANUAL_PAGE} DESTINATION .)
  endif()
else()
  install(TARGETS pumping-multipliers RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The modes come from here, never from the checkout, whose umask may have
  # made its files group-writable: files 0644, directories and scripts 0755.
  set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
          FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
          DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS}
          PATTERN "*.sh" PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
  # Debian's copyright file, in its machine-readable format, from the licence.
  file(STRINGS LICENSE PM_LICENSE_LINES)
  set(PM_COPYRIGHT "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: pumping-multipliers

Files: *
Copyright: 2026 the pumping-multipliers developers
License: MIT
")
  list(REMOVE_AT PM_LICENSE_LINES 0 1 2 3)  # the title and the copyright line, given above
  foreach(line IN LISTS PM_LICENSE_LINES)
    if(line STREQUAL "")
      string(APPEND PM_COPYRIGHT " .\n")
    else()
      string(APPEND PM_COPYRIGHT " ${line}\n")
    endif()
  endforeach()
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright "${PM_COPYRIGHT}")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Manual pages and the changelog are installed compressed, as Debian
  # expects; gzip -n keeps the files (and so the package) the same from one
  # build to the next.
  find_program(PM_GZIP gzip)
  # The changelog, in Debian's format, begins with the version it ships with.
  set(PM_CHANGELOG ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian-changelog)
  file(STRINGS ${PM_CHANGELOG} PM_CHANGELOG_HEAD LIMIT_COUNT 1)
  if(NOT PM_CHANGELOG_HEAD MATCHES "^pumping-multipliers \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "cmake/debian-changelog begins with \"${PM_CHANGELOG_HEAD}\", "
                        "not with an entry for version ${PROJECT_VERSION}")
  endif()
  # A package whose version has no Debian revision is native: its changelog
  # is changelog.gz, not changelog.Debian.gz.
  if(PM_GZIP)
    set(PM_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
    add_custom_command(
      OUTPUT ${PM_CHANGELOG_GZ}
      COMMAND ${CMAKE_COMMAND} "-DCOMMAND=${PM_GZIP};-9;-n;-c" -DINPUT=${PM_CHANGELOG}
              -DOUTPUT=${PM_CHANGELOG_GZ} -P ${PM_FILTER}
      DEPENDS ${PM_CHANGELOG} ${PM_FILTER}
      COMMENT "Compressing the changelog"
      VERBATIM)
    add_custom_target(changelog ALL DEPENDS ${PM_CHANGELOG_GZ})
    install(FILES ${PM_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  else()
    install(FILES ${PM_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME changelog)
  endif()
  if(PM_GZIP)
    set(PM_MANUAL_PAGE_GZ ${CMAKE_CURRENT_BINARY_DIR}/man/pumping-multipliers.1.gz)
    add_custom_command(
      OUTPUT ${PM_MANUAL_PAGE_GZ}
      COMMAND ${CMAKE_COMMAND} "-DCOMMAND=${PM_GZIP};-9;-n;-c" -DINPUT=${PM_MANUAL_PAGE}
              -DOUTPUT=${PM_MANUAL_PAGE_GZ} -P ${PM_FILTER}
      DEPENDS ${PM_MANUAL_PAGE} ${PM_FILTER}
      COMMENT "Compressing the manual page"
      VERBATIM)
    add_custom_target(manual-page ALL DEPENDS ${PM_MANUAL_PAGE_GZ})
    install(FILES ${PM_MANUAL_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${PM_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

# The manual page names the project version and renders without warnings.
if(PM_TESTS_BUILT AND NOT CMAKE_CROSSCOMPILING)
  find_program(PM_GROFF groff)
  add_test(NAME manual-page
           COMMAND ${CMAKE_COMMAND} -DPAGE=${PM_MANUAL_PAGE} -DVERSION=${PROJECT_VERSION}
                   -DGROFF=${PM_GROFF} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/check-manual-page.cmake)
  # Installed into a scratch prefix, the program's --help leads to the examples.
  add_test(NAME installed-examples
           COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/installed-examples
                   -DPROGRAM=bin/$<TARGET_FILE_NAME:pumping-multipliers>
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/check-installed-examples.cmake)
endif()

if(CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  set(CPACK_PACKAGE_NAME pumping-multipliers)
  set(CPACK_PACKAGE_VENDOR "pumping-multipliers developers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "split well pumping among model layers as PEST parameter value files")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGE_CHECKSUM SHA256)

  set(PM_PACKAGE_MAINTAINER "pumping-multipliers maintainers <pumping-multipliers@users.noreply.github.com>"
      CACHE STRING "Maintainer field of the Debian package")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PM_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # CPack puts the summary above this as the package's one-line synopsis.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "A groundwater model knows a pumping well only by its cell. pumping-multipliers
gives every well's pumping to the model layers of its cell, in proportion to
each layer's horizontal hydraulic conductivity times an allocation factor, and
writes the multipliers as two PEST parameter value files for a template filler.
It runs as one silent batch step inside every model run of a calibration.")
  # The library dependencies are read off the binary when dpkg-shlibdeps
  # (Debian's dpkg-dev) is there; otherwise the ones a g++ 12 build needs.
  find_program(PM_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(PM_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
  endif()

  if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME windows-x86_64)
  else()
    set(CPACK_GENERATOR DEB)
  endif()
  include(CPack)
endif()
