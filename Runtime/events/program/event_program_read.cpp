// Reading a frame's event program from its stored blocks, an ANSI one widened
// with the system's code pages (events/program/event_blocks.h).
#include "application/records/current_app.h"
#include "events/program/event_blocks.h"
#include "events/program/event_program.h"

namespace velm {

int ReadEventBlocks(FrameData* frame, const PlayerApp* app, CInputFile* input) {
  if (!frame || !input) return ERR_READ;
  const bool ansi = app && !app->WideData;
  return events::ReadEventProgram(frame, input, ansi ? WidenWithSystem : nullptr, ansi ? app->ansiCodePage : 0);
}

int ReadFrameEvents(CInputFile* input) { return ReadEventBlocks(CurrentFrame(), CurrentApp(), input); }

}  // namespace velm
