// dl_handle.h - owns one dlopen handle and closes it exactly once.
#pragma once

#include <dlfcn.h>

#include <memory>

namespace vhost {

struct DlCloser {
  void operator()(void* handle) const { ::dlclose(handle); }
};
using DlHandle = std::unique_ptr<void, DlCloser>;

}  // namespace vhost
