// What the readers of the application data ask of the player around them:
// text conversion, the display's palette, and the chunks whose handling
// belongs to other areas (plug-ins, embedded files, locale, icon, a frame's
// event program). The defaults do nothing, so a reader runs alone (tests,
// fuzzing).
#pragma once

#include <cstdint>

#include "data/reader/byte_source.h"
#include "data/reader/chunk_reader.h"
#include "ground/records/stored_app.h"
#include "ground/records/stored_frame.h"
#include "ground/records/wide_text.h"

namespace velm {

class ReaderHost {
 public:
  // An ANSI text of the data (NUL-ended) as a new UTF-16 player block, or
  // null when memory runs out. The default widens each byte.
  virtual WideChar* AnsiToWide(const char* text);
  // The code page the data names (chunk 0x2246; 0 when it names none), told
  // once before any text is read, wherever the chunk stands: every 8-bit text
  // of the application is widened with it.
  virtual void CodePageNamed(uint32_t codePage) {}
  // Fills 256 entries {red, green, blue, flags} with the palette of display
  // mode 3; false when there is none.
  virtual bool ModePalette(uint8_t* entries) { return false; }

  // Chunks handled elsewhere; each returns 0 or the code that ends the reading.
  // Chunks 0x2228 and 0x2234: the records for the object plug-ins' count,
  // each listed plug-in by slot, name and subtitle (null when the entry has
  // none), and the unloading of all of them after a failure.
  virtual int PrepareExtensions(uint32_t count) { return 0; }
  virtual int LoadExtension(uint32_t slot, const WideChar* name, const WideChar* subtitle) { return 0; }
  virtual void UnloadExtensions() {}
  // Chunk 0x2238: one embedded file as read (a zeroed player block, owned
  // from now on), in data order: 0 or 8. The default frees it.
  virtual int AddEmbeddedFile(EmbeddedFile* file);
  // Chunk 0x223E: the records for n movement plug-ins (0 or 8), each plug-in
  // by name, and the unloading of all of them after a failure.
  virtual int PrepareMovementPlugins(uint32_t count) { return 0; }
  virtual int LoadMovementPlugin(uint32_t index, const WideChar* name) { return 0; }
  virtual void UnloadMovementPlugins() {}
  // After the header chunk was read (the shell's close-box option, the theme).
  virtual void HeaderRead() {}
  // Chunk 0x2227: whether the player has its extraction folder; the path
  // (a player block, owned from now on) when it has none.
  virtual bool HasExtractionFolder() { return true; }
  virtual void SetExtractionFolder(WideChar* path);
  virtual void IconRead() {}
  virtual void LocaleRead(uint32_t localeId) {}

  // Frames: the monitor's size (fitted frames), the header's rules that need
  // the application object (view size, unshared globals), and the event
  // program block (0 or the reader's code).
  virtual void MonitorSize(int32_t* width, int32_t* height) {
    *width = 640;
    *height = 480;
  }
  virtual void FrameHeaderRead(StoredFrame* frame) {}
  virtual int FrameEvents(StoredFrame* frame, const uint8_t* block, uint32_t size) { return 0; }

 protected:
  ~ReaderHost() = default;
};

}  // namespace velm
