// Which way the text reaches its output: through a new file renamed within
// the directory that the run opened, however long the path and wherever the
// directory moves.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "held_run.h"
#include "program_runner.h"
#include "route_fixture.h"
#include "traced_run.h"

namespace {

TEST_F(RouteTest, PathAsLongAsTheShellWritesIsReplacedThere) {
  // The path fills PATH_MAX but for a short name; the new file's hidden
  // name is longer than that name, but only relative to the directory.
  fs::path deep = dir_;
  const auto room = [&] { return PATH_MAX - 1 - static_cast<int>(deep.string().size()) - 5; };
  while (room() > 200) deep /= std::string(100, 'd');
  deep /= std::string(static_cast<size_t>(room()), 'e');
  fs::create_directories(deep);
  const std::string path = (deep / "o.c").string();
  ASSERT_EQ(path.size(), static_cast<size_t>(PATH_MAX - 1));
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "existing file" : "new file");
    if (existing) write_file(path, "old tables\n");
    const Outcome outcome = generate({path});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read_file(path), new_text_);
    EXPECT_EQ(snapshot(deep).size(), 1u);
    fs::remove(path);
  }
}

TEST_F(RouteTest, RunFinishesInTheDirectoryItOpenedWhereverThatMoves) {
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "existing file" : "new file");
    fs::create_directory(dir_ / "sub");
    if (existing) write_file(dir_ / "sub" / "out.c", "old tables\n");
    const Started run = start_computing(dir_, "sub/out.c");
    ASSERT_GT(run.pid, 0);
    fs::rename(dir_ / "sub", dir_ / "moved");
    let_go(run);
    const Outcome outcome = finish(run);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(snapshot(dir_), (std::map<std::string, std::string>{
                                  {"moved", "directory"}, {"moved/out.c", "file:" + new_text_}}));
    fs::remove_all(dir_ / "moved");
  }
}

TEST_F(RouteTest, LinkChangedWhileTheRunFollowsItCannotRedirectTheText) {
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The run finds where out.c leads, then opens out.c itself; in between
  // the link is pointed elsewhere. Neither file may be written. The run is
  // held at that open: the first open of the path itself, by its flags.
  write_file(dir_ / "a.c", "old a\n");
  write_file(dir_ / "b.c", "old b\n");
  fs::create_symlink("a.c", dir_ / "out.c");
  const std::string path = (dir_ / "out.c").string();
  const Syscall path_open = {"openat", SYS_openat, -1, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK};
  const Started run = start_in(
      dir_, QUORVELIN_STRACE,
      traced(QUORVELIN_BIN, path,
             {"-P", path, "-e", "trace=openat", "-e", held_at(path_open, 1, Hold::kBeforeTheCall)}));
  ASSERT_TRUE(wait_held_in(run.pid, path_open));
  fs::remove(dir_ / "out.c");
  fs::create_symlink("b.c", dir_ / "out.c");
  const auto expected = snapshot(dir_);
  release(run);
  const Outcome outcome = finish(run);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(without_strace_notes(outcome.err), "can not open `" + path + "'\n");
  EXPECT_EQ(snapshot(dir_), expected);
}

}  // namespace
