#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

std::FILE* outFile = nullptr;

namespace {

enum class Stage { kClosed, kOpened, kWriting, kDone };

const char* output_path = nullptr;
bool created_here = false;
bool regular_output = false;
Stage stage = Stage::kClosed;

[[noreturn]] void fail(const char* format) {
  std::fprintf(stderr, format, output_path);
  std::exit(1);
}

/// Takes away a partially written file so that no build mistakes it for a
/// complete one. Pipes, terminals and devices have nothing to remove.
void remove_partial_output() {
  struct stat st;
  if (lstat(output_path, &st) == 0 && S_ISREG(st.st_mode)) {
    unlink(output_path);
  } else if (stat(output_path, &st) == 0 && S_ISREG(st.st_mode) &&
             truncate(output_path, 0) != 0) {
    // A link to a regular file keeps its target, emptied if at all possible;
    // the failure itself is reported already.
  }
}

/// Runs at every exit, including the error exit of a failed integration.
void clean_up_at_exit() {
  if (stage == Stage::kOpened && created_here) unlink(output_path);
  if (stage == Stage::kWriting) remove_partial_output();
}

}  // namespace

void open_output(const char* path) {
  output_path = path;
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    created_here = true;
  } else if (errno == EEXIST) {
    // An existing file, device or link: opened as it is, not truncated.
    fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  }
  if (fd < 0) fail("can not open `%s'\n");
  outFile = fdopen(fd, "w");
  if (outFile == nullptr) {
    close(fd);
    if (created_here) unlink(path);
    fail("can not open `%s'\n");
  }
  stage = Stage::kOpened;
  std::atexit(clean_up_at_exit);
}

void begin_output() {
  struct stat st;
  if (fstat(fileno(outFile), &st) != 0) fail("can not write `%s'\n");
  regular_output = S_ISREG(st.st_mode);
  stage = Stage::kWriting;
}

void finish_output() {
  // ferror covers every write so far; the flush and the close may fail too.
  bool ok = !std::ferror(outFile);
  ok = std::fflush(outFile) == 0 && ok;
  if (regular_output) {
    // The text was written over the old content from the start; cut off
    // whatever is left beyond it. Rewriting a file of the same length,
    // as every run does, then changes no size: emptying it first would
    // make the file system free and allocate its blocks again.
    const off_t end = ftello(outFile);
    ok = end >= 0 && ftruncate(fileno(outFile), end) == 0 && ok;
  }
  ok = std::fclose(outFile) == 0 && ok;
  outFile = nullptr;
  if (!ok) fail("can not write `%s'\n");
  stage = Stage::kDone;
}
