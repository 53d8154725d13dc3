// The generator takes nothing from the heap but what stdio takes for the
// output stream and libacl for a replaced file's permissions: the tables,
// the integrations and the stream's buffer live in static and stack
// storage.
//
// The checks hold the program's own code to that, not the C++ library
// linked into it. That of gcc 13 and later keeps std::to_chars in one
// object with the _Float128 conversions, whose noexcept needs the
// exception runtime; that runtime calls malloc and reserves its emergency pool
// (72 KiB) at start-up, kept until exit. The program cannot shed it
// without giving up std::to_chars (printf takes several times longer, and
// a conversion of its own would be a second one to keep exact), and the
// pool costs a run no measurable time.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

class HeapTest : public ScratchDirTest {};

// The program's own code, its object and libraries as they go to the
// linker, refers to no allocator, so any heap use happens inside the
// libraries it calls.
TEST_F(HeapTest, ProgramsOwnCodeCallsNoAllocator) {
#ifndef QUORVELIN_NM
  GTEST_SKIP() << "nm was not found when the tests were configured";
#else
  std::vector<std::string> argv = {"nm", "--undefined-only"};
  for (std::string files = QUORVELIN_OWN_CODE; !files.empty();) {
    const size_t colon = files.find(':');
    argv.push_back(files.substr(0, colon));
    files = colon == std::string::npos ? "" : files.substr(colon + 1);
  }
  const Outcome nm = run_in(dir_, QUORVELIN_NM, argv);
  ASSERT_EQ(nm.status, 0) << nm.err;
  const std::set<std::string> allocators = {
      "malloc",  "calloc",   "realloc",       "reallocarray",
      "valloc",  "memalign", "aligned_alloc", "posix_memalign",
      "strdup",  "strndup",  "asprintf",      "vasprintf",
      "getline", "getdelim", "open_memstream"};
  int symbols = 0;
  for (const std::string& line : lines_of(nm.out)) {
    // "U name" for each symbol, under a line naming its object.
    const size_t undefined = line.find(" U ");
    if (undefined == std::string::npos) continue;
    const std::string name = line.substr(undefined + 3);
    ++symbols;
    EXPECT_EQ(allocators.count(name), 0u) << name;
    // operator new and new[] in every form mangle to _Znw and _Zna.
    EXPECT_NE(name.rfind("_Zn", 0), 0u) << name;
  }
  EXPECT_GT(symbols, 0) << "nm listed no symbols: " << nm.out;
#endif
}

/// The number after `label` in valgrind's summary, commas left out.
long summary_number(const std::string& report, const std::string& label) {
  const size_t at = report.find(label);
  if (at == std::string::npos) return -1;
  std::string digits;
  for (size_t i = at + label.size(); i < report.size() && report[i] != ' '; ++i) {
    if (report[i] != ',') digits += report[i];  // 1,234 style
  }
  return std::stol(digits);
}

/// The blocks still in use at exit that the C++ library's exception
/// runtime took for its emergency pool, from valgrind's list of every
/// block left: their stacks pass through the static initialiser of its
/// eh_alloc.cc (named _GLOBAL__sub_I_ and the file's name). Any other
/// initialiser's block, the program's own above all, counts against it.
/// Unused in the sanitizer builds, where the test skips.
[[maybe_unused]] long blocks_of_the_exception_pool(const std::string& report) {
  long blocks = 0;
  long record = 0;  // the blocks of the record being read
  bool initialiser = false;
  for (const std::string& line : lines_of(report)) {
    if (line.find(" in loss record ") != std::string::npos) {
      record = summary_number(line, " bytes in ");
      initialiser = false;
    } else if (line.find(": _GLOBAL__sub_I_eh_alloc.cc") != std::string::npos) {
      initialiser = true;
    } else if (line.find(": ") == std::string::npos) {  // the record's end
      if (initialiser) blocks += record;
      record = 0;
    }
  }
  return blocks;
}

// Over a whole run the heap holds only the output stream, and, while a
// replaced file's permissions are copied, libacl's few ACL objects. No
// block is left at exit but the exception runtime's pool, one more
// allocation where the C++ library has it.
TEST_F(HeapTest, WholeRunAllocatesOnlyTheOutputStream) {
#if defined(QUORVELIN_ASAN)
  GTEST_SKIP() << "valgrind cannot run an address-sanitized program";
#elif !defined(QUORVELIN_VALGRIND)
  GTEST_SKIP() << "valgrind was not found when the tests were configured";
#else
  const std::string expected = reference_text();
  const struct {
    const char* name;
    bool existing;
    long allocations;
  } cases[] = {
      // glibc's fdopen allocates the FILE; its buffer is the program's own.
      {"new file", false, 1},
#ifdef QUORVELIN_HAVE_LIBACL
      {"replaced file", true, 8},
#else
      {"replaced file", true, 1},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.existing) write_file(dir_ / "out.c", "old tables\n");
    const Outcome run = run_in(
        dir_, QUORVELIN_VALGRIND,
        {"valgrind", "--error-exitcode=99", "--leak-check=full", "--show-leak-kinds=all",
         "--num-callers=50", QUORVELIN_DYNAMIC_BIN, "out.c"});
#ifdef QUORVELIN_TUNED_FLAGS
    // Code built for this very processor may use instructions (AVX-512,
    // say) that valgrind cannot decode; the default build still runs the
    // check.
    if (run.err.find("valgrind: Unrecognised instruction") != std::string::npos) {
      GTEST_SKIP() << "valgrind cannot decode the instructions that "
                   << QUORVELIN_TUNED_FLAGS << " chose for this processor";
    }
#endif
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir_ / "out.c"), expected);
    const long start_up = blocks_of_the_exception_pool(run.err);
    EXPECT_LE(summary_number(run.err, "total heap usage: "), c.allocations + start_up) << run.err;
    const std::string at_exit = run.err.substr(std::min(run.err.find("in use at exit: "), run.err.size()));
    EXPECT_EQ(summary_number(at_exit, " bytes in "), start_up) << run.err;
    fs::remove(dir_ / "out.c");
  }
#endif
}

}  // namespace
