/*
 * Runs a program under strace and finds or holds it at a chosen system call. call_number counts
 * calls in the log of a probe run by trace_of; its result serves as the `when` of start_held_at,
 * which injects a delay through the arguments traced builds and then polls /proc with wait_held_in
 * until the call is entered. Without QUORVELIN_STRACE nothing is started, and the functions that
 * need strace return empty values.
 */
#include "traced_run.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "output_platform.h"

// Only wait_held_in looks at F_GETFL; strace selects and counts by name, so `when` has to count
// every fcntl call.
const Syscall kStreamSetup = {"fcntl", SYS_fcntl, F_GETFL};  // as fdopen asks
const Syscall kWrite = {"write", SYS_write};
const Syscall kClose = {"close", SYS_close};
const Syscall kRename = {"renameat", SYS_renameat};

std::string strace_unavailable() {
#ifndef QUORVELIN_STRACE
  return "strace was not found when the tests were configured";
#else
  // Tracing a trivial program shows whether ptrace is permitted here, which finding the strace
  // binary does not.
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
  // Leak checking cannot run under ptrace; the rest of a sanitizer build's
  // checks still do.
  std::vector<std::string> argv = {
      "strace", "-D", "-qqq", "-o", "/dev/null", "-E",
      "ASAN_OPTIONS=detect_leaks=0:exitcode=86"};
  // Options go before the program, since strace hands everything after its name to the program.
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(program);
  argv.push_back(path);
  return argv;
#else
  (void)program, (void)path, (void)options;
  return {};
#endif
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
  // The directory is arranged before the run because its contents can change how many calls are
  // made, and removed afterwards so that the next probe starts fresh.
  fs::create_directory(probe);
  arrange(probe);
  std::istringstream lines(trace_of(probe, program, "out.c", call.name));
  fs::remove_all(probe);
  const std::string opening = std::string(call.name) + "(";
  // With -y a descriptor is shown as <path>, so this prefix matches files in the probe directory
  // whose names start with a dot.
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
  // If the loader's last call was number 4, this gives 5, whether or not the probe made a fifth.
  return pick == Pick::kFirstAfterLoading ? last_loaded + 1 : number;
}

bool wait_held_in(pid_t pid, const Syscall& call) {
  const std::string file = "/proc/" + std::to_string(pid) + "/syscall";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    // The first field is the number of the call the process is blocked or
    // held in, or "running".
    std::ifstream in(file);
    std::string number, first_argument, second_argument, third_argument;
    if (!(in >> number)) return false;  // gone
    in >> first_argument >> second_argument >> third_argument;
    const auto matches = [](const std::string& shown, long wanted) {
      return wanted < 0 || std::stol(shown, nullptr, 16) == wanted;
    };
    // The number is compared first: for "running" the argument strings stay empty, and std::stol
    // would throw on them.
    if (number == std::to_string(call.number) &&
        matches(second_argument, call.second_argument) &&
        matches(third_argument, call.third_argument)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

Started start_held_at(const fs::path& dir, const std::string& program,
                      const std::string& path, const Syscall& call, int when,
                      int delay_us) {
#ifdef QUORVELIN_STRACE
  // For kClose, when 3 and delay_us 2000000 the option reads
  // inject=close:delay_enter=2000000:when=3. The hold ends by itself after that delay, so it must
  // outlast both the polling and what the test does meanwhile.
  Started run = start_in(
      dir, QUORVELIN_STRACE,
      traced(program, path,
             {"-e", std::string("inject=") + call.name + ":delay_enter=" +
                        std::to_string(delay_us) + ":when=" + std::to_string(when)}));
  if (!wait_held_in(run.pid, call)) {
    // The run is finished while it still has its pid; -1 then tells the caller that it was never
    // held.
    finish(run);
    run.pid = -1;
  }
  return run;
#else
  (void)dir, (void)program, (void)path, (void)call, (void)when, (void)delay_us;
  return {};
#endif
}
