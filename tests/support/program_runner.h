// Runs the built generator as a separate process, for the end-to-end tests.
#ifndef QUORVELIN_TESTS_PROGRAM_RUNNER_H_
#define QUORVELIN_TESTS_PROGRAM_RUNNER_H_

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVELIN_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUORVELIN_ASAN 1
#endif

/// A descriptor of the test's, closed when it goes out of scope.
struct OwnedFd {
  explicit OwnedFd(int descriptor) : fd(descriptor) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd();
  int fd;
};

/// How a run ended and what it printed.
struct Outcome {
  int status = -1;  ///< exit status, or -1 if the program did not exit
  int signal = 0;   ///< the signal that ended the program, if one did
  std::string out;
  std::string err;
};

/// A user to run as, with that user's group and perhaps one more.
struct User {
  uid_t uid;
  gid_t gid;
  std::optional<gid_t> extra_group = std::nullopt;
};

/// Process settings of a run.
struct Limits {
  std::optional<rlim_t> file_size = std::nullopt;  ///< RLIMIT_FSIZE
  mode_t umask = 022;
  std::vector<int> closed;       ///< descriptors to start the program without
  std::vector<int> ignored;      ///< signals to start the program ignoring
  std::optional<User> user = std::nullopt;  ///< run as this user (needs root)
  std::optional<rlim_t> open_files = std::nullopt;  ///< RLIMIT_NOFILE
  /// Descriptors of the test's, each given to the program as a number of
  /// its own: {program's descriptor, test's descriptor}.
  std::vector<std::pair<int, int>> inherited;
  /// Standard error a pipe that nobody reads any more.
  bool broken_stderr = false;
  /// Variables added to the environment, as NAME=value.
  std::vector<std::string> environment;
};

/// A program started by start_in and not yet waited for.
struct Started {
  pid_t pid = -1;
  int out = -1;  ///< read end of its standard output
  int err = -1;  ///< read end of its standard error
};

/// Starts `program` in `dir` with exactly the argument vector `argv`, its
/// standard output and error going to pipes.
Started start_in(const fs::path& dir, const std::string& program,
                 const std::vector<std::string>& argv, const Limits& limits = {});

/// Reads what a started program prints and waits for it to end.
Outcome finish(const Started& started);

/// Runs `program` in `dir` with exactly the argument vector `argv`, its
/// standard output and error captured.
Outcome run_in(const fs::path& dir, const std::string& program,
               const std::vector<std::string>& argv, const Limits& limits = {});

/// Every entry below `root`, with its kind and, for files, its content: what
/// a run may change, to compare before and after.
std::map<std::string, std::string> snapshot(const fs::path& root);

/// The bytes of a file, empty if it cannot be read.
std::string read_file(const fs::path& path);

/// The status of `path` itself, not following a link; a failure fails the
/// test.
struct stat status_of(const fs::path& path);

/// The inode number of the file that `path` leads to; a failure fails the
/// test.
ino_t inode_of(const fs::path& path);

/// Replaces a file's content with `text`.
void write_file(const fs::path& path, const std::string& text);

/// The lines of `text`, without their newlines.
std::vector<std::string> lines_of(const std::string& text);

/// Finds user nobody for a run of the program as another user and checks
/// that it can reach the program from `dir`. Returns why it cannot (not
/// root, no such user, a directory above the build closed to it), or empty
/// with `nobody` set.
std::string nobody_unavailable(const fs::path& dir, User* nobody);

/// Opens and takes the lock that every test holds while it changes a
/// machine-wide setting (in /proc/sys), so that none changes one under
/// another: in this build or another, or in a root that shares this
/// machine's /dev. Returns the lock's descriptor, or -1.
int lock_machine_settings();

/// A fresh scratch directory for each test, removed afterwards.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// Runs the generator in the scratch directory with these arguments.
  Outcome generate(const std::vector<std::string>& args, const Limits& limits = {});
  /// The text of a plain successful run, to compare other runs against; the
  /// run leaves nothing in the scratch directory.
  std::string reference_text();

  fs::path dir_;
};

#endif  // QUORVELIN_TESTS_PROGRAM_RUNNER_H_
