# What `cmake --install` puts into a prefix and `cpack -G DEB` into a package: the shared
# library with its soname links, the interface header, the command, a CMake package
# (find_package(EMwatermark) gives EMwatermark::EMwatermark) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(EMWATERMARK_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/EMwatermark")

install(TARGETS EMwatermark EXPORT EMwatermarkTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES "${PROJECT_SOURCE_DIR}/include/EMwatermark.h"
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS emwatermark RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(EXPORT EMwatermarkTargets
  NAMESPACE EMwatermark::
  DESTINATION "${EMWATERMARK_CMAKE_DIR}")
# The VTK modules the library links. A shared library carries them in its own links, so its
# users need no VTK development files; only a static one makes them find VTK again.
set(EMWATERMARK_VTK_COMPONENTS "")
foreach(target ${EMWATERMARK_VTK_LIBRARIES})
  string(REPLACE "VTK::" "" component "${target}")
  list(APPEND EMWATERMARK_VTK_COMPONENTS "${component}")
endforeach()
get_target_property(emw_library_type EMwatermark TYPE)
if(emw_library_type STREQUAL "STATIC_LIBRARY")
  set(EMWATERMARK_CONFIG_FINDS_VTK TRUE)
else()
  set(EMWATERMARK_CONFIG_FINDS_VTK FALSE)
endif()
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/EMwatermarkConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/EMwatermarkConfig.cmake"
  INSTALL_DESTINATION "${EMWATERMARK_CMAKE_DIR}")
# 0.x releases may change the interface, so only the same minor version is compatible.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(emw_compatibility SameMinorVersion)
else()
  set(emw_compatibility SameMajorVersion)
endif()
write_basic_package_version_file("${PROJECT_BINARY_DIR}/EMwatermarkConfigVersion.cmake"
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY ${emw_compatibility})
install(FILES
  "${PROJECT_BINARY_DIR}/EMwatermarkConfig.cmake"
  "${PROJECT_BINARY_DIR}/EMwatermarkConfigVersion.cmake"
  DESTINATION "${EMWATERMARK_CMAKE_DIR}")

# pkg-config: prefix-relative, so that a package relocated by cpack still points at itself.
file(RELATIVE_PATH emw_pc_to_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" emw_pc_to_prefix "${emw_pc_to_prefix}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/emwatermark.pc.in"
  "${PROJECT_BINARY_DIR}/emwatermark.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/emwatermark.pc"
  DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

# cpack -G DEB: one package with the library, the header and the command, installed under /usr,
# stripped, with the copyright file and changelog Debian's policy asks for.
set(EMWATERMARK_PACKAGE_MAINTAINER
  "EMwatermark maintainers <maintainers@users.noreply.c-seed-444d2112.example>"
  CACHE STRING "The Debian package's Maintainer: a name and an address")
set(emw_docdir "${CMAKE_INSTALL_DATADIR}/doc/emwatermark")

# debian/copyright in the machine-readable format, its licence text the LICENSE file's: every
# line indented by one blank, an empty one written " .".
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" emw_license)
string(REGEX REPLACE "\n+$" "" emw_license "${emw_license}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" emw_license "\n${emw_license}")
while(emw_license MATCHES "\n\n")
  string(REPLACE "\n\n" "\n .\n" emw_license "${emw_license}")
endwhile()
file(WRITE "${PROJECT_BINARY_DIR}/debian/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: EMwatermark\n"
  "Upstream-Contact: ${EMWATERMARK_PACKAGE_MAINTAINER}\n\n"
  "Files: *\n"
  "Copyright: 2026, the EMwatermark developers\n"
  "License: BSD-3-Clause${emw_license}\n")
# A native package's changelog, compressed as policy asks (gzip -9n: no name, no time stamp);
# dated by SOURCE_DATE_EPOCH when it is set, so that two packages of one tree are the same.
string(TIMESTAMP emw_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${PROJECT_BINARY_DIR}/debian/changelog"
  "emwatermark (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}.\n\n"
  " -- ${EMWATERMARK_PACKAGE_MAINTAINER}  ${emw_changelog_date}\n")
find_program(EMW_GZIP gzip)
if(EMW_GZIP)
  execute_process(COMMAND "${EMW_GZIP}" -9nf "${PROJECT_BINARY_DIR}/debian/changelog")
  install(FILES "${PROJECT_BINARY_DIR}/debian/copyright" "${PROJECT_BINARY_DIR}/debian/changelog.gz"
    DESTINATION "${emw_docdir}")
endif()
# dpkg runs ldconfig once after every package that asks for it.
file(WRITE "${PROJECT_BINARY_DIR}/debian/triggers" "activate-noawait ldconfig\n")

set(CPACK_PACKAGE_NAME "emwatermark")
set(CPACK_PACKAGE_VENDOR "the EMwatermark developers")
set(CPACK_PACKAGE_CONTACT "${EMWATERMARK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${EMWATERMARK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Embeds a 32-bit watermark into STL, PLY and OBJ triangle-mesh files")
set(CPACK_PACKAGE_DESCRIPTION
  "EMwatermark writes a 32-bit watermark into a triangle mesh by turning the
corner order of its triangles, so that the geometry stays as it was; it reads
the mark back without the original and traces a leaked copy to the recipient
it was made for. The package holds the shared library with its C interface,
header, CMake package and pkg-config file, and the emwatermark command.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Binaries without their debugging sections: 1-2 MB instead of 40.
set(CPACK_STRIP_FILES ON)
# The VTK runtime libraries the library and the command link, found by dpkg-shlibdeps; the
# shlibs file tells other packages' dpkg-shlibdeps about ours.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/debian/triggers")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# --png draws the marks off-screen under a virtual X server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xvfb, xauth")
set(CPACK_GENERATOR "DEB")
include(CPack)
