# Install rules, the CMake package and the Debian and tar packages.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS quorvelin EXPORT QuorvelinTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The man page and the changelog compressed as distributions keep them,
# reproducibly (no name or time stored); the copyright file as it is.
find_program(QUORVELIN_GZIP gzip REQUIRED)
set(compressed)
foreach(pair "man/quorvelin.1:quorvelin.1.gz" "cmake/debian/changelog:changelog.gz")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 gz)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${gz}
    COMMAND ${QUORVELIN_GZIP} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${source}
            > ${CMAKE_CURRENT_BINARY_DIR}/${gz}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}")
  list(APPEND compressed ${CMAKE_CURRENT_BINARY_DIR}/${gz})
endforeach()
add_custom_target(quorvelin_compressed_docs ALL DEPENDS ${compressed})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quorvelin.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz cmake/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Quorvelin)
install(EXPORT QuorvelinTargets NAMESPACE Quorvelin::
        DESTINATION ${package_dir})
configure_package_config_file(cmake/QuorvelinConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/QuorvelinConfig.cmake
  INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/QuorvelinConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/QuorvelinConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/QuorvelinConfigVersion.cmake
  cmake/QuorvelinGenerate.cmake
  DESTINATION ${package_dir})

set(CPACK_PACKAGE_NAME quorvelin)
set(CPACK_PACKAGE_VENDOR "quorvelin developers")
set(CPACK_PACKAGE_CONTACT "quorvelin developers <maintainers@users.noreply.c-seed-a9cb9c76.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "generator of precomputed spike and delay tables for MOS network simulators")
# The extended description, in lines short enough for package tools.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "quorvelin computes, over an 11 by 11 grid of two model parameters, the"
  "spike heights of two non-linear cases by fourth-order Runge-Kutta and"
  "the spike height and delay of a linear RC case, and writes them as C"
  "source that a simulator of MOS transistor networks compiles in."
  "Every number is built in, so every run writes the same bytes."
  "A CMake package with quorvelin_generate() adds the generation to a"
  "build.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/CPackOptions.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
