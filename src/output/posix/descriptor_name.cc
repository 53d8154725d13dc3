/*
 * Checks a name's length first, then builds its number digit by digit.
 */
#include "descriptor_name.h"

#include <cstring>

int descriptor_number(const char* name) {
  const std::size_t length = std::strlen(name);
  // Nine digits, at most 999999999, cannot overflow a 32-bit int.
  if (length == 0 || length > 9 || (name[0] == '0' && length > 1)) return -1;
  int number = 0;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return -1;
    number = number * 10 + (*c - '0');
  }
  return number;
}
