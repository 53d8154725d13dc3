/*
 * Forks and executes a program under chosen process settings, then collects how it ended and what
 * it printed. start_in returns the pid and two pipe read ends, and finish must follow once for
 * each started run, since it reaps the child and closes both ends; run_in does the two together.
 * The scratch fixture builds on run_in, and snapshot turns a directory into a map that tests can
 * compare.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

/// What is in the pipe `fd` now, without waiting for its writers to close.
std::string drain(int fd) {
  fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string text;
  char buffer[4096];
  // An empty pipe that still has a writer gives -1 with EAGAIN here, and one without writers gives
  // 0; either ends the loop.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

}  // namespace

Started start_in(const fs::path& dir, const std::string& program,
                 const std::vector<std::string>& argv, const Limits& limits) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0) return {};
  if (pipe(err_pipe) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return {};
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow from argv, which outlives their use in the child.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Later steps win: an inherited descriptor may replace a pipe on 1 or 2, broken_stderr then
    // replaces 2, and closed comes last.
    for (const auto& [fd, from] : limits.inherited) dup2(from, fd);
    if (limits.broken_stderr) {
      int broken[2];
      if (pipe(broken) != 0) _exit(127);
      close(broken[0]);
      dup2(broken[1], 2);
      close(broken[1]);
    }
    for (const int fd : limits.closed) close(fd);
    if (chdir(dir.c_str()) != 0) _exit(127);
    umask(limits.umask);
    for (const std::string& variable : limits.environment) {
      // putenv keeps the pointer rather than a copy; the string lives in limits, which stays valid
      // until execv.
      putenv(const_cast<char*>(variable.c_str()));
    }
    signal(SIGXFSZ, SIG_DFL);  // the program must deal with the limit itself
    // Runs killed by a crash signal leave no core file among what a test
    // compares.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    for (const int ignored : limits.ignored) signal(ignored, SIG_IGN);
    // Set after the descriptors are arranged, because dup2 to a number at or above the limit would
    // fail. Those already open stay open.
    if (limits.open_files) {
      const rlimit limit{*limits.open_files, *limits.open_files};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limits.file_size) {
      const rlimit limit{*limits.file_size, *limits.file_size};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    const gid_t* extra = limits.user && limits.user->extra_group
                             ? &*limits.user->extra_group : nullptr;
    // The user id changes last: once root is given up, setgroups and setgid would be refused.
    // Without an extra group the list is emptied, so none of root's groups remain.
    if (limits.user && (setgroups(extra ? 1 : 0, extra) != 0 ||
                        setgid(limits.user->gid) != 0 ||
                        setuid(limits.user->uid) != 0)) {
      _exit(127);
    }
    execv(program.c_str(), args.data());
    // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from the
    // test process.
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return {};
  }
  return Started{pid, out_pipe[0], err_pipe[0]};
}

Outcome finish(const Started& started) {
  if (started.pid < 0) return {};
  // Waited for first: a tracer may hold the pipes open after the program
  // ends. Both streams carry a few kilobytes at most, well within a pipe's
  // buffer, so the program cannot stall on them meanwhile.
  Outcome outcome;
  int status = 0;
  // Without WUNTRACED a stopped child does not end this wait. A run killed by SIGTERM gives signal
  // 15 and leaves status at -1.
  if (waitpid(started.pid, &status, 0) == started.pid) {
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  }
  outcome.out = drain(started.out);
  outcome.err = drain(started.err);
  return outcome;
}

Outcome run_in(const fs::path& dir, const std::string& program,
               const std::vector<std::string>& argv, const Limits& limits) {
  return finish(start_in(dir, program, argv, limits));
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Lexically: fs::relative would resolve a link to its target's name.
    const std::string name = entry.path().lexically_relative(root).string();
    // Links are tested first because is_directory and is_regular_file follow them; a link to a
    // directory would otherwise be recorded as a directory.
    if (entry.is_symlink()) {
      entries[name] = "link:" + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name] = "directory";
    } else if (!entry.is_regular_file()) {
      entries[name] = "special";  // a FIFO, read, would wait for a writer
    } else {
      entries[name] = "file:" + read_file(entry.path());
    }
  }
  return entries;
}

OwnedFd::~OwnedFd() {
  if (fd >= 0) close(fd);
}

struct stat status_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

ino_t inode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  // Opening truncates an existing file in place, and the temporary stream is closed by the end of
  // the statement.
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // "a\n\nb\n" gives "a", "" and "b": the final newline adds no empty line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int lock_machine_settings() {
  // flock waits for the current holder. Closing the returned descriptor releases the lock, and
  // O_CLOEXEC keeps executed programs from holding it.
  const int fd =
      open("/dev/shm/quorvelin-machine-settings.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string nobody_unavailable(const fs::path& dir, User* nobody) {
  if (geteuid() != 0) return "only root can run the program as another user";
  passwd entry{};
  passwd* found = nullptr;
  char strings[4096];
  if (getpwnam_r("nobody", &entry, strings, sizeof strings, &found) != 0 || found == nullptr) {
    return "there is no user nobody";
  }
  *nobody = User{entry.pw_uid, entry.pw_gid};
  if (nobody->uid == 0) return "user nobody is root here";
  // A usage error, as a check that the user can reach the program at all.
  Limits limits;
  limits.user = *nobody;
  // The usage error exits with 1, while a failure to switch user or execute the program exits with
  // 127.
  if (run_in(dir, QUORVELIN_BIN, {"quorvelin", "a", "b"}, limits).status != 1) {
    return std::string("user nobody cannot run ") + QUORVELIN_BIN +
           ": a directory above it is closed to other users";
  }
  return "";
}

void ScratchDirTest::SetUp() {
  // mkdtemp overwrites the six X's in this string, which then names the directory made.
  std::string pattern = fs::temp_directory_path() / "quorvelin-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
}

void ScratchDirTest::TearDown() { fs::remove_all(dir_); }

Outcome ScratchDirTest::generate(const std::vector<std::string>& args,
                                 const Limits& limits) {
  std::vector<std::string> argv{"quorvelin"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_in(dir_, QUORVELIN_BIN, argv, limits);
}

std::string ScratchDirTest::reference_text() {
  const fs::path path = dir_ / "reference.c";
  // A failed run is recorded without stopping the caller, which gets whatever could be read.
  EXPECT_EQ(generate({path.string()}).status, 0);
  std::string text = read_file(path);
  fs::remove(path);
  return text;
}
