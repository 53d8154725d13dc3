/*
 * Starts a program in a child process, collects both its output streams through pipes and returns
 * them with its exit status. The scratch-directory fixture builds on this to run the generator
 * with its files kept apart from those of other tests. Failures to start show up in the returned
 * status, not as exceptions.
 */
#include "program_runner.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

// Reads until end of file or an error, then closes the descriptor, so the caller must not use it
// again.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

}  // namespace

Outcome run_in(const fs::path& dir, const std::string& program,
               const std::vector<std::string>& argv, Limits limits) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0) return {};
  if (pipe(err_pipe) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return {};
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // execv takes pointers to non-const char. They point into argv's strings, which outlive the
  // call.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    // _exit skips the exit handlers and stream buffers that the child has copied from the test
    // process.
    if (chdir(dir.c_str()) != 0) _exit(127);
    umask(limits.umask);
    if (limits.file_size) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead
      const rlimit limit{*limits.file_size, *limits.file_size};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execv(program.c_str(), args.data());
    _exit(127);
  }
  // A pipe reports end of file once no write end is open, so with these copies kept the reads
  // below would never finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Both streams carry a few kilobytes at most, well within a pipe's
  // buffer, so reading one after the other cannot stall the child.
  Outcome outcome;
  outcome.out = drain(out_pipe[0]);
  outcome.err = drain(err_pipe[0]);
  int status = 0;
  // A program ended by a signal leaves the status at its default of -1.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  }
  return outcome;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void ScratchDirTest::SetUp() {
  // mkdtemp writes the chosen name over the X characters, so the string must be modifiable.
  std::string pattern = fs::temp_directory_path() / "quorvelin-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
}

void ScratchDirTest::TearDown() { fs::remove_all(dir_); }

Outcome ScratchDirTest::generate(const std::vector<std::string>& args,
                                 Limits limits) {
  std::vector<std::string> argv{"quorvelin"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_in(dir_, QUORVELIN_BIN, argv, limits);
}

std::string ScratchDirTest::reference_text() {
  const fs::path path = dir_ / "reference.c";
  EXPECT_EQ(generate({path.string()}).status, 0);
  return read_file(path);
}
