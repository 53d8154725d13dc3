#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>

#include "link_target.h"
#include "new_file.h"

std::FILE* outFile = nullptr;

namespace {

/// How the text reaches the output.
enum class Route {
  kReplace,  ///< into a new file, renamed over the target at the end
  kInPlace,  ///< over the regular file itself, cut to length at the end
  kDirect,   ///< straight into a pipe, terminal or device
};

const char* output_path = nullptr;
char target[PATH_MAX];
Route route = Route::kDirect;

/// Holds the whole generated file (about 6.4 kB), so that it reaches the
/// output in one write when the stream is flushed.
char stream_buffer[16384];

[[noreturn]] void fail(const char* format) {
  std::fprintf(stderr, format, output_path);
  std::exit(1);
}

}  // namespace

void open_output(const char* path) {
  output_path = path;
  // A write past a file-size limit then fails and is reported, instead of
  // killing the run.
  std::signal(SIGXFSZ, SIG_IGN);

  // Whatever the path names now is opened to prove that it may be written;
  // a file is neither created nor truncated here.
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 ? errno != ENOENT : fstat(fd, &st) != 0) {
    fail("can not open `%s'\n");
  }
  if (fd >= 0 && !S_ISREG(st.st_mode)) {
    route = Route::kDirect;
  } else if (fd >= 0) {
    // A regular file is replaced under the name its links finally lead to,
    // provided that name still holds the file just opened: a link through
    // /proc to an open or deleted file has no such name.
    struct stat named;
    const bool replaceable = final_target(path, target, sizeof target) &&
                             stat(target, &named) == 0 &&
                             named.st_dev == st.st_dev &&
                             named.st_ino == st.st_ino;
    const int new_fd = replaceable ? create_new_file(target, &st) : -1;
    if (new_fd >= 0) {
      close(fd);
      fd = new_fd;
      route = Route::kReplace;
    } else {
      route = Route::kInPlace;
    }
  } else {
    // Nothing there yet: the file is made, beside the name a link may lead
    // to, only when the text is complete.
    if (!final_target(path, target, sizeof target)) fail("can not open `%s'\n");
    fd = create_new_file(target, nullptr);
    if (fd < 0) fail("can not open `%s'\n");
    route = Route::kReplace;
  }
  outFile = fdopen(fd, "w");
  if (outFile == nullptr) fail("can not open `%s'\n");
  std::setvbuf(outFile, stream_buffer, _IOFBF, sizeof stream_buffer);
}

void finish_output() {
  // ferror covers every write so far; the flush and the close may fail too.
  bool ok = !std::ferror(outFile);
  ok = std::fflush(outFile) == 0 && ok;
  if (route == Route::kInPlace) {
    // The text was written over the old content from its start; cut off
    // whatever is left beyond it.
    const off_t end = ftello(outFile);
    ok = end >= 0 && ftruncate(fileno(outFile), end) == 0 && ok;
  }
  ok = std::fclose(outFile) == 0 && ok;
  outFile = nullptr;
  if (ok && route == Route::kReplace) ok = rename_new_file(target);
  // On failure the exit removes the new file; the target keeps what it held.
  if (!ok) fail("can not write `%s'\n");
}
