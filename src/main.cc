// quorvelin: writes precomputed spike and delay tables as C source.
#include "models.h"
#include "run.h"

#ifdef _WIN32
#include <cwchar>
#include <string>
#include <vector>

#include "wtf8.h"

// The command line as the user typed it, in UTF-16, carried on as WTF-8 so
// that every name survives.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> texts(argc);
  std::vector<char*> arguments(argc + 1, nullptr);
  for (int i = 0; i < argc; ++i) {
    const std::size_t size = std::wcslen(argv[i]);
    texts[i].resize(3 * size + 1);
    const long length = wtf8_from_utf16(reinterpret_cast<const char16_t*>(argv[i]), size,
                                        texts[i].data(), texts[i].size());
    texts[i].resize(length < 0 ? 0 : static_cast<std::size_t>(length));
    arguments[i] = texts[i].data();
  }
  return run_generator(argc, arguments.data(), fill_tables);
}
#else
int main(int argc, char** argv) {
  return run_generator(argc, argv, fill_tables);
}
#endif
