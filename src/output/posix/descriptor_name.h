// A descriptor's number as a name spells it, as /proc and /dev/fd list them.
#ifndef QUORVELIN_DESCRIPTOR_NAME_H_
#define QUORVELIN_DESCRIPTOR_NAME_H_

/// The descriptor number that `name` spells in decimal, as /proc lists
/// them (no leading zero), or -1.
int descriptor_number(const char* name);

#endif  // QUORVELIN_DESCRIPTOR_NAME_H_
