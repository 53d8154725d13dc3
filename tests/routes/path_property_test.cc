// Output paths made at random: each run either writes the exact file at that
// path or reports that it cannot open it, and changes nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

#include "program_runner.h"

namespace {

class PathGenerator {
 public:
  explicit PathGenerator(unsigned seed) : random_(seed) {}

  std::string next() {
    if (pick(40) == 0) return "";
    std::string path;
    const int components = 1 + pick(4);
    for (int i = 0; i < components; ++i) {
      if (i > 0) path += '/';
      path += component();
    }
    if (pick(8) == 0) path += '/';
    return path;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string component() {
    switch (pick(8)) {
      case 0: return "dir";       // an existing directory
      case 1: return "sub";       // inside dir
      case 2: return "file.c";    // an existing file
      case 3: return "missing";   // never there
      case 4: return ".";
      case 5: return std::string(255 + pick(2), 'n');  // at and past the limit
      default: return random_bytes(1 + pick(16));
    }
  }

  /// Any bytes but the separator and NUL: %, blanks, newlines, non-UTF-8.
  std::string random_bytes(int length) {
    static const std::string special = "% \n\t\\'\"`$*?-";
    std::string name;
    while (static_cast<int>(name.size()) < length) {
      char c;
      switch (pick(3)) {
        case 0: c = special[pick(static_cast<int>(special.size()))]; break;
        case 1: c = static_cast<char>(0x80 + pick(0x80)); break;
        default: c = static_cast<char>('a' + pick(26)); break;
      }
      name += c;
    }
    if (name == "." || name == "..") name += 'x';  // stay inside the scratch tree
    return name;
  }

  std::mt19937 random_;
};

/// Whether the generator should be able to open `path` below `root`.
bool openable(const fs::path& root, const std::string& path) {
  if (path.empty() || path.back() == '/') return false;
  fs::path at = root;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find('/', start);
    const std::string name = path.substr(start, end - start);
    if (name.size() > 255) return false;
    at /= name;
    if (end == std::string::npos) return !fs::is_directory(at);
    if (!fs::is_directory(at)) return false;
    start = end + 1;
  }
}

class PathPropertyTest : public ScratchDirTest {};

TEST_F(PathPropertyTest, EachPathIsWrittenExactlyOrRefusedUntouched) {
  // The same paths every run, so that a failure repeats; QUORVELIN_PATH_SEED
  // picks others. Each failure names the seed that made its path.
  const char* chosen_seed = std::getenv("QUORVELIN_PATH_SEED");
  const unsigned seed =
      chosen_seed ? static_cast<unsigned>(std::strtoul(chosen_seed, nullptr, 10)) : 20261218u;
  SCOPED_TRACE("QUORVELIN_PATH_SEED=" + std::to_string(seed));

  const std::string expected = reference_text();
  fs::create_directories(dir_ / "dir" / "sub");
  write_file(dir_ / "file.c", "old tables\n");
  write_file(dir_ / "dir" / "file.c", "old tables\n");

  PathGenerator paths(seed);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int successes = 0, refusals = 0;
  for (int run = 0; run < 150 && std::chrono::steady_clock::now() < deadline; ++run) {
    const std::string path = paths.next();
    SCOPED_TRACE("path \"" + path + "\"");
    const auto before = snapshot(dir_);
    const bool should_open = openable(dir_, path);
    const Outcome outcome = generate({path});

    EXPECT_EQ(outcome.out, "");
    if (should_open) {
      ++successes;
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.err, "");
      EXPECT_EQ(read_file(dir_ / path), expected);
      // Put the tree back: afterwards it must be exactly as it was.
      if (before.count(fs::relative(dir_ / path, dir_).string())) {
        write_file(dir_ / path, "old tables\n");
      } else {
        fs::remove(dir_ / path);
      }
    } else {
      ++refusals;
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, "can not open `" + path + "'\n");
    }
    ASSERT_EQ(snapshot(dir_), before);
  }
  // A generator that always succeeded or always refused would be untested.
  EXPECT_GT(successes, 0);
  EXPECT_GT(refusals, 0);
}

}  // namespace
