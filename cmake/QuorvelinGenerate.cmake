# quorvelin_generate(OUTPUT <file>)
#
# Adds a build rule that writes the quorvelin tables to <file> (relative to
# the current binary directory unless absolute). List <file> among a
# target's sources and the build generates it before that target compiles
# and again whenever the quorvelin executable changes. The file defines
# static arrays, so it is marked as not to be compiled on its own: include
# it from one source file instead.
function(quorvelin_generate)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "OUTPUT" "")
  if(NOT arg_OUTPUT OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "usage: quorvelin_generate(OUTPUT <file>)")
  endif()
  cmake_path(ABSOLUTE_PATH arg_OUTPUT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
             NORMALIZE OUTPUT_VARIABLE output)
  cmake_path(GET output PARENT_PATH output_dir)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
    COMMAND Quorvelin::quorvelin "${output}"
    DEPENDS Quorvelin::quorvelin "$<TARGET_FILE:Quorvelin::quorvelin>"
    COMMENT "Generating ${arg_OUTPUT} with quorvelin"
    VERBATIM)
  set_source_files_properties("${output}" PROPERTIES
    GENERATED TRUE HEADER_FILE_ONLY TRUE)
endfunction()
