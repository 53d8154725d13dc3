// Numbers as the generated file prints them.
#ifndef QUORVELIN_NUMBER_TEXT_H_
#define QUORVELIN_NUMBER_TEXT_H_

/// Enough room for any double in any of the file's formats, "%.3f" of the
/// largest double included, with its terminating zero.
constexpr int kNumberTextSize = 512;

/// Writes `value` as printf's `format` would in the C locale into `text`
/// (kNumberTextSize bytes), zero-terminated, and returns its length.
/// "%.3f" and "%.5e" are converted without printf, which takes several
/// times longer; any other format goes to printf.
int number_text(char* text, const char* format, double value);

#endif  // QUORVELIN_NUMBER_TEXT_H_
