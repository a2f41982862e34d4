// The frame-control object (system type -3): its conditions, actions and
// expressions act on the running frame and on the application as a whole.
// Most actions leave an end request, a pending scroll, display-change bits or
// a draw task in the run frame for the frame loop to carry out at the end of
// the pass. The routines below are what the actions call, by name.
#pragma once

#include <cstdint>

#include "velm/events.h"
#include "velm/run_value.h"

namespace velm {

struct FrameData;
struct RunFrame;

// Registers the object's routines in the system tables.
void RegisterFrameControlRoutines();

// What a later area supplies (an empty entry does nothing): the deletion of
// a backdrop at a point (layer 0-based, fine: by the image's mask).
struct FrameControlHooks {
  void (*DeleteBackdropAt)(int32_t layer, int32_t x, int32_t y, int32_t fine);
};
extern FrameControlHooks FrameControl;

// Pending end requests of a jump: 0x8000 | the 0-based frame index below 4096.
constexpr uint32_t kJumpTarget = 0x8000;
constexpr int32_t kMaxFrames = 4096;

// Scrolls the display so that (x, y) is at its centre: through the layer's
// coefficients when a layer is given, kept within the activity margins
// (480, 300) around the virtual area, or within the area itself with run
// flag 0x04. Axes: bit 0 x, bit 1 y; a position that differs is left pending.
void ScrollDisplayTo(int32_t x, int32_t y, int32_t layer, int axes);
// 1 to 1000 frames a second for the top application, pacing going on from
// the present pass; the timer period follows.
void SetFrameRate(int32_t rate);
// The top application's wait for the vertical blank.
void SetVSync(bool on);
// Removes the run-time backdrops of a layer (1-based).
void DeleteLayerBackdrops(int32_t layer);
// The frame's width (or height): below 1 nothing happens.
void SetFrameSize(int32_t size, bool height);
// The frame effect by name, a parameter of a shader effect (a number, or
// with `image` an image file loaded into the bank), and the colour
// coefficient: `alpha` sets its alpha from 0 (transparent) to 255, else
// `value` is its colour (0x00BBGGRR).
void SetFrameEffect(const wchar_t* name);
void SetFrameEffectParam(const wchar_t* name, const RunValue& value, bool image);
void SetFrameCoefficient(bool alpha, int32_t value);
// The coefficient's alpha (0-255) or colour (0x00BBGGRR) as the expressions
// read them.
int32_t FrameCoefficientValue(bool alpha);
// The achieved frame rate over the last ten passes (0 when they took no time).
int32_t AchievedFrameRate(const RunFrame* run);

}  // namespace velm
