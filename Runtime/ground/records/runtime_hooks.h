// The routines of areas built after the frame runtime that the application
// object, the frame start and end and the frame loop call: frame fades, the
// event program, sounds and position files. Each area installs its routines; an empty entry means the
// area does nothing yet (no fade starts, no plug-in is told, no event runs).
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"

namespace velm {

// Where the rich-text handler stands among the frame window's handlers.
constexpr uint8_t kRichTextHandlerPriority = 100;

struct RuntimeHooks {
  // Frame fades (fadeOut 0: fade-in, from the image before the frame when
  // there is one): start -> nonzero when the fade runs; step -> nonzero while
  // it goes on; end moves the state on.
  int (*StartFrameTransition)(int fadeOut, cSurfaceHandle* previousImage);
  int (*StepFrameTransition)();
  void (*EndFrameTransition)(PlayerApp* app, int fadeOut);
  // The frame's event program: preparation (0 or an error code) and its
  // arrays, the per-pass lists, immediate events by code, the deferred queue,
  // and the lists of the frame-control and players conditions.
  int (*PrepareEventProgram)();
  void (*FreeEventProgramArrays)();
  void (*EvaluateLoopEvents)();
  void (*EvaluateAlwaysList)();
  void (*RaiseImmediateEvent)(uint32_t code, int32_t value);
  void (*ProcessDeferredEvents)();
  // (list code, trigger) -> 1 when the list exists and was evaluated.
  int (*EvaluateConditionList)(uint32_t code, int trigger);
  void (*PlayerInputEvents)();
  void (*NoMoreObjects)(ObjectRecord* object);
  // Sounds of the application (unless the header keeps them).
  void (*StopAllSounds)();
  // Position files (file INVALID_HANDLE_VALUE: the file is chosen first): a
  // load (frame word 0: into the running frame, 1 loaded or refused untouched,
  // 0 the frame must start afresh; else only the header, whose frame number
  // goes into the word) and a save (nonzero when written).
  int (*LoadAppPosition)(HANDLE file, int32_t* frameWord);
  int (*SaveAppPosition)(HANDLE file);
  // The frame loop's end requests 7 and 9: what the pass returns.
  int32_t (*PositionRequest)(int32_t request);
  // The size routine of an object that owns control windows, called when the
  // frame window of a stretched application changes size.
  void (*ResizeControlObject)(ObjectRecord* object);
  // A program started from a program block (the system object's layout);
  // 0 started, 1 not.
  uint32_t (*RunProgramBlock)(const uint8_t* block);
  // The picture-file cache's images lose all their references and the cache
  // empties, when the application's run-time images are released.
  void (*ReleaseImageFileCache)(PlayerApp* app);
  // Routines of higher areas that lower ones call, each filled by the area
  // that owns it (empty: nothing happens). A mouse button the input
  // recorder plays back, raised as a live one is (the event triggers).
  void (*RaiseMouseButton)(uint32_t message);
  // The rich-text kind's handler of frame-window messages, which joins the
  // frame window's handler list when the frame uses a rich-text object.
  FrameWindowHandler RichTextWindowHandler;
  // The frame loop's display update of the current frame: its image drawn
  // with its objects and presented (a question box drawn over the frame as
  // the player sees it).
  void (*UpdateDisplay)();
  // One step of an application (the main window steps it while the user
  // moves or sizes it); nonzero while it runs.
  int (*StepAppRun)(PlayerApp* app, int stopAfterStart);
  // The bank items of a definition that loads them when an object is made.
  int (*LoadDefBankItemsOnCreate)(ObjectDef* def);
  // Every plug-in object's run-object routine of a slot (the routine words
  // in their lookup order), when its plug-in has one: the frame's pause and
  // resume tell the objects.
  void (*CallPluginObjects)(int slot);
  // Ends and frees a nested application stopped while it was held, once its
  // last hold is released (ground/records/app_holds.h); its object is not
  // touched.
  void (*EndStoppedApplication)(PlayerApp* app);
};
extern RuntimeHooks Hooks;

}  // namespace velm
