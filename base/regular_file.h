// regular_file.h - the one way the modules and the remote open a file: a regular file only,
// never waiting, under the rules of the directory it lies in. errno-returning, as open(2).
#pragma once

#include <sys/types.h>

// Opens `path` with the open(2) access and creation `flags` (O_CREAT creates it with `mode`), as
// a regular file only, and never waits. The name is looked at before anything is opened (an
// O_PATH descriptor; in the user's own private directory, where only the user can change the
// name meanwhile, its lstat, and the file opened without waiting is then checked to be that one),
// and the file opened is the one looked at: a FIFO or a device of that name is never opened, so a
// writer blocked on a FIFO stays blocked (EINVAL), and a directory is refused (EISDIR). A missing name is created as a new file (O_EXCL), never through whatever
// appeared there meanwhile. The descriptor is close-on-exec and blocking.
// Where the file lies in a directory that others may change (group or other write bit, sticky
// bit, or a directory not owned by this user), a symbolic link in its place is refused (ELOOP),
// so is a file with a second name (EMLINK), and so is a file of another user's (EACCES) unless
// that user owns the directory too, as the kernel's protected_regular rules: each could have
// been left there for this user to write into or read from. In the user's own private
// directory all three are taken as they are.
// O_TRUNC is refused (EINVAL): empty the file once it is known to be one (ftruncate). Returns
// the descriptor, or -1 with errno set.
int OpenRegularFile(const char* path, int flags, mode_t mode);
