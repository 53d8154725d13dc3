# Install rules, the CMake package and the Debian and tar packages.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS quorvelin EXPORT QuorvelinTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/quorvelin.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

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
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/CPackOptions.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
