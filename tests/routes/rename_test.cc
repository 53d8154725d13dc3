// A directory moved onto the output path while the run waits to rename
// its new file there is kept, and the run fails.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "program_runner.h"
#include "traced_run.h"

namespace {

class RenameTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
    write_file(dir_ / "out.c", "old tables\n");
  }
};

TEST_F(RenameTest, DirectoryMovedOntoThePathIsKept) {
  const Started run = start_in(
      dir_, QUORVELIN_STRACE,
      traced(QUORVELIN_BIN, "out.c",
             {"-e", held_at(kRename, 1, Hold::kBeforeTheCall)}));
  ASSERT_TRUE(wait_held_in(run.pid, kRename));
  fs::remove(dir_ / "out.c");
  fs::create_directory(dir_ / "out.c");
  write_file(dir_ / "out.c" / "inside", "kept\n");
  release(run);
  const Outcome outcome = finish(run);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "can not write `out.c'\n");
  EXPECT_EQ(snapshot(dir_), (std::map<std::string, std::string>{
                                {"out.c", "directory"}, {"out.c/inside", "file:kept\n"}}));
}

}  // namespace
