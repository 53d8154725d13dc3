#include "number_text.h"

#include <charconv>
#include <cstdio>
#include <cstring>

int number_text(char* text, const char* format, double value) {
  // std::to_chars with a precision is defined as printf's output in the C
  // locale for the same conversion, correctly rounded from the exact
  // binary value, ties included.
  std::to_chars_result result{};
  if (std::strcmp(format, "%.3f") == 0) {
    result = std::to_chars(text, text + kNumberTextSize - 1, value,
                           std::chars_format::fixed, 3);
  } else if (std::strcmp(format, "%.5e") == 0) {
    result = std::to_chars(text, text + kNumberTextSize - 1, value,
                           std::chars_format::scientific, 5);
  } else {
    const int length = std::snprintf(text, kNumberTextSize, format, value);
    if (length < 0) text[0] = '\0';
    return length < 0 ? 0 : length < kNumberTextSize ? length : kNumberTextSize - 1;
  }
  *result.ptr = '\0';
  return static_cast<int>(result.ptr - text);
}
