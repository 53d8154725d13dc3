// The Windows route table, run for real: the program started as a user
// would, in a directory of the test's own, and the files it leaves looked
// at afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "windows_programs.h"
#include "windows_runner.h"

namespace {

TEST(WindowsRouteTest, WritesThePinnedBytesInBinaryMode) {
  ScratchDirectory dir;
  const WindowsRun run = run_windows_program(kProgram, {}, dir.path());
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.output, "");
  ASSERT_EQ(expected_text().size(), 6370u);
  EXPECT_EQ(file_bytes(dir / L"spiketbl.c"), expected_text());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"spiketbl.c"});
}

TEST(WindowsRouteTest, ReplacesAFileAndLeavesNothingElse) {
  ScratchDirectory dir;
  write_file(dir / L"out.c", kOld);
  const WindowsRun run = run_windows_program(kProgram, {L"out.c"}, dir.path());
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(file_bytes(dir / L"out.c"), expected_text());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"out.c"});
}

/// Names a user may give, each written where it leads.
TEST(WindowsRouteTest, TakesNamesAsTheUserTypedThem) {
  const std::wstring long_part(120, L'd');
  const struct {
    std::wstring argument;   // as typed, relative to the run's directory
    std::wstring directory;  // made first, relative to the scratch directory
    std::wstring written;    // where the file must appear
  } cases[] = {
      {L"\u00e9t\u00e9 \u20ac \U0001F600.c", L"", L"\u00e9t\u00e9 \u20ac \U0001F600.c"},
      // Past the classic limit of 260 characters.
      {long_part + L"\\" + long_part + L"\\out.c", long_part + L"\\" + long_part,
       long_part + L"\\" + long_part + L"\\out.c"},
      {L"sub/out.c", L"sub", L"sub\\out.c"},
  };
  for (const auto& c : cases) {
    ScratchDirectory dir;
    if (!c.directory.empty()) {
      std::wstring made;
      for (std::size_t start = 0; start <= c.directory.size();) {
        const std::size_t end = std::min(c.directory.find(L'\\', start), c.directory.size());
        made += (made.empty() ? L"" : L"\\") + c.directory.substr(start, end - start);
        CreateDirectoryW((L"\\\\?\\" + (dir / made)).c_str(), nullptr);
        start = end + 1;
      }
    }
    const WindowsRun run = run_windows_program(kProgram, {c.argument}, dir.path());
    EXPECT_EQ(run.status, 0u) << run.errors;
    EXPECT_EQ(file_bytes(L"\\\\?\\" + (dir / c.written)), expected_text());
    // Nothing else beside it; npos + 1 is the start of a name without a folder.
    const std::size_t slash = c.written.rfind(L'\\');
    const std::wstring folder =
        slash == std::wstring::npos ? dir.path() : dir / c.written.substr(0, slash);
    EXPECT_EQ(names_in(L"\\\\?\\" + folder),
              std::vector<std::wstring>{c.written.substr(slash + 1)});
  }
}

/// Targets that cannot be written: each gets its message, and what was
/// there stays as it was, with nothing beside it.
TEST(WindowsRouteTest, RefusedTargetsKeepWhatTheyHeld) {
  const struct {
    const char* what;
    std::wstring argument;
    const char* message;
  } cases[] = {
      {"a read-only file", L"readonly.c", "can not open `readonly.c'\n"},
      {"a missing directory", L"missing\\out.c", "can not open `missing\\out.c'\n"},
      {"a directory", L"folder", "can not open `folder'\n"},
      {"a file held open without sharing deletion", L"held.c", "can not write `held.c'\n"},
      {"a file held open without sharing writing", L"locked.c", "can not open `locked.c'\n"},
      {"an empty name", L"", "can not open `'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    write_file(dir / L"readonly.c", kOld);
    SetFileAttributesW((dir / L"readonly.c").c_str(), FILE_ATTRIBUTE_READONLY);
    write_file(dir / L"held.c", kOld);
    write_file(dir / L"locked.c", kOld);
    CreateDirectoryW((dir / L"folder").c_str(), nullptr);
    const std::vector<std::wstring> before = names_in(dir.path());
    // A reader that lets others read and write the file but not delete or
    // rename over it.
    const HANDLE reader = CreateFileW((dir / L"held.c").c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // One that lets others only read it, as many programs open a file.
    const HANDLE locker = CreateFileW((dir / L"locked.c").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locker, INVALID_HANDLE_VALUE);
    const WindowsRun run = run_windows_program(kProgram, {c.argument}, dir.path());
    CloseHandle(reader);
    CloseHandle(locker);
    EXPECT_EQ(run.status, 1u);
    EXPECT_EQ(run.errors, c.message);
    EXPECT_EQ(file_bytes(dir / L"readonly.c"), kOld);
    EXPECT_EQ(file_bytes(dir / L"held.c"), kOld);
    EXPECT_EQ(file_bytes(dir / L"locked.c"), kOld);
    EXPECT_EQ(names_in(dir.path()), before);
  }
}

TEST(WindowsRouteTest, UsageTextForAnyOtherNumberOfArguments) {
  ScratchDirectory dir;
  const WindowsRun run = run_windows_program(kProgram, {L"a.c", L"b.c"}, dir.path());
  EXPECT_EQ(run.status, 1u);
  EXPECT_EQ(run.errors, "Usage: quorvelin [filename]\n");
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(WindowsRouteTest, DevicesAreWrittenDirectly) {
  ScratchDirectory dir;
  const WindowsRun run = run_windows_program(kProgram, {L"NUL"}, dir.path());
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(names_in(dir.path()).empty());
}

/// A named pipe gets the text as it is written, with no new file made.
TEST(WindowsRouteTest, ANamedPipeIsWrittenDirectly) {
  ScratchDirectory dir;
  const std::wstring name = L"\\\\.\\pipe\\quorvelin-test-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                       1, 0, 65536, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  std::string received;
  std::thread reader([pipe, &received] {
    ConnectNamedPipe(pipe, nullptr);
    char buffer[4096];
    DWORD got;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      received.append(buffer, got);
    }
  });
  const WindowsRun run = run_windows_program(kProgram, {name}, dir.path());
  reader.join();
  CloseHandle(pipe);
  EXPECT_EQ(run.status, 0u) << run.errors;
  EXPECT_EQ(received, expected_text());
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(WindowsRouteTest, TheFileOfItsOwnStandardOutputIsWrittenThroughIt) {
  ScratchDirectory dir;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  const HANDLE output = CreateFileW((dir / L"out.c").c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(output, INVALID_HANDLE_VALUE);
  // The text goes on where the redirection stands, after this byte; a
  // replaced file would hold the text alone.
  DWORD written = 0;
  WriteFile(output, "x", 1, &written, nullptr);
  const WindowsRun run = run_with_output(kProgram, {L"out.c"}, dir.path(), output);
  CloseHandle(output);
  EXPECT_EQ(run.status, 0u) << run.errors;
  EXPECT_EQ(file_bytes(dir / L"out.c"), std::string("x").append(expected_text()));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"out.c"});
}

/// A standard output that may not write to its file is refused before
/// anything is computed, and the file keeps what it held.
TEST(WindowsRouteTest, AStandardOutputThatMayNotWriteIsRefusedAtOnce) {
  ScratchDirectory dir;
  write_file(dir / L"out.c", kOld);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  const HANDLE output = CreateFileW((dir / L"out.c").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(output, INVALID_HANDLE_VALUE);
  const WindowsRun run = run_with_output(kProgram, {L"out.c"}, dir.path(), output);
  CloseHandle(output);
  EXPECT_EQ(run.status, 1u);
  EXPECT_EQ(run.errors, "can not open `out.c'\n");
  EXPECT_EQ(file_bytes(dir / L"out.c"), kOld);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"out.c"});
}

TEST(WindowsRouteTest, ALinkThatLeadsNowhereIsRefused) {
  ScratchDirectory dir;
  // Unprivileged where the system allows it (developer mode).
  if (!CreateSymbolicLinkW((dir / L"dangling.c").c_str(), L"missing.c", 0x2)) {
    GTEST_SKIP() << "symbolic links cannot be made here (error " << GetLastError() << ")";
  }
  if (GetFileAttributesW((dir / L"dangling.c").c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "this system shows no link that leads nowhere (Wine hides them): the name "
                    "looks free to any program";
  }
  const WindowsRun run = run_windows_program(kProgram, {L"dangling.c"}, dir.path());
  EXPECT_EQ(run.status, 1u);
  EXPECT_EQ(run.errors, "can not open `dangling.c'\n");
  const DWORD attributes = GetFileAttributesW((dir / L"dangling.c").c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << "the link was replaced";
  EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"dangling.c"});
}

/// A run that ends early, whichever way, leaves the target as it was and
/// nothing beside it.
TEST(WindowsRouteTest, ARunEndedEarlyLeavesNothing) {
  const struct {
    const char* what;
    const std::wstring* program;
    bool stopped;  // ended by the test once it computes
    DWORD status;
  } cases[] = {
      {"a failed computation", &kFailingProgram, false, 1},
      {"a crash", &kCrashingProgram, false, STATUS_ILLEGAL_INSTRUCTION},
      {"TerminateProcess while computing", &kWaitingProgram, true, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    write_file(dir / L"out.c", kOld);
    const ComputingEvent computing;
    std::function<bool()> computes;
    if (c.stopped) computes = [&computing] { return computing.set(); };
    const WindowsRun run = run_windows_program(*c.program, {L"out.c"}, dir.path(), computes);
    EXPECT_EQ(run.stopped, c.stopped);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(file_bytes(dir / L"out.c"), kOld);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"out.c"});
  }
}

}  // namespace
