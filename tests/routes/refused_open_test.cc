// An output path the system refuses to open is reported and nothing
// changes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "program_runner.h"
#include "traced_run.h"

namespace {

// Runs the program under strace, which makes openat on the output path fail with a chosen error,
// and compares snapshots of the directory from before and after.
class RefusedOpenTest : public ScratchDirTest {};

TEST_F(RefusedOpenTest, RefusedOpenTouchesNothing) {
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  write_file(dir_ / "existing.c", "old tables\n");
  for (const std::string error : {"EACCES", "EPERM", "EROFS", "ENOSPC"}) {
    // One path exists and the other does not: a refusal must neither alter old text nor leave a
    // new file behind.
    for (const fs::path& path : {dir_ / "existing.c", dir_ / "fresh.c"}) {
      SCOPED_TRACE(error + " opening " + path.string());
      const auto before = snapshot(dir_);
      // The -P filter confines the injected error to this path, so other opens, such as those of
      // shared libraries, still succeed.
      const Outcome outcome = run_in(
          dir_, QUORVELIN_STRACE,
          traced(QUORVELIN_BIN, path.string(),
                 {"-P", path.string(), "-e", "trace=openat", "-e",
                  "inject=openat:error=" + error}));
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(outcome.err, "can not open `" + path.string() + "'\n");
      EXPECT_EQ(snapshot(dir_), before);
    }
  }
}

}  // namespace
