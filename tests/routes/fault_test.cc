// Failures a user's machine can produce, several made real by injecting
// system-call errors with strace: each is reported, and nothing changes but
// the run's own new file, which is gone afterwards.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "held_run.h"
#include "program_runner.h"
#include "traced_run.h"

namespace {

/// What the output path out.c names when the run starts.
enum class Target { kNew, kExisting, kLink, kDanglingLink, kMovedOntoPath };

struct Fault {
  const char* name;  // cppcheck-suppress unusedStructMember ; names the test
  const Syscall* call;  ///< where the error is injected; none: the rename
  const char* error;    ///< the errno strace injects, or nullptr
  Pick pick;            ///< which of the calls
  bool failing_computation;  ///< whether the tables cannot be computed
  std::optional<rlim_t> file_size;
};

const Fault kFaults[] = {
    {"DiskFull", &kWrite, "ENOSPC", Pick::kFirstOnNewFile, false, std::nullopt},
    // A delayed write-back error. Every close from the program's own first
    // one fails: the one that matters is the new file's.
    {"CloseFails", &kClose, "EIO", Pick::kFirstAfterLoading, false, std::nullopt},
    // The disk fails to take the new file before its rename.
    {"SyncFails", &kSync, "EIO", Pick::kFirst, false, std::nullopt},
    {"RenameRefused", nullptr, "EACCES", Pick::kFirst, false, std::nullopt},
    {"ComputationFails", nullptr, nullptr, Pick::kFirst, true, std::nullopt},
    {"FileSizeLimit", nullptr, nullptr, Pick::kFirst, false, 4096},
};

class FaultTest : public ScratchDirTest,
                  public ::testing::WithParamInterface<std::tuple<Fault, Target>> {};

TEST_P(FaultTest, OnlyTheRunsOwnNewFileChangesAndItIsGone) {
  // Plain variables, not a structured binding, for the lambda below.
  const Fault fault = std::get<0>(GetParam());
  const Target target = std::get<1>(GetParam());
  const bool moved = target == Target::kMovedOntoPath;
  // A run that a file is moved onto the path of is held in its computation
  // meanwhile, by a test generator that computes what the shipped one does.
  const std::string program = fault.failing_computation ? QUORVELIN_FAILING_BIN
                              : moved                   ? QUORVELIN_WAITING_BIN
                                                        : QUORVELIN_BIN;
  const bool traced_run = fault.error != nullptr;
  if (traced_run) {
    if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  const auto arrange = [target](const fs::path& dir) {
    switch (target) {
      case Target::kNew:
        break;
      case Target::kExisting:
        write_file(dir / "out.c", "old tables\n");
        break;
      case Target::kLink:
        write_file(dir / "target.c", "old tables\n");
        fs::create_symlink("target.c", dir / "out.c");
        break;
      case Target::kDanglingLink:
        fs::create_symlink("target.c", dir / "out.c");
        break;
      case Target::kMovedOntoPath:
        write_file(dir / "out.c", "old tables\n");
        write_file(dir / "elsewhere.c", "moved in\n");
        break;
    }
  };
  std::vector<std::string> injections;
  if (fault.error != nullptr) {
    const Syscall& call = fault.call != nullptr ? *fault.call : kRename;
    const int when = call_number(dir_, program, call, fault.pick, arrange);
    injections.push_back(std::string("inject=") + call.name + ":error=" + fault.error +
                         ":when=" + std::to_string(when) +
                         (fault.pick == Pick::kFirstAfterLoading ? "+" : ""));
  }
  arrange(dir_);
  auto expected = snapshot(dir_);

  Limits limits;
  limits.file_size = fault.file_size;
  if (moved) limits = held_computing(limits);
  Started run;
  if (traced_run) {
    std::vector<std::string> options;
    for (const std::string& injection : injections) {
      options.push_back("-e");
      options.push_back(injection);
    }
    run = start_in(dir_, QUORVELIN_STRACE, traced(program, "out.c", options), limits);
  } else {
    run = start_in(dir_, program, {"quorvelin", "out.c"}, limits);
  }
  if (moved) {
    // Until the test has moved a file onto the path; strace, if it runs,
    // goes on injecting the fault.
    ASSERT_TRUE(wait_computing(run.pid));
    fs::rename(dir_ / "elsewhere.c", dir_ / "out.c");
    expected.erase("elsewhere.c");
    expected["out.c"] = "file:moved in\n";
    let_go(run);
  }
  const Outcome outcome = finish(run);

  std::string injected;
  for (const std::string& injection : injections) injected += injection + " ";
  SCOPED_TRACE(injected);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, fault.failing_computation
                             ? "RK4 error: nldl: Didn't reach the peak\n"
                               "alpha = 0.500000 beta = 0.500000 h = 1.000000\n"
                             : "can not write `out.c'\n");
  EXPECT_EQ(snapshot(dir_), expected);
}

std::string fault_case_name(const ::testing::TestParamInfo<FaultTest::ParamType>& info) {
  const char* targets[] = {"New", "Existing", "Link", "DanglingLink", "MovedOntoPath"};
  return std::string(std::get<0>(info.param).name) + "_" +
         targets[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    AllTargets, FaultTest,
    ::testing::Combine(::testing::ValuesIn(kFaults),
                       ::testing::Values(Target::kNew, Target::kExisting, Target::kLink,
                                         Target::kDanglingLink, Target::kMovedOntoPath)),
    fault_case_name);

}  // namespace
