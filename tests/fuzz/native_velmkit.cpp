// velmkit's exports that the player's object code calls, for its native build
// (fuzz_object_pass): a drawing list of sprites that keeps what the object
// code sets and reads back (flags, order value, user value, rectangle) and
// frees a deleted sprite at the next erase, telling an owner-drawn sprite's
// routine that it goes, as the library does; images of a size taken from
// their handle; no surfaces, saved areas, effects or text conversions. Also
// the two Windows calls of the path movement's node names.
#include <windows.h>

#include <cstdlib>

#include "native_velmkit.h"
#include "velm/bank.h"
#include "velm/display_window.h"
#include "velm/effect.h"
#include "velm/sprite.h"
#include "velm/surface_handle.h"
#include "velm/unicode.h"

namespace {

struct NativeSprite {
  SpriteRecHead head;  // the flags and order value the player reads
  uintptr_t user;
  SpriteRoutine routine;
  RECT rect;
  bool deleted;
  NativeSprite* next;
};

NativeSprite* g_sprites = nullptr;

NativeSprite* Of(SpriteRec* sprite) { return reinterpret_cast<NativeSprite*>(sprite); }
SpriteRec* AsSprite(NativeSprite* sprite) { return reinterpret_cast<SpriteRec*>(sprite); }

SpriteRec* Make(const RECT& rect, int order, uint32_t flags, uintptr_t user, SpriteRoutine routine) {
  auto* sprite = static_cast<NativeSprite*>(std::calloc(1, sizeof(NativeSprite)));
  if (!sprite) return nullptr;
  sprite->head.flags = flags;
  sprite->head.order = order;
  sprite->user = user;
  sprite->routine = routine;
  sprite->rect = rect;
  sprite->next = g_sprites;
  g_sprites = sprite;
  return AsSprite(sprite);
}

// Takes the sprite out of the list, tells its routine, and frees it.
void Release(NativeSprite* sprite) {
  for (NativeSprite** link = &g_sprites; *link; link = &(*link)->next) {
    if (*link != sprite) continue;
    *link = sprite->next;
    break;
  }
  if (SpriteRoutine routine = sprite->routine) {
    sprite->routine = nullptr;
    routine(AsSprite(sprite), kSpriteMessageDestroy, 0);
  }
  std::free(sprite);
}

}  // namespace

namespace velmfuzz {

void FreeAllSprites() {
  while (g_sprites) Release(g_sprites);
}

size_t SpriteCount() {
  size_t n = 0;
  for (NativeSprite* s = g_sprites; s; s = s->next) ++n;
  return n;
}

}  // namespace velmfuzz

extern "C" {

SpriteRec* CreateSprite(DisplayWindow*, int x, int y, uint32_t, int, int order, COLORREF, uint32_t flags,
                        uintptr_t userValue) {
  return Make(RECT{x, y, x, y}, order, flags, userValue, nullptr);
}
SpriteRec* CreateOwnerDrawSprite(DisplayWindow*, int left, int top, int right, int bottom, int, int order, COLORREF,
                                 uint32_t flags, uintptr_t userValue, SpriteRoutine routine) {
  return Make(RECT{left, top, right, bottom}, order, flags, userValue, routine);
}
void DeleteSprite(DisplayWindow*, SpriteRec* sprite) {
  if (sprite) Of(sprite)->deleted = true;
}
void FreeSprite(DisplayWindow*, SpriteRec* sprite) {
  if (sprite) Release(Of(sprite));
}
void EraseSprites(DisplayWindow*) {
  for (NativeSprite* s = g_sprites; s;) {
    NativeSprite* next = s->next;
    if (s->deleted) Release(s);
    s = next;
  }
}
SpriteRec* ModifySpriteEx(DisplayWindow*, SpriteRec* sprite, int x, int y, uint32_t, float, float, int, float, int) {
  Of(sprite)->rect = RECT{x, y, x, y};
  return sprite;
}
SpriteRec* SetOwnerDrawSpriteRect(DisplayWindow*, SpriteRec* sprite, int left, int top, int right, int bottom) {
  Of(sprite)->rect = RECT{left, top, right, bottom};
  return sprite;
}
SpriteRec* SetSpriteEffect(DisplayWindow*, SpriteRec* sprite, uint32_t, uintptr_t) { return sprite; }
void ShowSprite(DisplayWindow*, SpriteRec* sprite, int show) {
  if (show)
    Of(sprite)->head.flags &= ~SPR_HIDDEN;
  else
    Of(sprite)->head.flags |= SPR_HIDDEN;
}
void ChangeSpriteState(DisplayWindow*, SpriteRec*, int) {}
uint32_t SetSpriteFlags(DisplayWindow*, SpriteRec* sprite, uint32_t flags) {
  const uint32_t old = Of(sprite)->head.flags;
  Of(sprite)->head.flags = flags;
  return old;
}
uint32_t GetSpriteFlags(DisplayWindow*, SpriteRec* sprite) { return Of(sprite)->head.flags; }
int EnableSpriteCollisions(DisplayWindow*, SpriteRec* sprite, int value) {
  const int old = (Of(sprite)->head.flags & SPR_COLLIDE) != 0;
  Of(sprite)->head.flags = value ? (Of(sprite)->head.flags | SPR_COLLIDE) : (Of(sprite)->head.flags & ~SPR_COLLIDE);
  return old;
}
uintptr_t GetSpriteUserData(DisplayWindow*, SpriteRec* sprite) { return Of(sprite)->user; }
void GetSpriteRect(DisplayWindow*, SpriteRec* sprite, RECT* out) { *out = Of(sprite)->rect; }
SpriteRec* GetFirstSprite(DisplayWindow*, int, int) { return AsSprite(g_sprites); }
SpriteRec* GetNextSprite(DisplayWindow*, SpriteRec* sprite, int) { return AsSprite(Of(sprite)->next); }
void LowerSpriteBelow(DisplayWindow*, SpriteRec*, SpriteRec*) {}

int SaveWindowArea(DisplayWindow*, SavedArea*, int, int, int, int) { return -1; }
void RestoreSavedArea(DisplayWindow*, SavedArea*) {}
void FreeSavedArea(SavedArea* area) {
  if (area) area->surface = nullptr;
}
void FillWindowRect(DisplayWindow*, int, int, int, int, COLORREF) {}
cSurfaceHandle* GetWindowSurface(DisplayWindow*, int) { return nullptr; }

// Image h is (h % 61 + 1) pixels wide and (h % 37 + 1) high, its hot spot at
// its centre; image 0 is none.
int GetTransformedImageInfo(MediaContext*, uint32_t handle, float, float, float, ImageInfo* out) {
  if (!handle || !out) return 0;
  *out = ImageInfo{};
  out->width = static_cast<uint16_t>(handle % 61 + 1);
  out->height = static_cast<uint16_t>(handle % 37 + 1);
  out->hotX = static_cast<int16_t>(out->width / 2);
  out->hotY = static_cast<int16_t>(out->height / 2);
  return 1;
}

void DeleteEffect(CEffectEx*) {}
CEffectEx* NewEffect() { return nullptr; }
char* WideToAnsiAlloc(const wchar_t*, int) { return nullptr; }
void FreeConvertedString(void*) {}

}  // extern "C"

int cSurfaceHandle::Blit(cSurfaceHandle*, int, int, int, int, uintptr_t, int) { return 0; }

int MultiByteToWideChar(UINT, DWORD, const char* text, int bytes, wchar_t* out, int units) {
  int n = 0;
  for (; n < units && (bytes < 0 || n < bytes); ++n) {
    out[n] = static_cast<unsigned char>(text[n]);
    if (!text[n]) return n + 1;
  }
  return bytes < 0 ? 0 : n;
}

int lstrcmpiW(const wchar_t* a, const wchar_t* b) {
  auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
  for (;; ++a, ++b) {
    const wchar_t x = lower(*a), y = lower(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}
