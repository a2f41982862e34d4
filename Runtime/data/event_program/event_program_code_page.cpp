// Widening an event program with the system's code pages.
#include <windows.h>

#include "data/event_program/event_program.h"
#include "data/event_program/event_program_widen.h"
#include "ground/records/current_app.h"
#include "velm/memory.h"

namespace velm {

int WidenWithSystem(unsigned codePage, const char* text, int bytes, uint16_t* out, int units) {
  // The system's ANSI code page by its number, for the flags below. (Which
  // code page an application's texts take is AppCodePage's choice.)
  if (codePage == CP_ACP) codePage = GetACP();
  // UTF-8 and the other code pages above 50000 refuse MB_PRECOMPOSED.
  const DWORD flags = codePage == CP_UTF8 || codePage == CP_UTF7 || codePage >= 50000 ? 0 : MB_PRECOMPOSED;
  return MultiByteToWideChar(codePage, flags, text, bytes, reinterpret_cast<wchar_t*>(out), units);
}

int WidenProgram(const uint8_t* program, size_t size, unsigned codePage, uint8_t** widened, size_t* widenedSize) {
  return WidenProgramWith(program, size, codePage, WidenWithSystem, widened, widenedSize);
}

int WidenEventProgram(int size) {
  FrameData* frame = CurrentFrame();
  if (!frame || !frame->eventProgram || size < 0 || static_cast<uint32_t>(size) > frame->eventProgramSize) return 0;
  uint8_t* widened = nullptr;
  size_t widenedSize = 0;
  if (WidenProgram(frame->eventProgram, static_cast<size_t>(size), AppCodePage(CurrentApp()), &widened,
                   &widenedSize) != FILE_OK)
    return 0;
  MemFreeT(&frame->eventProgram);
  frame->eventProgram = widened;
  frame->eventProgramSize = static_cast<uint32_t>(widenedSize);
  return static_cast<int>(widenedSize);
}

}  // namespace velm
