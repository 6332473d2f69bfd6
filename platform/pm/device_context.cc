// device_context.cc - DevOpenDC and DevCloseDC: memory device contexts compatible with the display.
#include "pmgpi.h"
#include "registry.h"

using pm::DeviceContext;
using pm::Registry;

HDC DevOpenDC(HAB hab, LONG lType, PCSZ /*pszToken*/, LONG lCount, PDEVOPENDATA /*pdopData*/,
              HDC /*hdcComp*/) {
  return pm::with_registry<HDC>(DEV_ERROR, [&](Registry& r) -> HDC {
    if (!r.anchors.contains(hab) || lType != OD_MEMORY || lCount < 0) return DEV_ERROR;
    return r.add(r.device_contexts, std::make_unique<DeviceContext>(DeviceContext{hab}));
  });
}

HMF DevCloseDC(HDC hdc) {
  return pm::with_registry<HMF>(DEV_ERROR, [&](Registry& r) -> HMF {
    const DeviceContext* dc = r.device_contexts.find(hdc);
    if (dc == nullptr || dc->associated != NULLHANDLE) return DEV_ERROR;
    r.device_contexts.erase(hdc);
    return DEV_OK;
  });
}
