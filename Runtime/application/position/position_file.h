// Position files: the running frame's state saved to a file and loaded back
// into the same frame, the files chosen by name or with the file dialogs, and
// the typed values' record on a file handle.
#pragma once

#include <windows.h>

#include <cstdint>

#include "application/position/position_stream.h"
#include "velm/run_value.h"

namespace velm {

struct PlayerApp;

// Saves the running frame's position into `file`, or with
// INVALID_HANDLE_VALUE into a file chosen first (a name left by the
// position actions, else the Save dialog); such a file is written beside
// its name and replaces it only once written whole. Nonzero when saved; a
// failed write shows its message.
int SaveAppPosition(HANDLE file);
// Loads a position from `file` (INVALID_HANDLE_VALUE: chosen first, a name
// left by the actions or kept by the application, else the Open dialog).
// With *frameWord not 0 only the header is read and the stored frame number
// goes into *frameWord: 0, or 1 when the header was refused. With 0 the
// position replaces the running frame's: 1 when loaded or refused before the
// frame was touched, 0 when no file was chosen or the load failed after the
// frame was emptied (the frame must then start afresh). Failures show their
// message.
int LoadAppPosition(HANDLE file, int32_t* frameWord);
// The same with whether a file was chosen at all.
int LoadPosition(HANDLE file, int32_t* frameWord, bool* chosen);
// The file to save into: a pending name of the run frame (taken), else the
// Save dialog (nothing on a full-screen Direct3D display); a name without
// extension gets ".vlp". The file is created as `temp`, a new file beside
// `name` (both MAX_PATH characters) that replaces it once written. 1 with
// the file created, 0 when none was chosen or it cannot be created.
int CreatePositionFile(HANDLE* file, wchar_t* name, wchar_t* temp);
// The file to load (when *file is INVALID_HANDLE_VALUE): the run frame's
// pending name, else the application's (both taken), else the Open dialog;
// `name` receives it (MAX_PATH characters). 0 when none was chosen; 1 with
// *file open, or INVALID_HANDLE_VALUE when it cannot be opened.
int OpenPositionFile(wchar_t* name, HANDLE* file, int32_t* frame);

// The frame loop's end requests 7 (load a position, into another frame when
// the file names one) and 9 (load into the running frame): what the pass
// returns.
int32_t RunPositionRequest(int32_t request);

// The typed value's record at the file's position (position_stream.h).
bool WriteRunValue(HANDLE file, const RunValue& value);
bool ReadRunValue(HANDLE file, RunValue* value);

// A writer and a reader over a file handle. The reader reads ahead: before
// others read the file, SyncFile puts the file's position right after what
// was consumed, and ResumeFile goes on from where they left it.
class PositionFileWriter : public PositionWriter {
 public:
  explicit PositionFileWriter(HANDLE file);
};
class PositionFileReader : public PositionReader {
 public:
  explicit PositionFileReader(HANDLE file);
  bool SyncFile();
  void ResumeFile();

 private:
  HANDLE file_;
};

// What the tests stand in for: the message box of a code's string and the
// file dialogs (the name buffer holds `capacity` characters; true when a
// name was chosen).
struct PositionHooksForTests {
  void (*ShowMessage)(PlayerApp* app, int stringId);
  bool (*FileDialog)(PlayerApp* app, bool save, wchar_t* name, uint32_t capacity);
  // Writes all n bytes to the file (a disk that fills up fails).
  bool (*WriteBytes)(HANDLE file, const uint8_t* data, uint32_t n);
};
extern PositionHooksForTests PositionSeams;

// Joins the position files to the runtime hooks (the frame loop's requests,
// the frame start's pending load).
void InstallPositionFiles();

}  // namespace velm
