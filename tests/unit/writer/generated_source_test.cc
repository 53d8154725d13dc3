// The generated file as a real translation unit: compiled in as C89, C99,
// C11 and C++, its arrays must hold what its text says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

/// The numbers between the braces that follow `declaration`, comments and
/// blanks left out.
std::vector<std::string> initialiser_values(const std::string& text,
                                            const std::string& declaration) {
  const size_t start = text.find("{\n", text.find(declaration));
  const size_t end = text.find("};", start);
  std::string body = text.substr(start + 1, end - start - 1);
  for (size_t open; (open = body.find("/*")) != std::string::npos;) {
    body.erase(open, body.find("*/", open) + 2 - open);
  }
  std::vector<std::string> values;
  std::istringstream in(body);
  for (std::string value; std::getline(in, value, ',');) {
    value.erase(0, value.find_first_not_of(" \t\n"));
    value.erase(value.find_last_not_of(" \t\n") + 1);
    if (!value.empty()) values.push_back(value);
  }
  return values;
}

/// The bits of a float, so that equality is exact and a NaN would show.
unsigned bits(float value) {
  unsigned result;
  static_assert(sizeof result == sizeof value);
  std::memcpy(&result, &value, sizeof value);
  return result;
}

TEST(GeneratedSourceTest, EveryDialectLoadsThePrintedValues) {
  const std::string text = read_file(QUORVELIN_GENERATED_FILE);
  const std::vector<std::string> spikes = initialiser_values(text, "spikeTable");
  const std::vector<std::string> delays = initialiser_values(text, "delayTable");
  ASSERT_EQ(spikes.size(), 3u * 11 * 11);
  ASSERT_EQ(delays.size(), 11u * 11);
  std::vector<std::string> printed = spikes;
  printed.insert(printed.end(), delays.begin(), delays.end());

  for (const char* harness : {QUORVELIN_HARNESS_C89, QUORVELIN_HARNESS_C99,
                              QUORVELIN_HARNESS_C11, QUORVELIN_HARNESS_CXX}) {
    SCOPED_TRACE(harness);
    const Outcome outcome = run_in(".", harness, {harness});
    ASSERT_EQ(outcome.status, 0);
    const std::vector<std::string> lines = lines_of(outcome.out);
    ASSERT_EQ(lines.size(), 2 + printed.size());
    EXPECT_EQ(lines[0], "10 0 1 2");  // SPIKETBLSIZE NLSPKMIN NLSPKMAX LINEARSPK
    EXPECT_EQ(lines[1], "363 121");   // no more values than the arrays hold
    for (size_t i = 0; i < printed.size(); ++i) {
      // A compiler reads the constant as a double and narrows it to float;
      // nine digits give the loaded float back exactly.
      const float expected = static_cast<float>(std::strtod(printed[i].c_str(), nullptr));
      const float loaded = std::strtof(lines[2 + i].c_str(), nullptr);
      EXPECT_EQ(bits(loaded), bits(expected))
          << "value " << i << " printed as " << printed[i];
    }
  }
}

}  // namespace
