// The generator takes nothing from the heap but what stdio takes for the
// output stream and libacl for a replaced file's permissions: the tables,
// the integrations and the stream's buffer live in static and stack
// storage.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "output_platform.h"
#include "program_runner.h"

namespace {

class HeapTest : public ScratchDirTest {};

// The program's own code links against no allocator, so any heap use
// happens inside the C library. Both checks read the dynamically linked
// build: a static one has no allocator calls to see.
TEST_F(HeapTest, ProgramCallsNoAllocator) {
#ifndef QUORVELIN_NM
  GTEST_SKIP() << "nm was not found when the tests were configured";
#else
  const Outcome nm =
      run_in(dir_, QUORVELIN_NM,
             {"nm", "-D", "--undefined-only", QUORVELIN_DYNAMIC_BIN});
  ASSERT_EQ(nm.status, 0) << nm.err;
  const std::set<std::string> allocators = {
      "malloc",  "calloc",   "realloc",       "reallocarray",
      "valloc",  "memalign", "aligned_alloc", "posix_memalign",
      "strdup",  "strndup",  "asprintf",      "vasprintf",
      "getline", "getdelim", "open_memstream"};
  int symbols = 0;
  for (const std::string& line : lines_of(nm.out)) {
    std::string name;
    std::istringstream(line.substr(line.find_last_of(' ') + 1)) >> name;
    name = name.substr(0, name.find('@'));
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

// Over a whole run the heap holds only the output stream, and, while a
// replaced file's permissions are copied, libacl's few ACL objects.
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
        {"valgrind", "--error-exitcode=99", QUORVELIN_DYNAMIC_BIN, "out.c"});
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
    EXPECT_LE(summary_number(run.err, "total heap usage: "), c.allocations) << run.err;
    EXPECT_EQ(summary_number(run.err, "in use at exit: "), 0) << run.err;
    fs::remove(dir_ / "out.c");
  }
#endif
}

}  // namespace
