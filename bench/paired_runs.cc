// Runs several generator builds in turn, many rounds over, and compares the
// CPU time (user + system) each whole process takes, its wall time and its
// minor page faults.
// Every round runs each program once, in an order shuffled anew each round,
// so that the machine's changing load falls on all of them alike and none
// always follows the same other one (on ext4 a run after one that synced or
// left data to write out pays for some of it); the ratios are taken round
// by round.
//
//   quorvelin_paired_runs [--synced | --new | --to=PATH] ROUNDS BASELINE PROGRAM...
//
// Each program is run as `PROGRAM FILE`, FILE in a fresh directory under
// $TMPDIR (/tmp by default), so that the file system can be chosen;
// BASELINE may ignore its argument, as quorvelin_empty does. Each FILE is
// made before the first round, so that every run replaces a file; with
// --synced it is forced to the disk before each run, as a file written
// long before is; with --new it is removed before each run, which then
// makes it anew; with --to=PATH every run writes PATH instead (say,
// /dev/null).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

/// What a run cost: its process's CPU time, the wall time from its start
/// to its end, and the minor page faults it took.
struct Times {
  double cpu;
  double wall;
  double faults;
};

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

/// Runs `program output` and returns the time it took.
Times times_of(const std::string& program, const std::string& output) {
  const double start = now();
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    execl(program.c_str(), program.c_str(), output.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) fail("wait4");
  const double end = now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", program.c_str());
    std::exit(1);
  }
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime), end - start,
          static_cast<double>(usage.ru_minflt)};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string read_all(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
      text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

/// Forces the file `path` to the disk.
void sync_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0 || close(fd) != 0) fail("fsync");
}

bool differs(const std::string& output, const std::string& expected) {
  return !output.empty() && output != expected;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string option = argc > 1 ? argv[1] : "";
  const bool synced = option == "--synced", fresh = option == "--new";
  std::string fixed_output = option.rfind("--to=", 0) == 0 ? option.substr(5) : "";
  if (synced || fresh || !fixed_output.empty()) {
    --argc;
    ++argv;
  }
  // ROUNDS must be a whole number above zero: an unknown option or a
  // mistyped count would otherwise leave no rounds to take medians of.
  const int rounds = argc >= 4 ? std::atoi(argv[1]) : 0;
  if (rounds < 1 || std::to_string(rounds) != argv[1] || option == "--to=") {
    std::fprintf(stderr,
                 "usage: %s [--synced | --new | --to=PATH] ROUNDS BASELINE PROGRAM...\n",
                 argv[0]);
    return 2;
  }
  const std::vector<std::string> programs(argv + 2, argv + argc);
  const size_t count = programs.size();
  const char* tmpdir = std::getenv("TMPDIR");
  std::string scratch_template =
      std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
      "/quorvelin-paired-XXXXXX";
  std::vector<char> scratch(scratch_template.begin(), scratch_template.end());
  scratch.push_back('\0');
  if (!mkdtemp(scratch.data())) fail("mkdtemp");
  auto output_of = [&](size_t k) {
    if (!fixed_output.empty()) return fixed_output;
    return std::string(scratch.data()) + "/out" + std::to_string(k) + ".c";
  };
  if (fixed_output.empty()) {
    for (size_t k = 0; k < count; ++k) {
      FILE* made = std::fopen(output_of(k).c_str(), "w");
      if (made == nullptr || std::fclose(made) != 0) fail("fopen");
    }
  }

  std::vector<std::vector<double>> cpu(count), ratio(count), wall(count),
      wall_ratio(count), faults(count);
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  // Each comparison shuffles by a seed of its own, so that repeated ones
  // are independent in their orders too.
  const unsigned seed = std::random_device{}();
  std::mt19937 shuffler(seed);
  for (int round = 0; round < rounds; ++round) {
    std::vector<Times> this_round(count);
    std::shuffle(order.begin(), order.end(), shuffler);
    for (const size_t k : order) {
      if (fresh) unlink(output_of(k).c_str());
      if (synced) sync_file(output_of(k));
      this_round[k] = times_of(programs[k], output_of(k));
    }
    for (size_t k = 0; k < count; ++k) {
      cpu[k].push_back(this_round[k].cpu);
      ratio[k].push_back(this_round[k].cpu / this_round[0].cpu);
      wall[k].push_back(this_round[k].wall);
      wall_ratio[k].push_back(this_round[k].wall / this_round[0].wall);
      faults[k].push_back(this_round[k].faults);
    }
  }

  std::printf(
      "%d rounds in %s, in orders shuffled from seed %u; CPU time per process, "
      "median and range, the median of the per-round ratios to %s, the same "
      "of wall time, and the median of the minor page faults\n",
      rounds, scratch.data(), seed, programs[0].c_str());
  // The programs must agree on what they write; a program that writes
  // nothing, such as an empty baseline, is left out of the comparison.
  std::string expected;
  for (size_t k = 0; k < count && expected.empty() && fixed_output.empty(); ++k)
    expected = read_all(output_of(k));
  for (size_t k = 0; k < count; ++k) {
    const auto [low, high] = std::minmax_element(cpu[k].begin(), cpu[k].end());
    const auto [least, most] =
        std::minmax_element(ratio[k].begin(), ratio[k].end());
    std::printf("%-50s %8.3f ms [%.3f, %.3f]  ratio %.3f [%.3f, %.3f]"
                "  wall %8.3f ms  ratio %.3f  faults %.0f%s\n",
                programs[k].c_str(), median(cpu[k]) * 1e3, *low * 1e3,
                *high * 1e3, median(ratio[k]), *least, *most,
                median(wall[k]) * 1e3, median(wall_ratio[k]), median(faults[k]),
                fixed_output.empty() && differs(read_all(output_of(k)), expected)
                    ? "  OUTPUT DIFFERS"
                    : "");
    if (fixed_output.empty()) unlink(output_of(k).c_str());
  }
  rmdir(scratch.data());
  return 0;
}
