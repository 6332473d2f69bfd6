// device_context.cc - DevOpenDC and DevCloseDC: memory device contexts compatible with the display.
#include "pmgpi.h"
#include "registry.h"

using pm::DeviceContext;
using pm::Registry;

// Keeps memory device contexts as registry entries alone: opening one makes no X request and
// records just its anchor block, and GpiCreatePS later fills in associated.
HDC DevOpenDC(HAB hab, LONG lType, PCSZ /*pszToken*/, LONG lCount, PDEVOPENDATA /*pdopData*/,
              HDC /*hdcComp*/) noexcept {
  return pm::WithRegistry<HDC>(DEV_ERROR, [&](Registry& r) -> HDC {
    if (!r.anchors.Contains(hab) || lType != OD_MEMORY || lCount < 0) return DEV_ERROR;
    return r.Add(r.device_contexts, std::make_unique<DeviceContext>(DeviceContext{hab}));
  });
}

HMF DevCloseDC(HDC hdc) noexcept {
  return pm::WithRegistry<HMF>(DEV_ERROR, [&](Registry& r) -> HMF {
    const DeviceContext* dc = r.device_contexts.Find(hdc);
    // GpiDestroyPS clears associated, so the presentation space has to be destroyed first.
    if (dc == nullptr || dc->associated != NULLHANDLE) return DEV_ERROR;
    r.device_contexts.Erase(hdc);
    return DEV_OK;
  });
}
