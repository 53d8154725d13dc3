// Which of the output layer's Linux-only parts this build uses. Each has a
// POSIX fallback; QUORVELIN_POSIX_OUTPUT forces every fallback, so that the
// portable code is built and tested here too.
#ifndef QUORVELIN_OUTPUT_PLATFORM_H_
#define QUORVELIN_OUTPUT_PLATFORM_H_

#if defined(__linux__) && !defined(QUORVELIN_POSIX_OUTPUT)
/// Paths through /proc to the run's own descriptors are recognised as such,
/// directories may be opened for lookups only (O_PATH), their append-only
/// and immutable flags are read, and mount points are found through statx.
#define QUORVELIN_LINUX_OUTPUT 1
#endif

#endif  // QUORVELIN_OUTPUT_PLATFORM_H_
