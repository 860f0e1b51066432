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
# The VTK modules the library links, for the package to find again through find_dependency.
set(EMWATERMARK_VTK_COMPONENTS "")
foreach(target ${EMWATERMARK_VTK_LIBRARIES})
  string(REPLACE "VTK::" "" component "${target}")
  list(APPEND EMWATERMARK_VTK_COMPONENTS "${component}")
endforeach()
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

# cpack -G DEB: one package with the library, the header and the command, installed under /usr.
set(CPACK_PACKAGE_NAME "emwatermark")
set(CPACK_PACKAGE_VENDOR "the EMwatermark developers")
set(CPACK_PACKAGE_CONTACT "the EMwatermark developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Embeds a 32-bit watermark into STL, PLY and OBJ triangle-mesh files")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "libs")
# The VTK runtime libraries the library and the command link, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_GENERATOR "DEB")
include(CPack)
