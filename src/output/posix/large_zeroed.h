// Where the large static arrays that a run seldom touches are kept.
#ifndef QUORVELIN_LARGE_ZEROED_H_
#define QUORVELIN_LARGE_ZEROED_H_

/// Puts a large zeroed array that a run seldom touches after all other
/// zeroed data, so that the small data a run does touch (the stream's
/// buffer, the tables, the C library's own) shares fewer pages: a page
/// fault fewer a run. ".lbss" is the section that x86-64 ELF keeps for
/// large zeroed data. Only gcc: clang before 17 would store the zeros in
/// the program file. Not under AddressSanitizer, which guards no array
/// kept in a section of its own.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__)
#define QUORVELIN_LARGE_ZEROED __attribute__((section(".lbss")))
#else
#define QUORVELIN_LARGE_ZEROED
#endif

#endif  // QUORVELIN_LARGE_ZEROED_H_
