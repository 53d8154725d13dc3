#include "held_run.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "../programs/computing_hold.h"

Limits held_computing(Limits limits) {
  limits.environment.push_back(std::string(kHoldComputingVariable) + "=1");
  return limits;
}

bool wait_computing(pid_t pid) {
  // Far longer than a run takes to open its output.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    // The stop is left to be seen again; finish waits only for the end.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOHANG | WNOWAIT) != 0) {
      return false;
    }
    if (info.si_pid == pid) return info.si_code == CLD_STOPPED;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

Started start_computing(const fs::path& dir, const std::string& path, const Limits& limits,
                        const std::string& program) {
  Started run = start_in(dir, program, {"quorvelin", path}, held_computing(limits));
  if (run.pid > 0 && !wait_computing(run.pid)) {
    kill(run.pid, SIGKILL);
    finish(run);
    run.pid = -1;
  }
  return run;
}

void let_go(const Started& run) {
  if (run.pid > 0) kill(run.pid, SIGCONT);
}
