// Runs several generator builds in turn, many rounds over, and compares the
// CPU time (user + system) each whole process takes. Every round runs each
// program once, in a rotating order, so that the machine's changing load
// falls on all of them alike; the ratios are taken round by round.
//
//   quorvelin_paired_runs ROUNDS BASELINE PROGRAM...
//
// Each program is run as `PROGRAM FILE`; BASELINE may ignore its argument,
// as quorvelin_empty does.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

/// Runs `program output` and returns the CPU time its process used.
double cpu_time_of(const std::string& program, const std::string& output) {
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
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", program.c_str());
    std::exit(1);
  }
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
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

bool differs(const std::string& output, const std::string& expected) {
  return !output.empty() && output != expected;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ROUNDS BASELINE PROGRAM...\n", argv[0]);
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const std::vector<std::string> programs(argv + 2, argv + argc);
  const size_t count = programs.size();
  char scratch[] = "/tmp/quorvelin-paired-XXXXXX";
  if (!mkdtemp(scratch)) fail("mkdtemp");
  auto output_of = [&](size_t k) {
    return std::string(scratch) + "/out" + std::to_string(k) + ".c";
  };

  std::vector<std::vector<double>> cpu(count), ratio(count);
  for (int round = 0; round < rounds; ++round) {
    std::vector<double> this_round(count);
    for (size_t i = 0; i < count; ++i) {
      const size_t k = (round + i) % count;
      this_round[k] = cpu_time_of(programs[k], output_of(k));
    }
    for (size_t k = 0; k < count; ++k) {
      cpu[k].push_back(this_round[k]);
      ratio[k].push_back(this_round[k] / this_round[0]);
    }
  }

  std::printf(
      "%d rounds; CPU time per process, median and range, and the "
      "median of the per-round ratios to %s\n",
      rounds, programs[0].c_str());
  // The programs must agree on what they write; a program that writes
  // nothing, such as an empty baseline, is left out of the comparison.
  std::string expected;
  for (size_t k = 0; k < count && expected.empty(); ++k)
    expected = read_all(output_of(k));
  for (size_t k = 0; k < count; ++k) {
    const auto [low, high] = std::minmax_element(cpu[k].begin(), cpu[k].end());
    const auto [least, most] =
        std::minmax_element(ratio[k].begin(), ratio[k].end());
    std::printf("%-50s %8.3f ms [%.3f, %.3f]  ratio %.3f [%.3f, %.3f]%s\n",
                programs[k].c_str(), median(cpu[k]) * 1e3, *low * 1e3,
                *high * 1e3, median(ratio[k]), *least, *most,
                differs(read_all(output_of(k)), expected) ? "  OUTPUT DIFFERS" : "");
    unlink(output_of(k).c_str());
  }
  rmdir(scratch);
  return 0;
}
