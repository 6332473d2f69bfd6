// bitmap.cc - bitmaps in the display's format: X pixmaps of the default depth, owned by their
// handle and selected into at most one memory presentation space.
#include <cstring>

#include "coords.h"
#include "pmgpi.h"
#include "registry.h"
#include "x_error_chain.h"

using pm::Bitmap;
using pm::Registry;

namespace {

// Creates, selects, describes and deletes bitmaps through their handles, each call running under
// the registry's lock. Deletion passes the pixmap to the anchor block as its spare, and creation
// asks for that spare before it has the server allocate a new one. A bitmap's selected_in and a
// presentation space's bitmap name each other, so selection updates both sides together, and
// deletion is refused while the link stands.
constexpr ULONG kShortHeader = 16;  // cbFix .. cBitCount, all that a bitmap's shape needs

bool ValidHeaderLength(ULONG cbFix) {
  return cbFix >= kShortHeader && cbFix <= sizeof(BITMAPINFOHEADER2);
}

}  // namespace

HBITMAP GpiCreateBitmap(HPS hps, PBITMAPINFOHEADER2 pbmpNew, ULONG flOptions, PBYTE /*pbInitData*/,
                        PBITMAPINFO2 /*pbmiInfoTable*/) noexcept {
  return pm::WithRegistry<HBITMAP>(GPI_ERROR, [&](Registry& r) -> HBITMAP {
    const pm::PresentationSpace* ps = r.presentation_spaces.Find(hps);
    pm::Anchor* anchor = ps != nullptr ? r.anchors.Find(ps->hab) : nullptr;
    if (anchor == nullptr || pbmpNew == nullptr || flOptions != 0) return GPI_ERROR;
    const BITMAPINFOHEADER2& h = *pbmpNew;
    // FitsXSize takes 1 to 32767, so an empty bitmap is refused and later casts of cx and cy to
    // LONG stay in range.
    if (!ValidHeaderLength(h.cbFix) || h.cPlanes != 1 || h.cBitCount != anchor->Depth() ||
        !pm::FitsXSize(h.cx) || !pm::FitsXSize(h.cy))
      return GPI_ERROR;
    // TakeSpare gives up the spare even when the size differs: a 100x50 spare met by a 100x60
    // request is freed, and a new pixmap is made below.
    if (pm::XPixmap reused = anchor->TakeSpare(h.cx, h.cy); reused.get() != None) {
      auto bitmap = std::make_unique<Bitmap>(Bitmap{ps->hab, std::move(reused), h.cx, h.cy, h.cBitCount});
      return r.Add(r.bitmaps, std::move(bitmap));
    }
    Display* dpy = anchor->Dpy();
    Pixmap id = None;
    // XCreatePixmap hands back an id at once and a refusal by the server arrives later as an X
    // error, so the id gets an owner only after the checked run succeeds.
    const bool made = xerror::RunChecked(
        dpy, [&] { id = XCreatePixmap(dpy, anchor->Root(), h.cx, h.cy, anchor->Depth()); });
    if (!made) return GPI_ERROR;  // the server holds nothing under id
    auto bitmap = std::make_unique<Bitmap>(Bitmap{ps->hab, pm::XPixmap(dpy, id), h.cx, h.cy, h.cBitCount});
    return r.Add(r.bitmaps, std::move(bitmap));
  });
}

HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm) noexcept {
  return pm::WithRegistry<HBITMAP>(HBM_ERROR, [&](Registry& r) -> HBITMAP {
    pm::PresentationSpace* ps = r.presentation_spaces.Find(hps);
    if (ps == nullptr || ps->OnScreen()) return HBM_ERROR;
    Bitmap* incoming = r.bitmaps.Find(hbm);
    if (hbm != NULLHANDLE &&
        (incoming == nullptr || incoming->hab != ps->hab ||
         (incoming->selected_in != NULLHANDLE && incoming->selected_in != hps)))
      return HBM_ERROR;
    const HBITMAP previous = ps->bitmap;
    // The old link is cleared before the new one is set. When hbm is already selected here, both
    // pointers are the same bitmap, and the opposite order would leave it marked free while still
    // selected.
    if (Bitmap* outgoing = r.bitmaps.Find(previous)) outgoing->selected_in = NULLHANDLE;
    ps->bitmap = hbm;
    if (incoming != nullptr) incoming->selected_in = hps;
    return previous;
  });
}

BOOL GpiDeleteBitmap(HBITMAP hbm) noexcept {
  return pm::WithRegistry<BOOL>(FALSE, [&](Registry& r) -> BOOL {
    Bitmap* bitmap = r.bitmaps.Find(hbm);
    if (bitmap == nullptr || bitmap->selected_in != NULLHANDLE) return FALSE;
    pm::Anchor* owner = r.anchors.Find(bitmap->hab);
    // Copies that may be made again need their bitmap: they are checked first.
    if (owner != nullptr && owner->Check().Uses(bitmap->pixmap.get())) owner->Sync();
    // The pixmap is moved out before Erase destroys the Bitmap that owns it.
    if (owner != nullptr)
      owner->KeepSpare(std::move(bitmap->pixmap), bitmap->cx, bitmap->cy);
    r.bitmaps.Erase(hbm);
    return TRUE;
  });
}

BOOL GpiQueryBitmapInfoHeader(HBITMAP hbm, PBITMAPINFOHEADER2 pbmpData) noexcept {
  return pm::WithRegistry<BOOL>(FALSE, [&](Registry& r) -> BOOL {
    const Bitmap* bitmap = r.bitmaps.Find(hbm);
    if (bitmap == nullptr || pbmpData == nullptr || !ValidHeaderLength(pbmpData->cbFix))
      return FALSE;
    BITMAPINFOHEADER2 full{};
    // The copy below starts with cbFix itself, so the caller's length is carried over first. A
    // length of 16 ends after cBitCount; a longer one also receives zeros for the remaining
    // fields.
    full.cbFix = pbmpData->cbFix;
    full.cx = bitmap->cx;
    full.cy = bitmap->cy;
    full.cPlanes = 1;
    full.cBitCount = bitmap->bit_count;
    std::memcpy(pbmpData, &full, full.cbFix);
    return TRUE;
  });
}
