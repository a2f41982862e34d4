// The exported transition object: each operation forwards to the owned
// implementation, answers its fixed default without one, and lets no C++
// exception through.
#include "velm/transition.h"

#include "common/guard.h"
#include "object/transition_impl.h"

using velm::wipe::Guarded;
using velm::wipe::IsNull;

// The test goes through IsNull because the compiler may drop a direct comparison of this with
// null. Destroy then releases the implementation and frees the object's own memory.
void CTransition::Delete() {
  if (IsNull(this)) return;
  Destroy(kDeleteFree);
}

int CTransition::GetVersion() { return kTransitionVersion; }

int CTransition::GetName(wchar_t* buffer, int size) {
  return Guarded(0, [&] { return implementation ? implementation->GetName(buffer, size) : 0; });
}

uint32_t CTransition::GetID() {
  return Guarded(0u, [&] { return implementation ? implementation->GetID() : 0u; });
}

uint32_t CTransition::GetMode() {
  return Guarded(0u, [&] { return implementation ? implementation->GetMode() : 0u; });
}

int CTransition::GetParams(void* buffer) {
  return Guarded(0, [&] { return implementation ? implementation->GetParams(buffer) : 0; });
}

HWND CTransition::CreateSetupDialog(HWND parent, intptr_t unused) {
  return Guarded<HWND>(nullptr,
                       [&] { return implementation ? implementation->CreateSetupDialog(parent, unused) : nullptr; });
}

int CTransition::CloseSetupDialog(int take) {
  // Without an implementation there is no dialog to close, which counts as success (1); an
  // exception gives 0.
  return Guarded(0, [&] { return implementation ? implementation->CloseSetupDialog(take) : 1; });
}

int CTransition::Start(uint32_t duration) {
  return Guarded(0, [&] { return implementation ? implementation->Start(duration) : 0; });
}

int CTransition::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int flags,
                      RECT** changed) {
  // No list unless the transition returns one.
  if (changed) *changed = nullptr;
  // The caller's list pointer is already null here, so a missing implementation, or an exception
  // before the list is set, leaves no stale pointer behind.
  return Guarded(0, [&] {
    return implementation ? implementation->Step(destination, source1, source2, flags, changed) : 0;
  });
}

void CTransition::End() {
  Guarded([&] {
    if (implementation) implementation->End();
  });
}

int CTransition::IsCompleted() {
  // Both a missing implementation and an exception answer 1, so a caller that steps until
  // completion does not loop forever on a transition that cannot run.
  return Guarded(1, [&] { return implementation ? implementation->IsCompleted() : 1; });
}

uint32_t CTransition::GetElapsed() {
  return Guarded(0u, [&] { return implementation ? implementation->GetElapsed() : 0u; });
}

void CTransition::SetElapsed(uint32_t milliseconds) {
  Guarded([&] {
    if (implementation) implementation->SetElapsed(milliseconds);
  });
}

int CTransition::Query(int code, int value) {
  return Guarded(0, [&] { return implementation ? implementation->Query(code, value) : 0; });
}

int CTransition::StepEx(cSurfaceHandle* destination, int x, int y, cSurfaceHandle* source1, cSurfaceHandle* source2,
                        int flags, void* unused, int blitMode, int inkEffect, uintptr_t inkParameter, int blitFlags) {
  return Guarded(0, [&] {
    return implementation ? implementation->StepEx(destination, x, y, source1, source2, flags, unused, blitMode,
                                                   inkEffect, inkParameter, blitFlags)
                          : 0;
  });
}

// Releases the implementation, then, only when flags holds kDeleteFree, the memory of this object.
// Without that flag the storage stays with the caller, and the object answers its defaults from
// then on.
void CTransition::Destroy(int flags) {
  Guarded([&] {
    // The implementation is told to free itself whatever flags says: flags concerns only the
    // memory of the exported object.
    if (implementation) implementation->Destroy(kDeleteFree);
  });
  // Cleared even when the call above threw, so a second Destroy on kept storage does not reach the
  // old implementation.
  implementation = nullptr;
  // This frees raw memory without running a destructor, so anything the object owns has to be
  // released before this line.
  if (flags & kDeleteFree) ::operator delete(this);
}
