#include "traced_run.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>


const Syscall kWrite = {"write", SYS_write};
const Syscall kClose = {"close", SYS_close};
const Syscall kSync = {"fsync", SYS_fsync};
const Syscall kRename = {"renameat", SYS_renameat};
const Syscall kUnlink = {"unlinkat", SYS_unlinkat};

std::string strace_unavailable() {
#ifndef QUORVELIN_STRACE
  return "strace was not found when the tests were configured";
#else
  const Outcome probe = run_in(fs::temp_directory_path(), QUORVELIN_STRACE,
                               {"strace", "-o", "/dev/null", "/bin/true"});
  return probe.status == 0 ? "" : "strace cannot trace processes on this machine";
#endif
}

std::vector<std::string> traced(const std::string& program,
                                const std::string& path,
                                const std::vector<std::string>& options) {
#ifdef QUORVELIN_STRACE
  // -D leaves the program as the process started, strace as its grandchild.
  // -I1 lets a signal end strace, which then leaves the program running
  // (with -o it would ignore them). Leak checking cannot run under ptrace;
  // the rest of a sanitizer build's checks still do.
  std::vector<std::string> argv = {
      "strace", "-D", "-I1", "-qqq", "-o", "/dev/null", "-E",
      "ASAN_OPTIONS=detect_leaks=0:exitcode=86"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(program);
  argv.push_back(path);
  return argv;
#else
  (void)program, (void)path, (void)options;
  return {};
#endif
}

std::string without_strace_notes(std::string err) {
  while (err.rfind("strace: ", 0) == 0) err.erase(0, err.find('\n') + 1);
  return err;
}

std::string trace_of(const fs::path& dir, const std::string& program,
                     const std::string& path, const std::string& calls) {
#ifdef QUORVELIN_STRACE
  // strace writes its log to the pipe of standard output, the program's
  // messages go to standard error.
  const Outcome run = run_in(dir, QUORVELIN_STRACE,
                             {"strace", "-qqq", "-y", "-o", "/dev/stdout", "-E",
                              "ASAN_OPTIONS=detect_leaks=0:exitcode=86", "-e",
                              "trace=" + calls, program, path});
  return run.out;
#else
  (void)dir, (void)program, (void)path, (void)calls;
  return "";
#endif
}

int call_number(const fs::path& scratch, const std::string& program,
                const Syscall& call, Pick pick,
                const std::function<void(const fs::path&)>& arrange) {
  const fs::path probe = scratch / "call-number-probe";
  fs::create_directory(probe);
  arrange(probe);
  std::istringstream lines(trace_of(probe, program, "out.c", call.name));
  fs::remove_all(probe);
  const std::string opening = std::string(call.name) + "(";
  const std::string new_file = std::string("<").append((probe / ".").string());
  int number = 0, last_loaded = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(opening, 0) != 0) continue;
    ++number;
    if (pick == Pick::kFirst) break;
    if (pick == Pick::kFirstOnNewFile && line.find(new_file) != std::string::npos) break;
    // The loader's calls are on its cache and on shared libraries.
    if (line.find("ld.so.cache>") != std::string::npos ||
        line.find(".so>") != std::string::npos || line.find(".so.") != std::string::npos) {
      last_loaded = number;
    }
  }
  return pick == Pick::kFirstAfterLoading ? last_loaded + 1 : number;
}

namespace {

/// How long a run may take to reach the call it is to be held at, and how
/// long strace holds it there unless released first: far longer than any
/// test waits.
constexpr auto kHoldLimit = std::chrono::seconds(60);

/// Whether the process `pid` is in `call` now, or stopped on its way out of
/// it. The first field is the number of the call, or "running".
bool in_call(pid_t pid, const Syscall& call) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string number, first_argument, second_argument, third_argument;
  if (!(in >> number >> first_argument >> second_argument >> third_argument)) return false;
  const auto matches = [](const std::string& shown, long wanted) {
    return wanted < 0 || std::stol(shown, nullptr, 16) == wanted;
  };
  return number == std::to_string(call.number) &&
         matches(second_argument, call.second_argument) &&
         matches(third_argument, call.third_argument);
}

/// What a child of the test's is doing, as its parent sees it.
enum class ChildState { kGoingOn, kStopped, kEnded };

ChildState state_of(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOHANG | WNOWAIT) != 0) {
    return ChildState::kEnded;
  }
  if (info.si_pid != pid) return ChildState::kGoingOn;
  return info.si_code == CLD_STOPPED ? ChildState::kStopped : ChildState::kEnded;
}

/// The process that traces `pid`, or 0 for none or once `pid` is gone.
pid_t tracer_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("TracerPid:", 0) == 0) return std::stoi(line.substr(10));
  }
  return 0;
}

}  // namespace

std::string held_at(const Syscall& call, int when, Hold hold) {
  const std::string holding =
      hold == Hold::kBeforeTheCall
          ? ":delay_enter=" + std::to_string(std::chrono::microseconds(kHoldLimit).count())
          // A stop, which strace passes on and then leaves to the test.
          : std::string(":signal=SIGSTOP");
  return std::string("inject=") + call.name + holding + ":when=" + std::to_string(when);
}

bool wait_held_in(pid_t pid, const Syscall& call, Hold hold) {
  const auto deadline = std::chrono::steady_clock::now() + kHoldLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    const ChildState state = state_of(pid);
    if (state == ChildState::kEnded) return false;
    // Stopped first, then in the call: a stop at another call is not it.
    if ((hold == Hold::kBeforeTheCall || state == ChildState::kStopped) && in_call(pid, call)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool signal_waiting(pid_t pid, int signal) {
  // Those sent to the process and those sent to its one thread, as masks
  // in hexadecimal whose lowest bit is signal 1.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  bool waiting = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    waiting = waiting || ((mask >> (signal - 1)) & 1) != 0;
  }
  return waiting;
}

void release(const Started& run, Hold hold) {
  if (run.pid <= 0) return;
  if (hold == Hold::kAfterTheCall) {
    kill(run.pid, SIGCONT);
    return;
  }
  // strace, ended, leaves the run where it was held, which then goes on;
  // with -D it is not the test's child but the run's grandchild.
  const pid_t tracer = tracer_of(run.pid);
  if (tracer <= 0 || kill(tracer, SIGTERM) != 0) return;
  const auto deadline = std::chrono::steady_clock::now() + kHoldLimit;
  while (tracer_of(run.pid) == tracer && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

Started start_held_at(const fs::path& dir, const std::string& program,
                      const std::string& path, const Syscall& call, int when,
                      const std::vector<std::string>& options) {
#ifdef QUORVELIN_STRACE
  std::vector<std::string> all = options;
  all.insert(all.end(), {"-e", held_at(call, when, Hold::kBeforeTheCall)});
  Started run = start_in(dir, QUORVELIN_STRACE, traced(program, path, all));
  if (!wait_held_in(run.pid, call)) {
    release(run);
    finish(run);
    run.pid = -1;
  }
  return run;
#else
  (void)dir, (void)program, (void)path, (void)call, (void)when, (void)options;
  return {};
#endif
}

Started attach_held_at(pid_t pid, const Syscall& call, int when) {
#ifdef QUORVELIN_STRACE
  Started tracer = start_in(fs::temp_directory_path(), QUORVELIN_STRACE,
                            {"strace", "-I1", "-qqq", "-o", "/dev/null", "-p", std::to_string(pid),
                             "-e", held_at(call, when, Hold::kBeforeTheCall)});
  if (tracer.pid <= 0) return tracer;
  const auto deadline = std::chrono::steady_clock::now() + kHoldLimit;
  while (tracer_of(pid) != tracer.pid) {
    if (state_of(tracer.pid) == ChildState::kEnded ||
        std::chrono::steady_clock::now() > deadline) {
      kill(tracer.pid, SIGTERM);
      finish(tracer);
      tracer.pid = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return tracer;
#else
  (void)pid, (void)call, (void)when;
  return {};
#endif
}
