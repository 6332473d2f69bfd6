// errno_code.h - the one place that turns an errno into a return code of this layer.
#pragma once

#include "os2def.h"

namespace os2 {

// The code for `err`. The errnos that mean the same to every call of the layer:
//   ENOENT, ENOTDIR, ELOOP   ERROR_PATH_NOT_FOUND
//   EACCES, EPERM            ERROR_ACCESS_DENIED
//   ENAMETOOLONG             ERROR_FILENAME_EXCED_RANGE
//   EMFILE, ENFILE           ERROR_TOO_MANY_OPEN_FILES
//   ENOMEM, ENOBUFS          ERROR_NOT_ENOUGH_MEMORY
// Any other errno gives `otherwise`: each call passes the code its own list of codes names for a
// failure it does not tell apart. A call that gives an errno a meaning of its own (EAGAIN from a
// connect is a busy pipe) tests for that errno before it asks here.
APIRET ErrnoToRc(int err, APIRET otherwise);

}  // namespace os2
