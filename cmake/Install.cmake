# Install rules: the program, its man page and documents, and the CMake
# package.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Installing, and so cpack, builds what is installed rather than everything:
# after a build of the program alone it builds nothing more, and no test.
# The program brings its documents with it. Run from `make install`, that
# build is a make of its own, which the caller's job server does not reach.
if(PROJECT_IS_TOP_LEVEL)
  set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
  install(CODE "
    execute_process(COMMAND \"${CMAKE_COMMAND}\" -E env --unset=MAKEFLAGS --unset=MAKELEVEL
        \"${CMAKE_COMMAND}\" --build \"${PROJECT_BINARY_DIR}\"
        --target quorvelin --config \"\${CMAKE_INSTALL_CONFIG_NAME}\"
      RESULT_VARIABLE quorvelin_build_status)
    if(NOT quorvelin_build_status EQUAL 0)
      message(FATAL_ERROR \"quorvelin could not be built for installing\")
    endif()")
endif()

install(TARGETS quorvelin EXPORT quorvelin-targets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The man page and the changelog compressed as distributions keep them,
# reproducibly (no name or time stored), and the copyright file as it is.
# They are made with the program, so that a build of the program alone
# installs everything.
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
add_custom_target(quorvelin_compressed_docs DEPENDS ${compressed})
add_dependencies(quorvelin quorvelin_compressed_docs)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quorvelin.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz cmake/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The user's documents, where the man page's SEE ALSO points: README.md and
# the pages of docs/ it links to, with its picture.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/output-file.md docs/windows.md docs/platforms.md docs/integrating.md
              docs/testing.md docs/tables.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# Nothing in the package depends on the processor, so it goes where the
# consumers of every architecture look, and any of them takes it, a 32-bit
# one too. The libdir would hide it: on Debian with prefix /usr that is
# lib/x86_64-linux-gnu, which an i386 consumer never searches.
set(package_dir ${CMAKE_INSTALL_DATADIR}/cmake/quorvelin)
install(EXPORT quorvelin-targets NAMESPACE Quorvelin::
        DESTINATION ${package_dir})
configure_package_config_file(cmake/quorvelin-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/quorvelin-config.cmake
  INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/quorvelin-config-version.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/quorvelin-config.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/quorvelin-config-version.cmake
  cmake/QuorvelinGenerate.cmake
  DESTINATION ${package_dir})
