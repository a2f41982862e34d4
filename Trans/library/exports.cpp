// The library's exports and its table of transition prototypes: one static
// instance of each class, made by the static initialisers when the library
// loads and destroyed when it unloads. The table's order gives the indexes of
// GetTransID, GetTransMode and GetTransName.
#include "common/guard.h"
#include "common/seams.h"
#include "dialogs/resource_ids.h"
#include "tile/tile.h"
#include "velm/transition.h"
#include "whole_image/whole_image.h"
#include "wipe_slide/wipe_slide.h"

namespace velm::wipe {

namespace {

CFade fade;
CBands bands;
CDoor door;
CMosaic mosaic;
CScrolling scrolling;
CZigZag zigzag;
CZoom zoom;
CAdvancedScrolling advancedScrolling;
CBack back;
CCell cell;
CLine line;
COpen open;
CPush push;
CSquare square;
CStretch stretch;
CStretch2 stretch2;
CTrame weft;
CTurn turn;
CTurn2 turn2;
CZigZag2 zigzag2;
CZoom2 zoom2;

// Exported indexes are positions in this table, so inserting or moving an entry changes what a
// caller's stored index refers to. CreateTransition searches by id instead and does not depend on
// the order.
CTransitionImpl* const kPrototypes[] = {
    &fade,  &bands,   &door,    &mosaic,   &scrolling, &zigzag, &zoom, &advancedScrolling, &back,  &cell, &line,
    &open,  &push,    &square,  &stretch,  &stretch2,  &weft,   &turn, &turn2,             &zigzag2, &zoom2,
};
constexpr int kCount = static_cast<int>(sizeof(kPrototypes) / sizeof(kPrototypes[0]));
static_assert(kCount == 21, "21 standard transitions");

// Indexes outside 0..20 give null, which the exports below turn into 0.
CTransitionImpl* Prototype(int index) { return index >= 0 && index < kCount ? kPrototypes[index] : nullptr; }

}  // namespace

}  // namespace velm::wipe

using velm::wipe::Guarded;
using velm::wipe::Prototype;

extern "C" {

// Makes a transition in two parts: a clone of the prototype whose id matches, and the exported
// object that forwards to it. A nonzero reserved value, an unknown id, a failed clone or a failed
// allocation gives null.
CTransition* VELM_STDCALL CreateTransition(int reserved, uint32_t id, const void* block, uint32_t size) {
  return Guarded<CTransition*>(nullptr, [&]() -> CTransition* {
    if (reserved) return nullptr;
    for (CTransitionImpl* prototype : velm::wipe::kPrototypes) {
      if (prototype->GetID() != id) continue;
      CTransitionImpl* implementation = prototype->Clone();
      if (!implementation) return nullptr;
      // Applied to the clone, so the shared prototype is not given the caller's parameters.
      // Without a block the clone keeps those Clone gave it.
      if (block) implementation->SetParams(block, size);
      // The non-throwing form gives null on failure, which leaves a chance to destroy the clone;
      // an exception would go straight to Guarded and leak it.
      auto* transition = new (std::nothrow) CTransition();
      if (!transition) {
        implementation->Destroy(kDeleteFree);
        return nullptr;
      }
      // From here the exported object owns the clone, and its Destroy releases it.
      transition->implementation = implementation;
      return transition;
    }
    return nullptr;
  });
}

uint32_t VELM_STDCALL GetModuleID() { return TransitionCode("STDT"); }

int VELM_STDCALL GetModuleName(wchar_t* buffer, int size) {
  return Guarded(0, [&] {
    if (!buffer || size <= 0) return 0;
    // Emptied first, so a failed load leaves an empty string beside the returned 0.
    buffer[0] = 0;
    return LoadStringW(velm::wipe::ResourceModule(), IDS_MODULE_NAME, buffer, size);
  });
}

uint32_t VELM_STDCALL GetModuleType() { return TransitionCode("VLWP"); }

int VELM_STDCALL GetTransCount() { return velm::wipe::kCount; }

uint32_t VELM_STDCALL GetTransID(int index) {
  // The 0u literal also fixes the result type of Guarded as unsigned; a plain 0 would make it int.
  return Guarded(0u, [&] { return Prototype(index) ? Prototype(index)->GetID() : 0u; });
}

uint32_t VELM_STDCALL GetTransMode(int index) {
  return Guarded(0u, [&] { return Prototype(index) ? Prototype(index)->GetMode() : 0u; });
}

int VELM_STDCALL GetTransName(int index, wchar_t* buffer, int size) {
  return Guarded(0, [&] { return Prototype(index) ? Prototype(index)->GetName(buffer, size) : 0; });
}

int VELM_STDCALL IsUnicode() { return 1; }

}  // extern "C"
