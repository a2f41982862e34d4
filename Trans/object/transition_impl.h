// CTransitionImpl: the base of the 21 transitions. It keeps the timing of a
// run (start, current and end time on the clock, with the wrap rule for a
// clock above 0x7FFFFFFE), the open setup dialog and the work surface, and it
// hosts the setup dialogs. A CTransition owns one and forwards its operations
// to it.
//
// The 19 virtual operations keep their slot order; slot 0 is Destroy(flags)
// instead of a C++ virtual destructor (which would take two slots).
// TransitionClass<Derived> supplies what every class writes the same way:
// destruction, cloning, id and mode, the parameter block from the class's
// field list, and the dialog procedure from the class's control routines.
#pragma once

#include <windows.h>

#include <cstdint>
#include <new>

#include "common/param_block.h"
#include "velm/platform.h"

class cSurfaceHandle;

namespace velm::wipe {

// Elapsed time and duration of one step, in 64 bits for the products of the
// drawing formulas.
struct StepTime {
  int64_t e = 0;  // elapsed milliseconds, at most d
  int64_t d = 0;  // the duration; 0 only before a first Start
  // The run has no time to share out (never started): the step shows source 2.
  bool Whole() const { return d == 0 || static_cast<double>(e) / static_cast<double>(d) > 1.0; }
  // value x e / d (truncated towards 0, as the plain product would be), 0
  // when there is no duration; exact for any 64-bit value.
  int64_t Part(int64_t value) const;
};

}  // namespace velm::wipe

class CTransitionImpl {
 public:
  // ---- Virtual operations, in slot order ----
  // Closes the dialog, stops the run, frees the work surface; frees the
  // object when bit 0 of `flags` is set.
  /*  0 */ virtual void Destroy(int flags);
  // A new instance of the same class with default parameters (null without memory).
  /*  1 */ virtual CTransitionImpl* Clone() = 0;
  /*  2 */ virtual int Query(int code, int value);
  /*  3 */ virtual uint32_t GetID() = 0;
  /*  4 */ virtual uint32_t GetMode();
  /*  5 */ virtual int GetName(wchar_t* buffer, int size);
  /*  6 */ virtual int GetParams(void* buffer);
  /*  7 */ virtual void SetParams(const void* block, uint32_t size);
  /*  8 */ virtual HWND CreateSetupDialog(HWND parent, intptr_t unused);
  /*  9 */ virtual int CloseSetupDialog(int take);
  /* 10 */ virtual INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  /* 11 */ virtual int Start(uint32_t duration);
  /* 12 */ virtual int Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int flags,
                            RECT** changed);
  /* 13 */ virtual int StepEx(cSurfaceHandle* destination, int x, int y, cSurfaceHandle* source1,
                              cSurfaceHandle* source2, int flags, void* unused, int blitMode, int inkEffect,
                              uintptr_t inkParameter, int blitFlags);
  /* 14 */ virtual void End();
  /* 15 */ virtual int IsCompleted();
  /* 16 */ virtual uint32_t GetElapsed();
  /* 17 */ virtual void SetElapsed(uint32_t milliseconds);
  /* 18 */ virtual void Restart();

  // The dialog procedure of every setup dialog: keeps the transition (the
  // creation parameter) in the dialog's user data and forwards to it.
  static INT_PTR CALLBACK SetupDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // True when an object drawn with this blit mode and ink must first be
  // composed in a work surface.
  static bool NeedsComposedImage(int blitMode, int inkEffect, uintptr_t inkParameter);

  // The clock values of the run live in the clock's wrap-adjusted domain.
  uint32_t nameId;        // string id of the name, 0 = none
  uint32_t templateId;    // dialog template, 0 = no dialog
  HWND dialog = nullptr;  // the open setup dialog
  uint32_t startTime = 0;
  uint32_t currentTime = 0;  // of the last step, at most endTime
  uint32_t endTime = 0;
  uint32_t duration = 0;  // at least 1 once started
  uint32_t wrapped = 0;   // the clock was above 0x7FFFFFFE at Start
  uint32_t running = 0;
  uint32_t firstStep = 0;
  cSurfaceHandle* work = nullptr;  // owned
  // The size of the source a transition measures at the first step of a run.
  int64_t runWidth = 0, runHeight = 0;

 protected:
  CTransitionImpl(uint32_t name, uint32_t dialogTemplate) : nameId(name), templateId(dialogTemplate) {}
  CTransitionImpl(const CTransitionImpl&) = delete;
  CTransitionImpl& operator=(const CTransitionImpl&) = delete;
  ~CTransitionImpl();

  // What Destroy gives up before the object goes.
  void ReleaseResources();

  enum StepStart : int { kCannotDraw = 0, kNextStep = 1, kFirstStep = 2 };
  // The common start of a step: kCannotDraw (the step returns 0 without
  // drawing) when the destination is not valid or a source is missing;
  // otherwise the clock is read into `t`, and the first step of a run
  // measures `measured` (when not null) into runWidth x runHeight and returns
  // kFirstStep, where the class builds the rest of its run state.
  StepStart BeginStep(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2,
                      cSurfaceHandle* measured, velm::wipe::StepTime* t);
  // Reads the clock into the current time, at most the end time; the elapsed
  // milliseconds.
  uint32_t UpdateTime();
  // The clock in the run's domain.
  uint32_t AdjustedClock() const;
  // The scratch surface, made once like `like` (size, depth, driver,
  // transparent colour, palette at 8 bits); null when it cannot be made.
  cSurfaceHandle* GetWorkSurface(cSurfaceHandle* like);
};

// Declarations every class repeats: its step, and the routines between its
// parameters and its setup dialog's controls.
#define VELM_TRANSITION_STEP                                                                   \
  int Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int flags, \
           RECT** changed) override
#define VELM_TRANSITION_CONTROLS   \
  void WriteControls(HWND dialog); \
  void ReadControls(HWND dialog)

// The per-class part of every transition. Derived declares:
//   static constexpr uint32_t kId, kMode, kNameId, kTemplateId;
// and takes from its parameters (a second base, Windows-free, see
// common/param_block.h):
//   void Fields(velm::wipe::ParamBlock&)  its parameter fields in block order
//   void Clamp()                          brings read values into range
// and declares, with a dialog:
//   void WriteControls(HWND), void ReadControls(HWND)   (with a dialog)
//   void ShowValues(HWND)                 (optional) labels that show values
template <class Derived>
class TransitionClass : public CTransitionImpl {
 public:
  TransitionClass() : CTransitionImpl(Derived::kNameId, Derived::kTemplateId) {}

  void Destroy(int flags) override {
    ReleaseResources();
    Derived* self = static_cast<Derived*>(this);
    self->~Derived();
    if (flags & kDeleteFree) ::operator delete(self);
  }
  CTransitionImpl* Clone() override { return new (std::nothrow) Derived(); }
  uint32_t GetID() override { return Derived::kId; }
  uint32_t GetMode() override { return Derived::kMode; }

  int GetParams(void* buffer) override { return velm::wipe::WriteParamBlock(*Self(), buffer); }
  void SetParams(const void* data, uint32_t size) override { velm::wipe::ReadParamBlock(*Self(), data, size); }

  int CloseSetupDialog(int take) override {
    if (take && dialog && IsWindow(dialog)) Self()->ReadControls(dialog);
    return CTransitionImpl::CloseSetupDialog(take);
  }
  // Sets the controls from the parameters when the dialog opens; takes a
  // changed control's value and restarts the preview.
  INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_INITDIALOG) {
      settingUp_ = true;
      Self()->WriteControls(window);
      settingUp_ = false;
      return TRUE;
    }
    const bool changed = message == WM_HSCROLL ||
                         (message == WM_COMMAND && (HIWORD(wParam) == BN_CLICKED || HIWORD(wParam) == EN_CHANGE));
    if (changed && !settingUp_) {
      Self()->ReadControls(window);
      Self()->ShowValues(window);
      Restart();
    }
    return 0;
  }

  // Defaults for classes without dialog.
  void WriteControls(HWND) {}
  void ReadControls(HWND) {}
  // Labels that show a parameter's value (spot width).
  void ShowValues(HWND) {}

 private:
  Derived* Self() { return static_cast<Derived*>(this); }
  bool settingUp_ = false;
};
