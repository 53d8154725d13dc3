#include "number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "models.h"

namespace {

/// What printf writes for `value` through `format`.
std::string printf_text(const char* format, double value) {
  char text[kNumberTextSize];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

/// Counts the values where number_text differs from printf, and reports
/// the first few of them.
class Comparison {
 public:
  explicit Comparison(const char* format) : format_(format) {}

  void check(double value) {
    char text[kNumberTextSize];
    const int length = number_text(text, format_, value);
    std::string expected = printf_text(format_, value);
    // number_text writes a NaN's sign as glibc does; MinGW's printf leaves
    // it out.
    if (std::isnan(value) && std::signbit(value) && expected[0] != '-') expected = "-" + expected;
    ++checked_;
    if (text != expected || length != static_cast<int>(expected.size())) {
      if (++differing_ <= 5) {
        ADD_FAILURE() << format_ << " of " << std::hexfloat << value << ": "
                      << text << " (" << length << ") against " << expected;
      }
    }
  }

  ~Comparison() {
    EXPECT_EQ(differing_, 0) << "of " << checked_ << " values in " << format_;
  }

 private:
  const char* format_;
  long checked_ = 0;
  long differing_ = 0;
};

const char* const kFormats[] = {"%.3f", "%.5e"};

TEST(NumberTextTest, EveryValueOfTheTablesAsPrintfWritesIt) {
  fill_tables();
  for (const char* format : kFormats) {
    Comparison comparison(format);
    for (const GridTable* table :
         {&nldlSpike, &nldhSpike, &linearSpike, &linearDelay}) {
      for (const auto& row : *table) {
        for (const double cell : row) comparison.check(cell);
      }
    }
  }
}

TEST(NumberTextTest, SpecialValuesAsPrintfWritesThem) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const char* format : kFormats) {
    Comparison comparison(format);
    for (const double value :
         {0.0, -0.0, inf, -inf, nan, -nan, DBL_MAX, -DBL_MAX, DBL_MIN,
          std::numeric_limits<double>::denorm_min(), 0.0005, 0.9995, 1e-300,
          9.999995, 999999.5, 1e22, 1e23}) {
      comparison.check(value);
    }
  }
}

TEST(NumberTextTest, RandomValuesAsPrintfWritesThem) {
  std::mt19937_64 random(20261218);
  std::uniform_real_distribution<double> unit(-2.0, 2.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (const char* format : kFormats) {
    Comparison comparison(format);
    for (int i = 0; i < 400000; ++i) {
      // Any bit pattern: every exponent, subnormals, NaNs and infinities.
      comparison.check(std::bit_cast<double>(random()));
      // Values near the tables' own, and over the magnitudes around them.
      comparison.check(unit(random));
      comparison.check(std::ldexp(unit(random), exponent(random)));
    }
  }
}

TEST(NumberTextTest, HalfwayValuesRoundAsPrintfRoundsThem) {
  std::mt19937_64 random(7);
  Comparison fixed("%.3f");
  Comparison scientific("%.5e");
  for (int i = 0; i < 300000; ++i) {
    // Odd multiples of 1/16 lie exactly halfway between two values of
    // "%.3f": the quotient's fourth decimal is 5 and nothing follows.
    const auto odd = static_cast<double>(2 * (random() % 100000000) + 1);
    fixed.check(odd / 16.0);
    fixed.check(-odd / 16.0);
    // Halfway for "%.5e": an integer of six digits plus one half, and a
    // seven-digit integer ending in 5, scaled by a power of ten that keeps
    // it exact.
    const auto six = static_cast<double>(100000 + random() % 900000);
    scientific.check(six + 0.5);
    const double seven = static_cast<double>(10 * (100000 + random() % 900000) + 5);
    scientific.check(seven * std::pow(10.0, static_cast<double>(random() % 9)));
    // And the doubles beside each of them.
    fixed.check(std::nextafter(odd / 16.0, 0.0));
    scientific.check(std::nextafter(six + 0.5, 1e9));
  }
}

TEST(NumberTextTest, OtherFormatsGoToPrintf) {
  for (const char* format : {"%g", "%.2f", "%10.4e", "%f"}) {
    Comparison comparison(format);
    for (const double value : {0.0, 1.0 / 3.0, -2.5e-7, 123456789.0, 1e300}) {
      comparison.check(value);
    }
  }
}

}  // namespace
