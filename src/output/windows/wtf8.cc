#include "wtf8.h"

namespace {

bool high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

/// The number of bytes that follow a lead byte, or -1 for a byte that
/// cannot lead a sequence.
int continuation_count(unsigned char lead) {
  if (lead < 0x80) return 0;
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

}  // namespace

long wtf8_from_utf16(const char16_t* wide, std::size_t size, char* text, std::size_t capacity) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < size; ++i) {
    char32_t code = wide[i];
    if (high_surrogate(code) && i + 1 < size && low_surrogate(wide[i + 1])) {
      code = 0x10000 + ((code - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    // A lone surrogate is written as the code point it would stand for.
    unsigned char bytes[4];
    int count;
    if (code < 0x80) {
      bytes[0] = static_cast<unsigned char>(code);
      count = 1;
    } else if (code < 0x800) {
      bytes[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
      bytes[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      count = 2;
    } else if (code < 0x10000) {
      bytes[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
      bytes[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      count = 3;
    } else {
      bytes[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
      bytes[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
      bytes[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      count = 4;
    }
    if (length + count >= capacity) return -1;
    for (int b = 0; b < count; ++b) text[length++] = static_cast<char>(bytes[b]);
  }
  if (length >= capacity) return -1;
  text[length] = '\0';
  return static_cast<long>(length);
}

long utf16_from_wtf8(const char* text, char16_t* wide, std::size_t capacity) {
  std::size_t length = 0;
  bool after_high = false;  // the last unit written was a lone high surrogate
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0;) {
    const int count = continuation_count(*p);
    if (count < 0) return -1;
    char32_t code = count == 0 ? *p : *p & (0x3F >> count);
    for (int b = 1; b <= count; ++b) {
      if ((p[b] & 0xC0) != 0x80) return -1;
      code = (code << 6) | (p[b] & 0x3F);
    }
    // Overlong forms and values past Unicode's range are not WTF-8.
    static const char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (code < kLeast[count] || code > 0x10FFFF) return -1;
    // A pair written as two sequences must have been one.
    if (after_high && low_surrogate(code)) return -1;
    p += count + 1;
    if (code >= 0x10000) {
      if (length + 2 >= capacity) return -1;
      wide[length++] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      wide[length++] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
      after_high = false;
    } else {
      if (length + 1 >= capacity) return -1;
      wide[length++] = static_cast<char16_t>(code);
      after_high = high_surrogate(code);
    }
  }
  wide[length] = 0;
  return static_cast<long>(length);
}
