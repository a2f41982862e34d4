#include "application/position/position_file.h"

#include "application/records/position_hooks.h"
#include "velm/stream.h"

namespace velm {

PositionKindHooks PositionKinds = {};

namespace {

bool WriteToFile(void* context, const uint8_t* data, uint32_t n) {
  return WriteFileHandle(static_cast<HANDLE>(context), data, static_cast<int>(n)) == FILE_OK;
}

int32_t ReadFromFile(void* context, uint8_t* data, uint32_t n) {
  return ReadFileHandle(static_cast<HANDLE>(context), data, static_cast<int>(n));
}

}  // namespace

PositionFileWriter::PositionFileWriter(HANDLE file) : PositionWriter(WriteToFile, file) {}

PositionFileReader::PositionFileReader(HANDLE file) : PositionReader(ReadFromFile, file), file_(file) {}

bool PositionFileReader::SyncFile() {
  const uint32_t ahead = ReadAhead();
  DropReadAhead();
  return !ahead || SeekFileHandleRelative(file_, -static_cast<int>(ahead)) >= 0;
}

void PositionFileReader::ResumeFile() { DropReadAhead(); }

bool WriteRunValue(HANDLE file, const RunValue& value) {
  PositionFileWriter out(file);
  return WriteRunValue(out, value) && out.Flush();
}

bool ReadRunValue(HANDLE file, RunValue* value) {
  // Exact reads: nothing of what follows the record is read ahead.
  uint8_t type[2], tail[8];
  if (!ReadPositionBytes(file, type, 2)) return false;
  const uint16_t code = static_cast<uint16_t>(type[0] | type[1] << 8);
  const int32_t size = RunValueTailSize(code);
  if (size < 0 || !ReadPositionBytes(file, tail, static_cast<uint32_t>(size))) return false;
  *value = DecodeRunValue(code, tail);
  return true;
}

void InstallPositionFiles() {}

}  // namespace velm
