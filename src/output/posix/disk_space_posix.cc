#include "disk_space.h"

// posix_fallocate is missing on some systems and emulated by writing on
// others; a file written in place gets no room reserved.
bool reserve_room_for(std::FILE*) { return true; }
