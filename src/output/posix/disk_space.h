// Room on the disk for a file written in place, reserved before any of its
// old content is written over: with fallocate on Linux
// (disk_space_linux.cc); POSIX offers no call that every system has and
// none emulates by writing (disk_space_posix.cc), as CMakeLists.txt picks.
#ifndef QUORVELIN_DISK_SPACE_H_
#define QUORVELIN_DISK_SPACE_H_

#include <cstdio>

/// Reserves room for the text that `stream`, still unwritten, holds from
/// the start of its file. Where the disk has none, or the run's file-size
/// limit would stop the write halfway, drops that text from the stream, so
/// that nothing of it is written, and returns false; where the file system
/// cannot reserve room, returns true.
bool reserve_room_for(std::FILE* stream);

#endif  // QUORVELIN_DISK_SPACE_H_
