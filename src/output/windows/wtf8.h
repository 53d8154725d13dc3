// Windows names are UTF-16 and may hold unpaired surrogates. The program
// carries them as WTF-8: UTF-8 that keeps such a surrogate as its own
// three-byte sequence, so that any name survives the way there and back.
#ifndef QUORVELIN_WTF8_H_
#define QUORVELIN_WTF8_H_

#include <cstddef>

/// Writes the WTF-8 form of the `size` UTF-16 units at `wide` and a zero
/// byte to `text` (room for `capacity` bytes). Returns its length, or -1
/// if it does not fit.
long wtf8_from_utf16(const char16_t* wide, std::size_t size, char* text, std::size_t capacity);

/// Writes the UTF-16 form of the zero-terminated WTF-8 `text` and a zero
/// unit to `wide` (room for `capacity` units). Returns its length in units,
/// or -1 if `text` is not WTF-8 (overlong or truncated sequences, a paired
/// surrogate written as two sequences, values past U+10FFFF) or does not
/// fit.
long utf16_from_wtf8(const char* text, char16_t* wide, std::size_t capacity);

#endif  // QUORVELIN_WTF8_H_
