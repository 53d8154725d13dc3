// How a run replaces a regular file: under which name, with which mode and
// owner, in one write, and where it must write in place instead.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "route_fixture.h"
#include "traced_run.h"

namespace {

class ReplaceTest : public RouteTest {};

TEST_F(ReplaceTest, OtherHardLinksKeepTheOldContent) {
  write_file(dir_ / "out.c", "old tables\n");
  fs::create_hard_link(dir_ / "out.c", dir_ / "other-name.c");
  EXPECT_EQ(generate({"out.c"}).status, 0);
  EXPECT_EQ(read_file(dir_ / "out.c"), new_text_);
  EXPECT_EQ(read_file(dir_ / "other-name.c"), "old tables\n");
}

TEST_F(ReplaceTest, LinksAreWrittenThroughToTheirFinalTarget) {
  // A chain of links, one relative to a directory of its own and one
  // absolute, ends at the file that is replaced; every link stays.
  fs::create_directories(dir_ / "a" / "b");
  write_file(dir_ / "a" / "b" / "target.c", "old tables\n");
  fs::create_symlink("b/target.c", dir_ / "a" / "relative");
  fs::create_symlink(dir_ / "a" / "relative", dir_ / "absolute");
  fs::create_symlink("absolute", dir_ / "out.c");
  const auto before = snapshot(dir_);
  EXPECT_EQ(generate({"out.c"}).status, 0);
  auto expected = before;
  expected["a/b/target.c"] = "file:" + new_text_;
  EXPECT_EQ(snapshot(dir_), expected);

  // A dangling link gets its target made, and a loop cannot be opened.
  fs::create_symlink("a/made.c", dir_ / "dangling");
  EXPECT_EQ(generate({"dangling"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling"));
  EXPECT_EQ(read_file(dir_ / "a" / "made.c"), new_text_);

  fs::create_symlink("loop2", dir_ / "loop1");
  fs::create_symlink("loop1", dir_ / "loop2");
  const Outcome loop = generate({"loop1"});
  EXPECT_EQ(loop.status, 1);
  EXPECT_EQ(loop.err, "can not open `loop1'\n");
}

TEST_F(ReplaceTest, NewFileIsNamedAfterItsTargetAndWrittenInOneWrite) {
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const struct {
    std::string target;
    std::string new_file;  // its name but for the random six characters
  } cases[] = {
      {"out.c", ".out.c."},
      // A dot, the name, a dot and six characters fill NAME_MAX exactly;
      // one byte more and there is no room for them.
      {std::string(247, 'n'), std::string(".").append(247, 'n').append(".")},
      {std::string(248, 'n'), ".quorvelin."},
      {std::string(NAME_MAX, 'n'), ".quorvelin."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.target.size()) + " bytes: " + c.target);
    const std::string trace =
        trace_of(dir_, QUORVELIN_BIN, c.target, "openat,write,renameat,renameat2");
    // As strace shows a descriptor: the file's path in angle brackets.
    const std::string shown = std::string("<").append(dir_.string()).append("/").append(c.new_file);
    int creations = 0, writes = 0, renames = 0;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("O_EXCL") != std::string::npos &&
          line.find(" = -1 ") == std::string::npos) {
        ++creations;
        // The name created: the call's first quoted argument.
        const std::size_t start = line.find('"') + 1;
        const std::string created = line.substr(start, line.find('"', start) - start);
        EXPECT_EQ(created.substr(0, c.new_file.size()), c.new_file);
        EXPECT_EQ(created.size(), c.new_file.size() + 6) << created;
      } else if (line.rfind("write(", 0) == 0) {
        ++writes;
        // The whole text at once, to the new file.
        EXPECT_NE(line.find(shown), std::string::npos) << line;
        EXPECT_NE(line.find(" = " + std::to_string(new_text_.size())),
                  std::string::npos) << line;
      } else if (line.rfind("rename", 0) == 0) {
        ++renames;
        EXPECT_NE(line.find("\"" + c.target + "\")"), std::string::npos) << line;
      }
    }
    EXPECT_EQ(creations, 1) << trace;
    EXPECT_EQ(writes, 1) << trace;
    EXPECT_EQ(renames, 1) << trace;
    EXPECT_EQ(read_file(dir_ / c.target), new_text_);
    EXPECT_EQ(snapshot(dir_).size(), 1u);
    fs::remove(dir_ / c.target);
  }
}

TEST_F(ReplaceTest, ClosedStandardDescriptorsGetNeitherTheOutputNorAMessage) {
  // Were a closed one left free, the next descriptor opened would take its
  // number: the directory's, the new file's, or the duplicate of the
  // descriptor that the path names, and a message to standard error would
  // land in the output.
  const struct {
    const char* name;
    std::vector<int> closed;
  } cases[] = {{"standard input", {0}},
               {"standard output", {1}},
               {"standard error", {2}},
               {"all three", {0, 1, 2}}};
  const struct {
    const char* name;
    std::string path;
  } outputs[] = {{"a new file", "out.c"}, {"a descriptor", "/dev/fd/5"}};
  const fs::path log = dir_ / "build.log";
  for (const auto& c : cases) {
    for (const auto& output : outputs) {
      SCOPED_TRACE(std::string(c.name) + " closed, writing to " + output.name);
      const bool to_descriptor = output.path != "out.c";
      const bool errors_shown = c.closed == std::vector<int>{0} || c.closed == std::vector<int>{1};
      for (const char* program : {QUORVELIN_BIN, QUORVELIN_FAILING_BIN}) {
        const bool failing = std::string(program) == QUORVELIN_FAILING_BIN;
        SCOPED_TRACE(failing ? "failing computation" : "complete run");
        write_file(log, "log\n");
        const int log_fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(log_fd, 0);
        Limits limits;
        limits.closed = c.closed;
        limits.inherited = {{5, log_fd}};
        const Outcome outcome = run_in(dir_, program, {"quorvelin", output.path}, limits);
        close(log_fd);
        const std::string text = failing ? "" : new_text_;
        std::map<std::string, std::string> expected = {{"build.log", "file:log\n"}};
        if (to_descriptor) {
          expected["build.log"] += text;
        } else if (!failing) {
          expected["out.c"] = "file:" + text;
        }
        EXPECT_EQ(outcome.status, failing ? 1 : 0) << outcome.err;
        EXPECT_EQ(snapshot(dir_), expected);
        if (errors_shown) {
          const std::vector<std::string> message = lines_of(outcome.err);
          EXPECT_EQ(message.size(), failing ? 2u : 0u) << outcome.err;
          if (failing && !message.empty()) {
            EXPECT_EQ(message[0].rfind("RK4 error: ", 0), 0u) << outcome.err;
          }
        }
        fs::remove(dir_ / "out.c");
      }
    }
  }
}

}  // namespace
