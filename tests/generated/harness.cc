// The same harness, compiled as C++.
#include "harness.c"
