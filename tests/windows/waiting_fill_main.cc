// The generator with a table computation that waits a minute, so that a
// test can end the run while the new file exists. The computation first
// sets the event that the environment names (ComputingEvent), if any: by
// then the output is open, its new file made and marked.
#include <windows.h>

#include "run.h"

int main(int argc, char** argv) {
  return run_generator(argc, argv, [] {
    wchar_t name[256];
    const DWORD length = GetEnvironmentVariableW(L"QUORVELIN_COMPUTING_EVENT", name, 256);
    if (length > 0 && length < 256) {
      const HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
      if (event != nullptr) SetEvent(event);
    }
    Sleep(60000);
  });
}
