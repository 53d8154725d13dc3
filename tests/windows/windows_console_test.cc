// The program run in a console of its own: the messages it shows there, the
// console's own names, and Ctrl-C and Ctrl-Break while it computes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows_programs.h"
#include "windows_runner.h"

namespace {

/// Whether this is Wine rather than Windows.
bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

/// How a run in a console of its own ended: its status, and what the
/// console showed.
struct ConsoleRun {
  std::string status;  // in hex
  std::string shown;
  std::string errors;  // the console host's own
};

/// Runs `arguments` through the console host, which sends `event` ("none",
/// "ctrl-c", "ctrl-break") once the program computes.
ConsoleRun run_on_console(const std::wstring& event, std::vector<std::wstring> arguments,
                          const std::wstring& directory) {
  arguments.insert(arguments.begin(), event);
  const WindowsRun run = run_in_own_console(kConsoleHost, arguments, directory);
  ConsoleRun result;
  const std::size_t end = run.output.find('\n');
  result.status = run.output.substr(0, end);
  if (end != std::string::npos) result.shown = run.output.substr(end + 1);
  result.errors = run.errors;
  return result;
}

/// On a console, the messages show the path as typed, whatever the
/// console's code page (the host sets one of a US system).
TEST(WindowsConsoleTest, MessagesShowThePathAsTyped) {
  const struct {
    std::vector<std::wstring> arguments;
    const char* shown;
  } cases[] = {
      {{L"\u00e9t\u00e9 \u20ac\\o.c"}, "can not open `\u00e9t\u00e9 \u20ac\\o.c'\n"},
      {{L"\U0001F600\\o.c"}, "can not open `\U0001F600\\o.c'\n"},
      {{L"a.c", L"b.c"}, "Usage: quorvelin [filename]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    ScratchDirectory dir;
    std::vector<std::wstring> arguments = {kProgram};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ConsoleRun run = run_on_console(L"none", arguments, dir.path());
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, "1");
    EXPECT_EQ(run.shown, c.shown);
    EXPECT_TRUE(names_in(dir.path()).empty());
  }
}

/// The console's own names put the text on the console and make no file.
TEST(WindowsConsoleTest, TheConsoleIsWrittenDirectly) {
  // The text's last 20 lines, which a console of any height still shows;
  // they hold no tab, which a console would widen.
  const std::string& text = expected_text();
  std::size_t start = text.size() - 1;
  for (int lines = 0; lines < 20; ++lines) start = text.rfind('\n', start - 1);
  const std::string end = text.substr(start + 1);
  ASSERT_EQ(end.find('\t'), std::string::npos);
  for (const wchar_t* name : {L"CON", L"CONOUT$"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
    ScratchDirectory dir;
    const ConsoleRun run = run_on_console(L"none", {kProgram, name}, dir.path());
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, "0");
    ASSERT_GE(run.shown.size(), end.size());
    EXPECT_EQ(run.shown.substr(run.shown.size() - end.size()), end);
    EXPECT_TRUE(names_in(dir.path()).empty());
  }
}

/// Sends `event` to the run's console once it computes: the run
/// ends with the status of an interrupted program, the target as it was and
/// nothing beside it.
void expect_interrupted(const std::wstring& event) {
  ScratchDirectory dir;
  write_file(dir / L"out.c", kOld);
  const ConsoleRun run = run_on_console(event, {kWaitingProgram, L"out.c"}, dir.path());
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, "C000013A");
  EXPECT_EQ(file_bytes(dir / L"out.c"), kOld);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"out.c"});
}

TEST(WindowsConsoleTest, CtrlCEndsTheRunAndLeavesNothing) { expect_interrupted(L"ctrl-c"); }

TEST(WindowsConsoleTest, CtrlBreakEndsTheRunAndLeavesNothing) {
  if (under_wine()) GTEST_SKIP() << "Wine does not send Ctrl-Break to a process group";
  expect_interrupted(L"ctrl-break");
}

}  // namespace
