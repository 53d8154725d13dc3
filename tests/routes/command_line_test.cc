// The built program run as a user runs it, in a scratch directory.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"

namespace {

/// The values printed on one line of the generated file, without labels.
std::vector<std::string> values_on(const std::string& line) {
  // The first nine characters of a line are its label. Pieces holding nothing but spaces, as after
  // a closing comma, are dropped, so an index counts real values.
  std::vector<std::string> values;
  std::istringstream in(line.size() > 9 ? line.substr(9) : "");
  for (std::string value; std::getline(in, value, ',');) {
    const size_t start = value.find_first_not_of(' ');
    if (start != std::string::npos) values.push_back(value.substr(start));
  }
  return values;
}

// Gives 0 for a file that cannot be examined, so a missing file also fails a comparison with a
// nonzero mode.
mode_t mode_of(const fs::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

/// The mode that the kernel leaves on a file of mode `mode` that this user
/// writes to: its rules clear the set-id bits unless the writer has
/// CAP_FSETID (and set-group-id then depends on the group too).
mode_t mode_after_a_write(const fs::path& scratch, mode_t mode) {
  write_file(scratch, "x");
  chmod(scratch.c_str(), mode);
  const int fd = open(scratch.c_str(), O_WRONLY | O_APPEND);
  const bool written = fd >= 0 && write(fd, "y", 1) == 1;
  if (fd >= 0) close(fd);
  const mode_t after = written ? mode_of(scratch) : 0;
  unlink(scratch.c_str());
  return after;
}

class CommandLineTest : public ScratchDirTest {
 protected:
  /// A successful run prints nothing.
  static void expect_silent_success(const Outcome& outcome) {
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
  }

  // Runs the generator whose table computation fails, under the same program name as the real one.
  Outcome generate_failing(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"quorvelin"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_in(dir_, QUORVELIN_FAILING_BIN, argv);
  }
};

TEST_F(CommandLineTest, NoArgumentWritesSpiketblInTheWorkingDirectory) {
  expect_silent_success(generate({}));
  const std::string text = read_file(dir_ / "spiketbl.c");

  // Values known from the models' reference results, at the corners of each
  // block: row 0 is lines 12-14, row 10 lines 42-44 of a block.
  const std::vector<std::string> lines = lines_of(text);
  // Later lines are reached by fixed numbers, so a wrong line count must stop the test here.
  ASSERT_EQ(lines.size(), 152u);
  ASSERT_EQ(text.back(), '\n');
  const struct Expected {
    int line;  // 1-based
    size_t index;
    const char* value;
  } expected[] = {
      {12, 0, "0.005"},  {14, 2, "0.899"},  {44, 2, "0.010"},
      {28, 1, "0.226"},  {47, 0, "0.100"},  {49, 2, "0.984"},
      {63, 1, "0.370"},  {79, 2, "0.010"},  {82, 0, "0.010"},
      {84, 2, "0.979"},  {112, 0, "0.004"}, {114, 2, "0.010"},
      {119, 0, "9.12006e+00"}, {121, 2, "9.32511e-04"},
      {149, 0, "1.96679e+02"}, {151, 2, "9.21218e-02"},
  };
  for (const Expected& e : expected) {
    const std::vector<std::string> values = values_on(lines[e.line - 1]);
    ASSERT_GT(values.size(), e.index) << "line " << e.line;
    EXPECT_EQ(values[e.index], e.value) << "line " << e.line;
  }
  // The largest delay, at alpha 0.01 on the row of beta index 8.
  EXPECT_EQ(values_on(lines[119 - 1 + 3 * 8])[0], "2.76873e+02");

  // A second run replaces the file with identical bytes.
  EXPECT_EQ(generate({}).status, 0);
  EXPECT_EQ(read_file(dir_ / "spiketbl.c"), text);
}

TEST_F(CommandLineTest, GeneratedFileIsExactlyThePinnedBytes) {
  // tests/expected/spiketbl.c was checked against a computation of all 484
  // values made apart from this code; a change to any table must update it.
  const std::string pinned = read_file(QUORVELIN_EXPECTED_FILE);
  // read_file gives empty text for a file it cannot read, so this tells a missing pinned file from
  // a real difference.
  ASSERT_FALSE(pinned.empty()) << QUORVELIN_EXPECTED_FILE;
  EXPECT_EQ(reference_text(), pinned);
}

TEST_F(CommandLineTest, ArgumentsThatLookLikeOptionsAreFileNames) {
  const std::string expected = reference_text();
  // The name with percent signs has to be used as it stands, not as a format.
  for (const char* name : {"-h", "--help", "-", "--", "100%s%n.c", "a b"}) {
    SCOPED_TRACE(name);
    expect_silent_success(generate({name}));
    EXPECT_EQ(read_file(dir_ / name), expected) << name;
  }
}

// An extra argument must be refused before the named file or the default one is touched.
TEST_F(CommandLineTest, WrongArgumentCountsAreUsageErrors) {
  write_file(dir_ / "kept.c", "old\n");
  const std::vector<std::vector<std::string>> argvs = {
      {"quorvelin", "kept.c", "second"},
      {"quorvelin", "kept.c", "b", "c"},
  };
  for (const auto& argv : argvs) {
    const Outcome outcome = run_in(dir_, QUORVELIN_BIN, argv);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "Usage: quorvelin [filename]\n");
  }
  EXPECT_EQ(read_file(dir_ / "kept.c"), "old\n");
  EXPECT_FALSE(fs::exists(dir_ / "spiketbl.c"));
}

// Each path is tried with both programs. The same open message from the failing one shows that the
// path is refused before the tables are computed.
TEST_F(CommandLineTest, PathsThatCannotBeOpenedFailBeforeAnyComputation) {
  fs::create_directory(dir_ / "sub");
  const std::vector<std::string> paths = {
      "", "missing/out.c", "sub", "sub/", "no%s%n/dir/x.c",
  };
  for (const std::string& path : paths) {
    // The failing generator would report its integration if it got that far.
    for (const char* program : {QUORVELIN_BIN, QUORVELIN_FAILING_BIN}) {
      const Outcome outcome = run_in(dir_, program, {"quorvelin", path});
      EXPECT_EQ(outcome.status, 1) << path;
      EXPECT_EQ(outcome.out, "") << path;
      EXPECT_EQ(outcome.err, "can not open `" + path + "'\n");
    }
  }
  // Naming the directory itself must not leave a file inside it.
  EXPECT_TRUE(fs::is_empty(dir_ / "sub"));
}

TEST_F(CommandLineTest, NewFilesGetTheUsualPermissionsExistingOnesKeepTheirs) {
  Limits strict;
  strict.umask = 027;
  generate({"new.c"}, strict);
  EXPECT_EQ(mode_of(dir_ / "new.c"), 0640u);

  for (const mode_t mode : {0600, 06750, 01644}) {  // the set-id and sticky bits too
    SCOPED_TRACE(mode);
    write_file(dir_ / "old.c", std::string(100000, 'x'));  // longer than the text
    chmod((dir_ / "old.c").c_str(), mode);
    const mode_t written = mode_after_a_write(dir_ / "scratch", mode);
    ASSERT_NE(written, 0u) << "a scratch file could not be written";
    EXPECT_EQ(generate({"old.c"}).status, 0);
    EXPECT_EQ(mode_of(dir_ / "old.c"), written);
    EXPECT_EQ(read_file(dir_ / "old.c"), read_file(dir_ / "new.c"));
  }
}

TEST_F(CommandLineTest, FailedComputationLeavesTheFileSystemAsItWas) {
  const std::string rk4_message =
      "RK4 error: nldl: Didn't reach the peak\n"
      "alpha = 0.500000 beta = 0.500000 h = 1.000000\n";

  // With no file there before, a failed run must leave none behind.
  Outcome outcome = generate_failing({"fresh.c"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, rk4_message);
  EXPECT_FALSE(fs::exists(dir_ / "fresh.c"));

  // With a file there before, both its text and its mode must survive the failed run.
  write_file(dir_ / "previous.c", "previous tables\n");
  chmod((dir_ / "previous.c").c_str(), 0640);
  outcome = generate_failing({"previous.c"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, rk4_message);
  EXPECT_EQ(read_file(dir_ / "previous.c"), "previous tables\n");
  EXPECT_EQ(mode_of(dir_ / "previous.c"), 0640u);

  // The default name follows the same rule as a name given by the user.
  outcome = generate_failing({});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_FALSE(fs::exists(dir_ / "spiketbl.c"));
}

TEST_F(CommandLineTest, FailedWritesToADeviceAreReported) {
  // /dev/full refuses every write.
  const Outcome outcome = generate({"/dev/full"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "can not write `/dev/full'\n");
}

TEST_F(CommandLineTest, StandardOutputNamedAsThePathGetsTheText) {
  const std::string expected = reference_text();
  // In the child, standard output is the pipe made by run_in, so the text comes back in the
  // outcome and not in a file.
  const Outcome outcome = generate({"/dev/stdout"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, expected);
  EXPECT_EQ(outcome.err, "");
}

TEST_F(CommandLineTest, FifoReaderGetsTheText) {
  const std::string expected = reference_text();
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO blocks until its other end is opened too, and generate returns only after the
  // program ends. The reader therefore needs a thread of its own, started first.
  std::thread reader([&] { received = read_file(fifo); });
  const Outcome outcome = generate({fifo.string()});
  // The thread writes to received, so it must be joined before the text is compared.
  reader.join();
  expect_silent_success(outcome);
  EXPECT_EQ(received, expected);
}

TEST_F(CommandLineTest, TerminalShowsTheText) {
  const std::string expected = reference_text();
  // The far end of a pseudo-terminal, which adds a carriage return before
  // each newline.
  // A chroot or container without /dev/pts has no pseudo-terminal to give.
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0) GTEST_SKIP() << "no pseudo-terminal can be had: " << std::strerror(errno);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string terminal_path = ptsname(terminal);
  // Held open so that the terminal never hangs up between runs.
  const int near_end = open(terminal_path.c_str(), O_RDWR | O_NOCTTY);
  if (near_end < 0) {
    const int error = errno;
    close(terminal);
    GTEST_SKIP() << "no pseudo-terminal can be had: " << terminal_path << ": " << std::strerror(error);
  }
  std::atomic<bool> finished{false};
  std::string shown;
  std::thread viewer([&] {
    char buffer[4096];
    for (;;) {
      pollfd ready{terminal, POLLIN, 0};
      if (poll(&ready, 1, 100) > 0) {
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0) break;
        shown.append(buffer, static_cast<size_t>(n));
      } else if (finished) {
        break;
      }
    }
  });
  const Outcome outcome = generate({terminal_path});
  finished = true;
  viewer.join();
  close(near_end);
  close(terminal);
  expect_silent_success(outcome);
  std::erase(shown, '\r');
  EXPECT_EQ(shown, expected);
}

}  // namespace
