// private_dir.h - the one way a directory of the user's own is made: mode 0700 whatever the
// umask, and nothing but what was just made is ever changed.
#pragma once

#include <string>

namespace base {

// Makes `directory` (its parent must exist) with mode 0700. The mode is set on what mkdir made,
// through a descriptor that refuses a symbolic link, and only on a directory of this user's, so
// an entry swapped in meanwhile cannot send the change elsewhere; a directory that was there
// already is left as it is, for the caller to judge. Returns 0 when made, else errno (EEXIST:
// something is there already).
int MakePrivateDirectory(const std::string& directory);

}  // namespace base
