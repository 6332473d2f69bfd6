// private_dir.h - the one way a directory of the user's own is made: mode 0700 whatever the
// umask, and nothing but what was just made is ever changed.
#pragma once

#include <sys/stat.h>

#include <string>

namespace base {

// Why the directory that lstat found `st` for is no private directory of this user's, in words,
// or empty: "a symbolic link", "not a directory", "owned by uid 1002", "open to group (mode
// 0750)", "open to others (mode 0705)", "open to group and others (mode 0777)", "closed to its
// owner (mode 0500)". Even root is held to this, so that a suite run as root sees what a user
// would.
std::string PrivateDirectoryRefusal(const struct stat& st);

// Makes `directory` (its parent must exist) with mode 0700. The mode is set on what mkdir made,
// through a descriptor that refuses a symbolic link, and only on a directory of this user's, so
// an entry swapped in meanwhile cannot send the change elsewhere; a directory that was there
// already is left as it is, for the caller to judge. Returns 0 when made, else errno (EEXIST:
// something is there already).
int MakePrivateDirectory(const std::string& directory);

}  // namespace base
