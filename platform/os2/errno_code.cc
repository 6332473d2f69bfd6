// errno_code.cc - errno to return code, once for the whole layer.
#include "errno_code.h"

#include <cerrno>

namespace os2 {

APIRET ErrnoToRc(int err, APIRET otherwise) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
    case ENOBUFS: return ERROR_NOT_ENOUGH_MEMORY;
    default: return otherwise;
  }
}

}  // namespace os2
