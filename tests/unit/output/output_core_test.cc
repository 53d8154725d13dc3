// The output core's decisions and finishing order, against a fake system
// part: which route each finding leads to, which steps run and in which
// order, what is reported, and when the new file is removed. Each case
// runs in a child process, since a run's output is set up once.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "fake_system.h"
#include "output.h"

namespace {

/// How a case's run ends.
enum class End {
  // A case that ends this way and still expects status 1 relies on the core ending the process
  // itself, since the child's last exit gives 0.
  kFinished,             ///< finish_output, then exit
  kExitWhileComputing,   ///< exit(1) with the output open, as a failed fill does
  kSignalWhileComputing, ///< a fatal signal with the output open
  // By now the new file has its final name, so the registered cleanup must find nothing left to
  // remove.
  kSignalAfterFinish,    ///< a fatal signal after finish_output
};

// One row of the table below: the script and the ending go in, the exit status and the log must
// come out.
struct CoreCase {
  // Becomes the last part of the test's name, so it must be unique among the cases and hold only
  // letters, digits and underscores.
  const char* name;  // cppcheck-suppress unusedStructMember ; names the case
  // Fields that a case does not name keep FakeScript's defaults, under which each step succeeds,
  // so a row names its target and the steps that go wrong.
  FakeScript script;
  End end;
  // 0 for a run that finishes, 1 when the core gives up or the fill exits, kDiedOfSignal for a
  // signal's death.
  int status;
  /// Every call logged, "..." standing for those up to the target found.
  const char* calls;
};

struct Outcome {
  // Stays -1 when the pipe or the fork fails, or when the child is killed instead of exiting; no
  // case expects -1, so each of these fails the test.
  int status = -1;
  std::string calls;
};

/// Runs the core with `script` in a child and returns its status and log.
Outcome run_core(const FakeScript& script, End end) {
  int log[2];
  if (pipe(log) != 0) return {};
  std::fflush(nullptr);  // nothing buffered here is written twice
  // The child gets its own copy of the globals, so the script, the log descriptor and the core's
  // state set there never reach the parent or the next case.
  const pid_t pid = fork();
  if (pid == 0) {
    close(log[0]);
    // Both must be set before the core's first call, which already logs "descriptors" and may
    // already have to fail.
    fake_log_fd = log[1];
    fake_script = script;
    keep_standard_descriptors_open();
    open_output("out.c");
    // Reached only if open_output returned; in the cases where opening fails, the core has by then
    // exited with 1.
    std::fputs("the tables\n", outFile);
    // std::exit runs the exit handlers, which _exit would skip. The "remove" that ends this case's
    // log has to come from that exit, as nothing else is called after the stream is opened.
    if (end == End::kExitWhileComputing) std::exit(1);
    // Plays a fatal signal without raising one: it calls the cleanup the core registered, if there
    // is one, and leaves by _exit, so that no exit handler adds calls to the log that a real
    // signal's death would not make.
    const auto die_of_signal = [] {
      if (fake_signal_cleanup != nullptr) fake_signal_cleanup();
      _exit(kDiedOfSignal);
    };
    if (end == End::kSignalWhileComputing) die_of_signal();
    finish_output();
    if (end == End::kSignalAfterFinish) die_of_signal();
    // Keeps the child from returning into the test framework and running the remaining tests a
    // second time. Exit handlers run here too, so a log that ends in "put-in-place" also shows
    // that a normal exit removes nothing.
    std::exit(0);
  }
  // The read below meets the end of the log only once every write end is closed; with this one
  // left open the parent would wait forever.
  close(log[1]);
  Outcome outcome;
  char buffer[512];
  // The log is read to its end before the child is waited for, so a child blocked on a full pipe
  // can't deadlock with the parent. A log longer than the buffer just arrives in several pieces.
  ssize_t n;
  while ((n = read(log[0], buffer, sizeof buffer)) > 0) outcome.calls.append(buffer, n);
  close(log[0]);
  int status;
  // The test for pid comes first because waitpid with the -1 of a failed fork would wait for any
  // child at all.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  }
  // Each logged word is followed by a space, while the expected strings end without one. The check
  // matters because pop_back on an empty string is undefined.
  if (!outcome.calls.empty()) outcome.calls.pop_back();  // the last space
  return outcome;
}

// Holds no state: whatever a case changes is changed in its own child process.
class OutputCoreTest : public ::testing::TestWithParam<CoreCase> {};

TEST_P(OutputCoreTest, TakesTheRouteAndStepsOfWhatItFinds) {
  const CoreCase& c = GetParam();
  const Outcome outcome = run_core(c.script, c.end);
  EXPECT_EQ(outcome.status, c.status);
  std::string calls = c.calls;
  // "... stream:direct" becomes "descriptors prepare find:out.c stream:direct". The case that
  // fails before the target is looked for spells out its whole log and is left as it is.
  if (calls.starts_with("...")) calls.replace(0, 3, "descriptors prepare find:out.c");
  // The whole log is compared, so an extra, missing or misplaced call fails the case even when the
  // status is right.
  EXPECT_EQ(outcome.calls, calls);
}

constexpr Target kNothing = Target::kNothing;
constexpr Target kRegularFile = Target::kRegularFile;
// The two differ for an existing regular file: a refused check, creation or copy falls back to
// writing in place, while a failed one ends the run with 1. For a missing name both end the run,
// as there is no file to fall back on.
constexpr Setup kRefused = Setup::kRefused;
constexpr Setup kFailed = Setup::kFailed;

// A new name skips "check", "copy" and "take-again", which deal with an existing file. "hold" and
// "release" enclose the creation, with "arm" before it, so a signal arriving meanwhile finds the
// cleanup ready. In place, a failure logs "restore-times" before its report; on the replacing
// route the report comes first and the exit then removes the new file. A removal that fails is
// tried again at the exit, hence the two "remove:fails" in one case.
INSTANTIATE_TEST_SUITE_P(
    Routes, OutputCoreTest,
    ::testing::Values(
        // What is found decides the route before anything is computed.
        CoreCase{"NewNameIsMadeAndPutInPlace", {.target = kNothing}, End::kFinished, 0,
                 "... hold arm create-for-missing release stream:replace sync put-in-place"},
        CoreCase{"NewNameThatCannotBeMadeFails", {.target = kNothing, .create = kFailed},
                 End::kFinished, 1,
                 "... hold arm create-for-missing:fails release report:can not open `out.c'"},
        CoreCase{"NewNameRefusedFailsForThereIsNothingToWriteOver",
                 {.target = kNothing, .create = kRefused}, End::kFinished, 1,
                 "... hold arm create-for-missing:refused release report:can not open `out.c'"},
        CoreCase{"RegularFileIsReplacedWithItsAttributesTakenAgain", {.target = kRegularFile},
                 End::kFinished, 0,
                 "... check hold arm create-for-replacement release copy stream:replace take-again "
                 "sync put-in-place"},
        CoreCase{"DirectoryRuleHasTheFileWrittenInPlace",
                 {.target = kRegularFile, .check = kRefused}, End::kFinished, 0,
                 "... check:refused stream:in-place reserve cut"},
        CoreCase{"FailedCheckFailsTheRun", {.target = kRegularFile, .check = kFailed},
                 End::kFinished, 1, "... check:fails report:can not open `out.c'"},
        CoreCase{"RefusedNewFileHasTheFileWrittenInPlace",
                 {.target = kRegularFile, .create = kRefused}, End::kFinished, 0,
                 "... check hold arm create-for-replacement:refused release "
                 "stream:in-place reserve cut"},
        CoreCase{"NewFileThatCannotBeMadeFailsTheRun",
                 {.target = kRegularFile, .create = kFailed}, End::kFinished, 1,
                 "... check hold arm create-for-replacement:fails release "
                 "report:can not open `out.c'"},
        CoreCase{"RefusedAttributesRemoveTheNewFileAndWriteInPlace",
                 {.target = kRegularFile, .copy = kRefused}, End::kFinished, 0,
                 "... check hold arm create-for-replacement release copy:refused remove "
                 "stream:in-place reserve cut"},
        CoreCase{"RefusedAttributesWhoseNewFileStaysFailTheRun",
                 {.target = kRegularFile, .copy = kRefused, .remove = false}, End::kFinished, 1,
                 "... check hold arm create-for-replacement release copy:refused remove:fails "
                 "report:can not open `out.c' remove:fails"},
        CoreCase{"FailedAttributesFailTheRunAndTheExitRemovesTheNewFile",
                 {.target = kRegularFile, .copy = kFailed}, End::kFinished, 1,
                 "... check hold arm create-for-replacement release copy:fails "
                 "report:can not open `out.c' remove"},
        CoreCase{"FixedFileIsWrittenInPlace", {.target = Target::kFixedFile}, End::kFinished, 0,
                 "... stream:in-place reserve cut"},
        CoreCase{"StreamIsWrittenDirectly", {.target = Target::kStream}, End::kFinished, 0,
                 "... stream:direct"},
        CoreCase{"UnwritableTargetFailsTheRun", {.target = Target::kUnwritable}, End::kFinished,
                 1, "... report:can not open `out.c'"},
        CoreCase{"StreamThatCannotBeOpenedFailsTheRun",
                 {.target = kNothing, .stream_opens = false}, End::kFinished, 1,
                 "... hold arm create-for-missing release stream:replace "
                 "report:can not open `out.c' remove"},
        // Each finishing step runs only after every one before it held.
        CoreCase{"FailedWriteInPlaceIsNotCutAndGetsItsTimesBack",
                 {.target = Target::kFixedFile, .writes_fail = true}, End::kFinished, 1,
                 "... stream:in-place reserve restore-times report:can not write `out.c'"},
        CoreCase{"NoRoomForTheTextInPlaceFailsAndGivesTheFileItsTimesBack",
                 {.target = Target::kFixedFile, .reserve = false}, End::kFinished, 1,
                 "... stream:in-place reserve:fails restore-times report:can not write `out.c'"},
        CoreCase{"FailedCutGivesTheFileItsTimesBack",
                 {.target = Target::kFixedFile, .cut = false}, End::kFinished, 1,
                 "... stream:in-place reserve cut:fails restore-times "
                 "report:can not write `out.c'"},
        CoreCase{"FailedWriteOfTheNewFileKeepsTheTarget",
                 {.target = kRegularFile, .writes_fail = true}, End::kFinished, 1,
                 "... check hold arm create-for-replacement release copy stream:replace "
                 "report:can not write `out.c' remove"},
        CoreCase{"AttributesThatCannotBeTakenAgainKeepTheTarget",
                 {.target = kRegularFile, .take_again = false}, End::kFinished, 1,
                 "... check hold arm create-for-replacement release copy stream:replace "
                 "take-again:fails report:can not write `out.c' remove"},
        CoreCase{"FailedSyncKeepsTheTarget", {.target = kRegularFile, .sync = false},
                 End::kFinished, 1,
                 "... check hold arm create-for-replacement release copy stream:replace take-again "
                 "sync:fails report:can not write `out.c' remove"},
        CoreCase{"FailedSyncOfANewNameLeavesNothing", {.target = kNothing, .sync = false},
                 End::kFinished, 1,
                 "... hold arm create-for-missing release stream:replace sync:fails "
                 "report:can not write `out.c' remove"},
        CoreCase{"RefusedRenameKeepsTheTarget", {.target = kRegularFile, .put_in_place = false},
                 End::kFinished, 1,
                 "... check hold arm create-for-replacement release copy stream:replace take-again "
                 "sync put-in-place:fails report:can not write `out.c' remove"},
        CoreCase{"FailedDirectWriteIsReported", {.target = Target::kStream, .writes_fail = true},
                 End::kFinished, 1, "... stream:direct report:can not write `out.c'"},
        // Before anything is looked at, so before any message could land on
        // a closed descriptor's number.
        CoreCase{"ClosedStandardDescriptorThatCannotBeFilledFailsFirst",
                 {.unopened_standard_descriptor = "/dev/null"}, End::kFinished, 1,
                 "descriptors report:can not open `/dev/null'"},
        // The new file is removed on every early end, once, and never after
        // it is in place.
        CoreCase{"SignalWhileComputingRemovesTheNewFile", {.target = kNothing},
                 End::kSignalWhileComputing, kDiedOfSignal,
                 "... hold arm create-for-missing release stream:replace remove"},
        CoreCase{"SignalHeldDuringTheCreationRemovesTheNewFile",
                 {.target = kNothing, .signal_at_release = true}, End::kFinished, kDiedOfSignal,
                 "... hold arm create-for-missing release remove"},
        CoreCase{"ExitWhileComputingRemovesTheNewFile", {.target = kRegularFile},
                 End::kExitWhileComputing, 1,
                 "... check hold arm create-for-replacement release copy stream:replace remove"},
        CoreCase{"SignalAfterTheRenameRemovesNothing", {.target = kNothing},
                 End::kSignalAfterFinish, kDiedOfSignal,
                 "... hold arm create-for-missing release stream:replace sync put-in-place"},
        CoreCase{"SignalAfterARemovedNewFileRemovesNothingMore",
                 {.target = kRegularFile, .copy = kRefused}, End::kSignalWhileComputing,
                 kDiedOfSignal,
                 "... check hold arm create-for-replacement release copy:refused remove "
                 "stream:in-place"}),
    [](const ::testing::TestParamInfo<CoreCase>& info) { return std::string(info.param.name); });

}  // namespace
