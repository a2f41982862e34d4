// Position files: the running frame's state saved to a file and loaded back
// into the same frame, the files chosen by name or with the file dialogs, and
// the typed values' record on a file handle.
#pragma once

#include <windows.h>

#include <cstdint>

#include "application/position/position_stream.h"
#include "velm/run_value.h"

namespace velm {

// The typed value's record at the file's position (position_stream.h).
bool WriteRunValue(HANDLE file, const RunValue& value);
bool ReadRunValue(HANDLE file, RunValue* value);

// A writer and a reader over a file handle. The reader reads ahead: before
// others read the file, SyncFile puts the file's position right after what
// was consumed.
class PositionFileWriter : public PositionWriter {
 public:
  explicit PositionFileWriter(HANDLE file);
};
class PositionFileReader : public PositionReader {
 public:
  explicit PositionFileReader(HANDLE file);
  bool SyncFile();
  // After others read the file: continue from its position.
  void ResumeFile();

 private:
  HANDLE file_;
};

// Joins the position files to the runtime hooks (the frame loop's requests,
// the frame start's pending load).
void InstallPositionFiles();

}  // namespace velm
