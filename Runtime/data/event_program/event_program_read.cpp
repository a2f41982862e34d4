// Reading a frame's event program from its stored blocks, an ANSI one widened
// with the system's code pages (data/event_program/event_blocks.h).
#include "data/event_program/event_blocks.h"
#include "data/event_program/event_program.h"
#include "ground/records/current_app.h"

namespace velm {

int ReadEventBlocks(FrameData* frame, const PlayerApp* app, CInputFile* input) {
  if (!frame || !input) return ERR_READ;
  const bool ansi = app && !app->WideData;
  return events::ReadEventProgram(frame, input, ansi ? WidenWithSystem : nullptr, AppCodePage(app));
}

int ReadFrameEvents(CInputFile* input) { return ReadEventBlocks(CurrentFrame(), CurrentApp(), input); }

}  // namespace velm
