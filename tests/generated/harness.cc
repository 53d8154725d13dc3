// The same harness, compiled as C++.
#include "harness.c"  // NOLINT(bugprone-suspicious-include)
