# The Debian package and the tar archive, made by cpack from the install
# rules; configured only when quorvelin is the top-level project.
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
# Packages made twice from the same sources are the same bytes: their
# files' times are those of the newest changelog entry unless the
# environment sets SOURCE_DATE_EPOCH, as Debian's own package builds do.
include(${CMAKE_CURRENT_LIST_DIR}/ChangelogDate.cmake)
quorvelin_changelog_epoch(${CMAKE_CURRENT_LIST_DIR}/debian/changelog
  CPACK_QUORVELIN_SOURCE_DATE_EPOCH)
include(CPack)
