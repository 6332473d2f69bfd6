// bitmap.cc - bitmaps in the display's format: X pixmaps of the default depth, owned by their
// handle and selected into at most one memory presentation space.
#include <cstring>

#include "coords.h"
#include "pmgpi.h"
#include "registry.h"
#include "x_error_trap.h"

using pm::Bitmap;
using pm::Registry;

namespace {

constexpr ULONG kShortHeader = 16;  // cbFix .. cBitCount, all that a bitmap's shape needs

bool valid_header_length(ULONG cbFix) {
  return cbFix >= kShortHeader && cbFix <= sizeof(BITMAPINFOHEADER2);
}

}  // namespace

HBITMAP GpiCreateBitmap(HPS hps, PBITMAPINFOHEADER2 pbmpNew, ULONG flOptions, PBYTE /*pbInitData*/,
                        PBITMAPINFO2 /*pbmiInfoTable*/) {
  return pm::with_registry<HBITMAP>(GPI_ERROR, [&](Registry& r) -> HBITMAP {
    const pm::PresentationSpace* ps = r.presentation_spaces.find(hps);
    pm::Anchor* anchor = ps != nullptr ? r.anchors.find(ps->hab) : nullptr;
    if (anchor == nullptr || pbmpNew == nullptr || flOptions != 0) return GPI_ERROR;
    const BITMAPINFOHEADER2& h = *pbmpNew;
    if (!valid_header_length(h.cbFix) || h.cPlanes != 1 || h.cBitCount != anchor->depth() ||
        !pm::fits_x_size(h.cx) || !pm::fits_x_size(h.cy))
      return GPI_ERROR;
    if (pm::XPixmap reused = anchor->take_spare(h.cx, h.cy); reused.get() != None) {
      auto bitmap = std::make_unique<Bitmap>(Bitmap{ps->hab, std::move(reused), h.cx, h.cy, h.cBitCount});
      return r.add(r.bitmaps, std::move(bitmap));
    }
    Display* dpy = anchor->dpy();
    Pixmap id = None;
    const bool made = pm::xerror::run_checked(
        dpy, [&] { id = XCreatePixmap(dpy, anchor->root(), h.cx, h.cy, anchor->depth()); });
    if (!made) return GPI_ERROR;  // the server holds nothing under id
    auto bitmap = std::make_unique<Bitmap>(Bitmap{ps->hab, pm::XPixmap(dpy, id), h.cx, h.cy, h.cBitCount});
    return r.add(r.bitmaps, std::move(bitmap));
  });
}

HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm) {
  return pm::with_registry<HBITMAP>(HBM_ERROR, [&](Registry& r) -> HBITMAP {
    pm::PresentationSpace* ps = r.presentation_spaces.find(hps);
    if (ps == nullptr || ps->on_screen()) return HBM_ERROR;
    Bitmap* incoming = r.bitmaps.find(hbm);
    if (hbm != NULLHANDLE &&
        (incoming == nullptr || incoming->hab != ps->hab ||
         (incoming->selected_in != NULLHANDLE && incoming->selected_in != hps)))
      return HBM_ERROR;
    const HBITMAP previous = ps->bitmap;
    if (Bitmap* outgoing = r.bitmaps.find(previous)) outgoing->selected_in = NULLHANDLE;
    ps->bitmap = hbm;
    if (incoming != nullptr) incoming->selected_in = hps;
    return previous;
  });
}

BOOL GpiDeleteBitmap(HBITMAP hbm) {
  return pm::with_registry<BOOL>(FALSE, [&](Registry& r) -> BOOL {
    Bitmap* bitmap = r.bitmaps.find(hbm);
    if (bitmap == nullptr || bitmap->selected_in != NULLHANDLE) return FALSE;
    if (pm::Anchor* owner = r.anchors.find(bitmap->hab))
      owner->keep_spare(std::move(bitmap->pixmap), bitmap->cx, bitmap->cy);
    r.bitmaps.erase(hbm);
    return TRUE;
  });
}

BOOL GpiQueryBitmapInfoHeader(HBITMAP hbm, PBITMAPINFOHEADER2 pbmpData) {
  return pm::with_registry<BOOL>(FALSE, [&](Registry& r) -> BOOL {
    const Bitmap* bitmap = r.bitmaps.find(hbm);
    if (bitmap == nullptr || pbmpData == nullptr || !valid_header_length(pbmpData->cbFix))
      return FALSE;
    BITMAPINFOHEADER2 full{};
    full.cbFix = pbmpData->cbFix;
    full.cx = bitmap->cx;
    full.cy = bitmap->cy;
    full.cPlanes = 1;
    full.cBitCount = bitmap->bit_count;
    std::memcpy(pbmpData, &full, full.cbFix);
    return TRUE;
  });
}
