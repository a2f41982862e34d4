/*
 * Keeps what the transitions share: the timing of a run, the setup dialog and a work surface made
 * on first use. Start fixes the start and end times; BeginStep then reads the clock through
 * UpdateTime and fills the elapsed time and duration by which StepTime::Part scales distances. All
 * stored times of a run are in the clock domain Start chose, so they are compared only with
 * AdjustedClock. Dialog messages enter through the static SetupDialogProc, which finds the object
 * in the window's user data and passes them to DialogProc.
 */
#include "object/transition_impl.h"

#include <commctrl.h>

#include "common/drawing.h"
#include "common/guard.h"
#include "common/seams.h"
#include "velm/ink_effects.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"
#include "velm/transition.h"

namespace {

// Clock values above this one start a run in the wrapped domain.
constexpr uint32_t kWrapLimit = 0x7FFFFFFE;
// Subtracting this turns clock 0x80000000 into 1, and the clock's own wrap from 0xFFFFFFFF to 0
// into a plain step from 0x80000000 to 0x80000001.
constexpr uint32_t kWrapShift = 0x7FFFFFFF;

}  // namespace

CTransitionImpl::~CTransitionImpl() { ReleaseResources(); }

// Can run more than once, as it does when Destroy is followed by the destructor: each pointer is
// nulled after its release. IsWindow covers a dialog whose window is already gone.
void CTransitionImpl::ReleaseResources() {
  if (dialog && IsWindow(dialog)) DestroyWindow(dialog);
  dialog = nullptr;
  running = 0;
  delete work;
  work = nullptr;
}

void CTransitionImpl::Destroy(int flags) {
  // Only the classes' own Destroy runs for real objects (the base is
  // abstract); this one serves a class that does not replace it.
  ReleaseResources();
  // The destructor is called by hand and the memory freed separately, so that without kDeleteFree
  // the storage stays with the caller.
  this->~CTransitionImpl();
  if (flags & kDeleteFree) ::operator delete(this);
}

int CTransitionImpl::Query(int, int) { return 0; }

uint32_t CTransitionImpl::GetMode() { return kTransitionModeBase; }

int CTransitionImpl::GetName(wchar_t* buffer, int size) {
  // LoadStringW with a size of 0 would store a pointer into the buffer.
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  if (!nameId) return 0;
  return LoadStringW(velm::wipe::ResourceModule(), nameId, buffer, size);
}

int CTransitionImpl::GetParams(void*) { return 0; }

void CTransitionImpl::SetParams(const void*, uint32_t) {}

HWND CTransitionImpl::CreateSetupDialog(HWND parent, intptr_t) {
  // An object has one dialog at a time: a second call closes the first, even when no new one can
  // be made.
  if (dialog && IsWindow(dialog)) DestroyWindow(dialog);
  dialog = nullptr;
  if (!templateId) return nullptr;
  // The trackbars and spin buttons of the templates.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_BAR_CLASSES | ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&controls);
  // The object's address travels as the creation parameter and reaches SetupDialogProc as the
  // lParam of WM_INITDIALOG.
  dialog = CreateDialogParamW(velm::wipe::ResourceModule(), MAKEINTRESOURCEW(templateId), parent, SetupDialogProc,
                              reinterpret_cast<LPARAM>(this));
  return dialog;
}

// Closes the dialog without reading its controls; the argument is ignored here.
int CTransitionImpl::CloseSetupDialog(int) {
  if (dialog && IsWindow(dialog)) DestroyWindow(dialog);
  dialog = nullptr;
  return 1;
}

INT_PTR CTransitionImpl::DialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

INT_PTR CALLBACK CTransitionImpl::SetupDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return velm::wipe::Guarded<INT_PTR>(0, [&]() -> INT_PTR {
    if (message == WM_INITDIALOG) {
      auto* transition = reinterpret_cast<CTransitionImpl*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
      if (!transition) return TRUE;
      // The procedure sees its window before CreateDialogParam returns it.
      transition->dialog = window;
      return transition->DialogProc(window, message, wParam, lParam);
    }
    switch (message) {
      case WM_DESTROY:
      case WM_PAINT:
      case WM_KEYDOWN:
      case WM_KEYUP:
      case WM_COMMAND:
      case WM_TIMER:
      case WM_HSCROLL:
      case WM_VSCROLL:
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP: {
        auto* transition = reinterpret_cast<CTransitionImpl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // Null until WM_INITDIALOG has stored the object, and again after WM_DESTROY has cleared
        // it.
        if (!transition) return 0;
        // The object is used again after this call, so DialogProc must not free it while handling
        // WM_DESTROY.
        const INT_PTR result = transition->DialogProc(window, message, wParam, lParam);
        if (message == WM_DESTROY) {
          // Closed by its parent or by the transition: forgotten either way.
          SetWindowLongPtrW(window, GWLP_USERDATA, 0);
          if (transition->dialog == window) transition->dialog = nullptr;
        }
        return result;
      }
      default:
        return 0;
    }
  });
}

int CTransitionImpl::Start(uint32_t length) {
  uint32_t now = velm::wipe::Clock();
  wrapped = 0;
  // The domain is chosen once per run; wrapped then makes AdjustedClock apply the same shift to
  // every later reading.
  if (now > kWrapLimit) {
    wrapped = 1;
    now -= kWrapShift;
  }
  startTime = now;
  // A length of 0 becomes 1: with a duration of 0, StepTime::Part would give 0 even at the end of
  // the run, not the whole value.
  duration = length ? length : 1;
  currentTime = startTime;
  endTime = startTime + duration;
  running = 1;
  firstStep = 1;
  return 1;
}

uint32_t CTransitionImpl::AdjustedClock() const {
  const uint32_t now = velm::wipe::Clock();
  return wrapped ? now - kWrapShift : now;
}

CTransitionImpl::StepStart CTransitionImpl::BeginStep(cSurfaceHandle* destination, cSurfaceHandle* source1,
                                                      cSurfaceHandle* source2, cSurfaceHandle* measured,
                                                      velm::wipe::StepTime* t) {
  // Checked before firstStep is cleared, so a rejected call does not use up the first step.
  if (!destination || !source1 || !source2 || !destination->IsValid()) return kCannotDraw;
  const bool first = firstStep != 0;
  if (first) {
    firstStep = 0;
    // Measured on the first step only; later steps keep this size whatever surface they pass.
    runWidth = velm::wipe::WidthOf(measured);
    runHeight = velm::wipe::HeightOf(measured);
  }
  t->e = UpdateTime();
  t->d = duration;
  return first ? kFirstStep : kNextStep;
}

// Stops the time at the end of the run. With a start of 1000 and a duration of 500, clock 1700 is
// taken as 1500 and gives 500.
uint32_t CTransitionImpl::UpdateTime() {
  uint32_t now = AdjustedClock();
  if (now > endTime) now = endTime;
  currentTime = now;
  return now - startTime;
}

int CTransitionImpl::Step(cSurfaceHandle*, cSurfaceHandle*, cSurfaceHandle*, int, RECT**) { return 0; }

int CTransitionImpl::StepEx(cSurfaceHandle*, int, int, cSurfaceHandle*, cSurfaceHandle*, int, void*, int, int,
                            uintptr_t, int) {
  return 0;
}

// Only lowers the flag; the work surface stays for a later run until ReleaseResources.
void CTransitionImpl::End() { running = 0; }

int CTransitionImpl::IsCompleted() {
  if (!running) return 1;
  // Reads the clock, not currentTime, so this can turn true before a step has drawn the final
  // state.
  return AdjustedClock() >= endTime;
}

// Measured at the last update, so the value stands still between steps.
uint32_t CTransitionImpl::GetElapsed() { return currentTime - startTime; }

// Moves the run's window around the fixed currentTime: at 5000 with a duration of 1000, setting
// 200 gives a start of 4800 and an end of 5800.
void CTransitionImpl::SetElapsed(uint32_t milliseconds) {
  startTime = currentTime - milliseconds;
  endTime = startTime + duration;
}

// Puts the time at the end, so GetElapsed gives the full duration; startTime and firstStep are
// untouched.
void CTransitionImpl::Restart() {
  currentTime = endTime;
  running = 1;
}

bool CTransitionImpl::NeedsComposedImage(int blitMode, int inkEffect, uintptr_t inkParameter) {
  if (inkEffect & kEffectCodeMask) return true;
  // An alpha coefficient whose low 32 bits are all ones does not by itself call for a composed
  // image.
  if ((inkEffect & kEffectAlphaCoefficient) && static_cast<uint32_t>(inkParameter) != 0xFFFFFFFFu) return true;
  return blitMode != 0;
}

cSurfaceHandle* CTransitionImpl::GetWorkSurface(cSurfaceHandle* like) {
  // The first successful call fixes size and format; later calls ignore like. The object keeps
  // ownership, so callers must not delete the surface.
  if (work) return work;
  if (!like) return nullptr;
  const int depth = like->GetDepth();
  cSurfaceHandle* prototype = nullptr;
  GetSurfacePrototype(&prototype, depth, SURF_TYPE_MODULE5, like->GetDriver());
  if (!prototype) return nullptr;
  auto* surface = new (std::nothrow) cSurfaceHandle();
  if (!surface) return nullptr;
  if (!surface->Create(like->GetWidth(), like->GetHeight(), prototype)) {
    delete surface;
    return nullptr;
  }
  surface->SetTransparentColor(like->GetTransparentColor());
  if (depth == 8) surface->SetPaletteFromSurface(like, 0);
  // Stored only once fully made, so a failed attempt leaves work null and the next call tries
  // again.
  work = surface;
  return work;
}

namespace velm::wipe {

// Gives value * e / d, rounded toward zero, without forming the full product. For value 10, e 3
// and d 7, q is 1 and r is 3, so 3 + 9 / 7 gives 4; -10 gives -4.
int64_t StepTime::Part(int64_t value) const {
  if (d <= 0) return 0;
  const bool negative = value < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const uint64_t divisor = static_cast<uint64_t>(d), factor = static_cast<uint64_t>(e);
  // magnitude = q d + r, so magnitude e / d = q e + r e / d; r e stays below 2^64.
  const uint64_t q = magnitude / divisor, r = magnitude % divisor;
  const uint64_t result = q * factor + r * factor / divisor;
  return negative ? -static_cast<int64_t>(result) : static_cast<int64_t>(result);
}

}  // namespace velm::wipe
