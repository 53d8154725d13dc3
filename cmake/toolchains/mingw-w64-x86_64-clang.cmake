# Cross-builds quorvelin for 64-bit Windows with Debian's clang and lld and
# the MinGW-w64 headers and C++ library of g++-mingw-w64-x86-64-posix:
# the gcc toolchain's settings, with clang as the compiler.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
# MinGW-w64's own root as the sysroot: without one, Debian's clang also
# searches /usr/include and /usr/lib, this machine's C library, whose
# headers a configure check would then take for the target's.
set(CMAKE_SYSROOT /usr/x86_64-w64-mingw32)

# Debian's clang does not find the C++ library of MinGW's gcc, which lies
# in a directory named for the gcc's version and thread model (12-posix).
execute_process(COMMAND x86_64-w64-mingw32-g++-posix -dumpversion
  OUTPUT_VARIABLE quorvelin_mingw_gcc_version OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
set(quorvelin_mingw_gcc /usr/lib/gcc/x86_64-w64-mingw32/${quorvelin_mingw_gcc_version})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
  ${quorvelin_mingw_gcc}/include/c++ ${quorvelin_mingw_gcc}/include/c++/x86_64-w64-mingw32)
# Every program linked statically, as with gcc, by LLVM's linker, as
# clang's own MinGW toolchains link: GNU ld prints a note for each type
# name that the C++ library and clang's objects lay out in sections of
# other sizes. The C++ library's thread-local storage (in libgcc_eh) needs
# the POSIX threads library, which clang's driver does not add after it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -fuse-ld=lld -L${quorvelin_mingw_gcc}")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lstdc++ -lgcc_eh -lpthread")
