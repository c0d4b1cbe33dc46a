# What `make install` (cmake --install) puts under the prefix, and the .deb that holds the
# same: the three programs with a man page each, and the console as a library for other
# programs (the static libraries, the headers a program needs, a CMake package and a
# pkg-config file).
include(CMakePackageConfigHelpers)

# The tree's headers that the given ones include, directly or not, the given ones too.
# Only the layers that are installed may appear: an include of the converter or of apps/
# would leave an installed header that cannot be compiled.
function(pxg_header_closure out)
  set(todo ${ARGN})
  set(seen)
  while(todo)
    list(POP_FRONT todo header)
    if(header IN_LIST seen)
      continue()
    endif()
    if(NOT header MATCHES "^(base|console|hardware|runtime|hosts|simulator)/")
      message(FATAL_ERROR "an installed header includes ${header}, which is not installed")
    endif()
    list(APPEND seen ${header})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${header})
    file(STRINGS ${CMAKE_SOURCE_DIR}/${header} includes REGEX "^#include \"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      list(APPEND todo ${included})
    endforeach()
  endwhile()
  list(SORT seen)
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

set(PXG_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pxgconv)
pxg_header_closure(pxg_installed_headers console/console.h hosts/program_host.h)

# Before anything is put: the folders below, where they are missing, are recorded for make
# uninstall. Every destination of the rules below is one of them.
set(pxg_install_folders ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_MANDIR}/ja/man1
  ${CMAKE_INSTALL_DOCDIR} ${CMAKE_INSTALL_DATADIR}/bash-completion/completions ${CMAKE_INSTALL_LIBDIR}
  ${PXG_CMAKE_DIR} ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
foreach(header IN LISTS pxg_installed_headers)
  get_filename_component(folder ${header} DIRECTORY)
  list(APPEND pxg_install_folders ${CMAKE_INSTALL_INCLUDEDIR}/pxgconv/${folder})
endforeach()
list(REMOVE_DUPLICATES pxg_install_folders)
install(CODE "set(PXG_INSTALL_FOLDERS \"${pxg_install_folders}\")
set(PXG_FOLDER_RECORD \"${CMAKE_BINARY_DIR}/install_folders.txt\")")
install(SCRIPT cmake/PxgInstallFolders.cmake)

# Files installed compressed, as Debian ships man pages and changelogs: gzip -9n, without
# a name or a time in the header, so that a build gives the same bytes each time. A third
# argument installs it under that name.
set(pxg_compressed)
function(pxg_install_gzipped source destination)
  get_filename_component(name ${source} NAME)
  set(installed_name ${name}.gz)
  if(ARGC GREATER 2)
    set(installed_name ${ARGV2})
  endif()
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
  get_filename_component(folder ${relative} DIRECTORY)
  set(copy ${CMAKE_BINARY_DIR}/gz/${folder}/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND gzip -9nf ${copy}
    DEPENDS ${source} VERBATIM)
  install(FILES ${copy}.gz DESTINATION ${destination} RENAME ${installed_name})
  set(pxg_compressed ${pxg_compressed} ${copy}.gz PARENT_SCOPE)
endfunction()

# The programs and their pages.
install(TARGETS pxgconv pxgcon pxgscreen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(page pxgconv pxgcon pxgscreen)
  pxg_install_gzipped(${CMAKE_SOURCE_DIR}/man/${page}.1 ${CMAKE_INSTALL_MANDIR}/man1)
  pxg_install_gzipped(${CMAKE_SOURCE_DIR}/man/ja/${page}.1 ${CMAKE_INSTALL_MANDIR}/ja/man1)
endforeach()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# bash-completion loads completions/NAME when NAME is first completed: one copy per program.
foreach(program pxgconv pxgcon pxgscreen)
  install(FILES completion/pxgconv.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME ${program})
endforeach()

# The licence in Debian's machine-readable copyright format, its text taken from LICENSE,
# and the package's changelog; make install puts them too, so the .deb holds what it does.
set(PXG_DEB_RELEASE 1)
set(PXG_MAINTAINER "pxgconv maintainers <pxgconv@pxgconv.invalid>" CACHE STRING
  "The .deb's maintainer: the project's own list, never a person")
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog pxg_changelog_top LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_SOURCE_DIR}/LICENSE)
if(NOT pxg_changelog_top MATCHES "^pxgconv \\(${PROJECT_VERSION}-${PXG_DEB_RELEASE}\\) ")
  message(FATAL_ERROR "packaging/changelog does not start with version ${PROJECT_VERSION}-${PXG_DEB_RELEASE}")
endif()
file(READ ${CMAKE_SOURCE_DIR}/LICENSE pxg_license)
if(NOT pxg_license MATCHES "\nCopyright \\(c\\) ([0-9]+) ([^\n]*)\n")
  message(FATAL_ERROR "LICENSE holds no line 'Copyright (c) YEAR HOLDERS'")
endif()
set(pxg_copyright "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
string(REGEX REPLACE "^.*\nCopyright \\(c\\) ([^\n]*)\n\n" "" pxg_license_body "${pxg_license}")
string(REGEX REPLACE "\n+$" "" pxg_license_body "${pxg_license_body}")
string(REPLACE "\n\n" "\n.\n" pxg_license_body "${pxg_license_body}")
string(REPLACE "\n" "\n " pxg_license_body "${pxg_license_body}")
file(WRITE ${CMAKE_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: pxgconv
Upstream-Contact: ${PXG_MAINTAINER}

Files: *
Copyright: ${pxg_copyright}
License: Expat
 ${pxg_license_body}
")
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
pxg_install_gzipped(${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_INSTALL_DOCDIR} changelog.Debian.gz)
add_custom_target(pxg_compressed ALL DEPENDS ${pxg_compressed})

# The libraries, and the headers of the console and of the host that starts its machine,
# in the tree's own folders under include/pxgconv.
get_property(pxg_exported_targets GLOBAL PROPERTY PXG_EXPORTED_TARGETS)
install(TARGETS ${pxg_exported_targets} EXPORT pxgconv-targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(header IN LISTS pxg_installed_headers)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pxgconv/${folder})
endforeach()

# find_package(pxgconv) with the targets pxgconv::console, pxgconv::host and the rest.
install(EXPORT pxgconv-targets NAMESPACE pxgconv:: FILE pxgconv-targets.cmake DESTINATION ${PXG_CMAKE_DIR})
configure_package_config_file(cmake/pxgconv-config.cmake.in pxgconv-config.cmake INSTALL_DESTINATION ${PXG_CMAKE_DIR})
write_basic_package_version_file(pxgconv-config-version.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/pxgconv-config.cmake ${CMAKE_BINARY_DIR}/pxgconv-config-version.cmake
  DESTINATION ${PXG_CMAKE_DIR})

# pkg-config --cflags --libs pxgconv. The prefix is filled in when installing, so that
# `cmake --install build --prefix DIR` writes DIR as a configured prefix would be.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(PXG_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(PXG_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(PXG_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(PXG_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(PXG_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
configure_file(cmake/pxgconv.pc.in pxgconv.pc.in @ONLY)
install(CODE "configure_file(\"${CMAKE_BINARY_DIR}/pxgconv.pc.in\" \"${CMAKE_BINARY_DIR}/pxgconv.pc\" @ONLY)")
install(FILES ${CMAKE_BINARY_DIR}/pxgconv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The target behind make uninstall.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
    -DFOLDERS=${CMAKE_BINARY_DIR}/install_folders.txt -P ${CMAKE_SOURCE_DIR}/cmake/PxgUninstall.cmake
  VERBATIM)

# make package: one .deb of everything above, for the prefix the build was configured with.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pxgconv)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converts PC-98 and DOS/V command files; a console layer on simulated machines")
set(CPACK_PACKAGE_DESCRIPTION "pxgconv rewrites the command file pxg_temp.txt in place and converts
the character width of its texts. pxgcon and pxgscreen show the console
layer and the screen primitives of a simulated PC-98 or IBM DOS/V machine
on a terminal. Static libraries, headers, a CMake package and a pkg-config
file let other programs use the console.")
set(CPACK_PACKAGE_CONTACT "${PXG_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PXG_DEB_RELEASE})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libpng, which pxgcon and pxgscreen link, is found for Depends with the rest; the font
# of their PNG pictures is read only when one is asked for.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "unifont")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)
