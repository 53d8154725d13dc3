// A file system that cannot sync its files is written all the same.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "program_runner.h"
#include "traced_run.h"

namespace {

// Makes every fsync of a traced run fail with an error meaning that syncing is not supported, then
// expects exit status 0, no messages and one complete output file, for a new name and a replaced
// file alike.
class UnsupportedSyncTest : public ScratchDirTest {};

TEST_F(UnsupportedSyncTest, FileSystemThatCannotSyncIsWrittenAllTheSame) {
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string text = reference_text();
  for (const std::string error : {"EINVAL", "EOPNOTSUPP"}) {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(error + (existing ? " replacing a file" : " making a new name"));
      if (existing) write_file(dir_ / "out.c", "old tables\n");
      const Outcome outcome =
          run_in(dir_, QUORVELIN_STRACE,
                 traced(QUORVELIN_BIN, "out.c", {"-e", "inject=fsync:error=" + error}));
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(outcome.err, "");
      // The whole directory is compared, so a leftover temporary file fails the test too.
      EXPECT_EQ(snapshot(dir_), (std::map<std::string, std::string>{{"out.c", "file:" + text}}));
      fs::remove(dir_ / "out.c");
    }
  }
}

}  // namespace
