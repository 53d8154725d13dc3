// Runs the built generator as a separate process, for the end-to-end tests.
#ifndef QUORVELIN_TESTS_PROGRAM_RUNNER_H_
#define QUORVELIN_TESTS_PROGRAM_RUNNER_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

/// How a run ended and what it printed.
struct Outcome {
  int status = -1;  ///< exit status, or -1 if the program did not exit
  std::string out;
  std::string err;
};

/// Process settings of a run.
struct Limits {
  std::optional<rlim_t> file_size;  ///< RLIMIT_FSIZE, with SIGXFSZ ignored
  mode_t umask = 022;
};

/// Runs `program` in `dir` with exactly the argument vector `argv`, its
/// standard output and error captured.
Outcome run_in(const fs::path& dir, const std::string& program,
               const std::vector<std::string>& argv, Limits limits = {});

/// The bytes of a file, empty if it cannot be read.
std::string read_file(const fs::path& path);

/// Replaces a file's content with `text`.
void write_file(const fs::path& path, const std::string& text);

/// The lines of `text`, without their newlines.
std::vector<std::string> lines_of(const std::string& text);

/// A fresh scratch directory for each test, removed afterwards.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// Runs the generator in the scratch directory with these arguments.
  Outcome generate(const std::vector<std::string>& args, Limits limits = {});
  /// The text of a plain successful run, to compare other runs against.
  std::string reference_text();

  fs::path dir_;
};

#endif  // QUORVELIN_TESTS_PROGRAM_RUNNER_H_
