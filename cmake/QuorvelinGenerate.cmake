# quorvelin_generate(OUTPUT <file> [TARGET <name>])
#
# Adds a build rule that writes the quorvelin tables to <file> (relative to
# the current binary directory unless absolute). The file defines static
# arrays, so it is marked as not to be compiled on its own: include it from
# a source file instead. It is generated again whenever the quorvelin
# executable changes.
#
# With TARGET, <name> is an INTERFACE library: a target that links to it
# (target_link_libraries(sim PRIVATE <name>)) has the file's directory on
# its include path and compiles only once the file is generated. Any number
# of targets may share it, and a parallel build runs quorvelin once.
# Without TARGET, list <file> among the sources of the one target that
# includes it. A static library that is installed with install(EXPORT)
# links to <name> as $<BUILD_INTERFACE:<name>>, since <name> exists only in
# this build.
#
# The rule runs the program of the cache variable QUORVELIN_EXECUTABLE if it
# is set. Otherwise it runs Quorvelin::quorvelin, except where the build
# cannot run what it builds (CMAKE_CROSSCOMPILING) and that program was
# built here for the target; then it runs, in this order, a quorvelin found
# on the build machine, or the target's through CMAKE_CROSSCOMPILING_EMULATOR.
# The tables are the same bytes on every machine.

set(QUORVELIN_EXECUTABLE "" CACHE FILEPATH
  "The quorvelin that quorvelin_generate runs; empty to choose one itself")

# Sets `command` and `depends` in the caller to the command line that runs
# quorvelin on the build machine and to what the rule depends on.
function(_quorvelin_build_machine_command command depends)
  if(QUORVELIN_EXECUTABLE)
    set(${command} "${QUORVELIN_EXECUTABLE}" PARENT_SCOPE)
    set(${depends} "${QUORVELIN_EXECUTABLE}" PARENT_SCOPE)
    return()
  endif()
  get_target_property(imported Quorvelin::quorvelin IMPORTED)
  if(NOT CMAKE_CROSSCOMPILING OR imported)
    # Built here for this machine, or installed on it and found by
    # find_package.
    set(${command} Quorvelin::quorvelin PARENT_SCOPE)
    set(${depends} Quorvelin::quorvelin "$<TARGET_FILE:Quorvelin::quorvelin>"
        PARENT_SCOPE)
    return()
  endif()
  find_program(QUORVELIN_BUILD_MACHINE_EXECUTABLE quorvelin
    NO_CMAKE_FIND_ROOT_PATH
    DOC "quorvelin for the build machine, used in cross builds")
  if(QUORVELIN_BUILD_MACHINE_EXECUTABLE)
    set(${command} "${QUORVELIN_BUILD_MACHINE_EXECUTABLE}" PARENT_SCOPE)
    set(${depends} "${QUORVELIN_BUILD_MACHINE_EXECUTABLE}" PARENT_SCOPE)
  elseif(CMAKE_CROSSCOMPILING_EMULATOR)
    set(${command} ${CMAKE_CROSSCOMPILING_EMULATOR}
        "$<TARGET_FILE:Quorvelin::quorvelin>" PARENT_SCOPE)
    set(${depends} Quorvelin::quorvelin "$<TARGET_FILE:Quorvelin::quorvelin>"
        PARENT_SCOPE)
  else()
    message(FATAL_ERROR
      "quorvelin_generate: this is a cross build, and the quorvelin built "
      "here runs only on the target. Install quorvelin on the build machine, "
      "set QUORVELIN_EXECUTABLE to a quorvelin that runs here, or set "
      "CMAKE_CROSSCOMPILING_EMULATOR to run the target's.")
  endif()
endfunction()

function(quorvelin_generate)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "OUTPUT;TARGET" "")
  if(NOT arg_OUTPUT OR arg_UNPARSED_ARGUMENTS OR arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "usage: quorvelin_generate(OUTPUT <file> [TARGET <name>])")
  endif()
  cmake_path(ABSOLUTE_PATH arg_OUTPUT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
             NORMALIZE OUTPUT_VARIABLE output)
  cmake_path(GET output PARENT_PATH output_dir)
  _quorvelin_build_machine_command(command depends)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
    COMMAND ${command} "${output}"
    DEPENDS ${depends}
    COMMENT "Generating ${arg_OUTPUT} with quorvelin"
    VERBATIM)
  set_source_files_properties("${output}" PROPERTIES
    GENERATED TRUE HEADER_FILE_ONLY TRUE)
  if(arg_TARGET)
    # The one target that runs the rule; the library's users wait for it
    # instead of each running the rule itself.
    add_custom_target(${arg_TARGET}_generate DEPENDS "${output}")
    add_library(${arg_TARGET} INTERFACE)
    target_include_directories(${arg_TARGET} INTERFACE "${output_dir}")
    add_dependencies(${arg_TARGET} ${arg_TARGET}_generate)
  endif()
endfunction()
