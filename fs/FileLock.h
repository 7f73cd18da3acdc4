#pragma once

#include "fs/Descriptor.h"
#include "fs/Paths.h"

// The lock that tells processes of this program apart while they share a
// file: an exclusive lock of the whole file, held while its descriptor is
// open and gone with it, also when the process is killed. A run holds its
// journal's record file locked while it goes on; undo and pruning take a run
// only when they get that lock.

// Takes the lock of the open file `file`, waiting while another holds it.
// False, with errno set, when it cannot be taken.
bool LockFile(int file);

// Opens the file at `path` for reading, never waiting on a special file in
// its place, and takes its lock when nobody holds it. Invalid, with errno
// set, when the file cannot be opened, or EWOULDBLOCK when another holds the
// lock.
TDescriptor OpenLockedNow(const TPath &path);
