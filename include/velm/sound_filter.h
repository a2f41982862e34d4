// Sound-filter objects: a "*.sft" plug-in's "CreateFilter" returns an object
// derived from CSoundFilter, which decodes one sound stream into PCM.
//
// The order of the virtual operations is a binary interface shared with the
// plug-ins; slot 0 is DeleteThis(flags) instead of a C++ virtual destructor.
// This declares the interface the filter managers use (open a stream, set the
// output format, delete); the format conversion behind SetOutputFormat and Read
// belongs to the sound engine.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <cstdint>

#include "velm/platform.h"

class CInputFile;

class VELMKIT_API CSoundFilter {
 public:
  CSoundFilter();
  ~CSoundFilter();

  /* 0 */ virtual void DeleteThis(int flags);
  /* 1 */ virtual void Delete() = 0;
  // 0 on success; the source format is then set.
  /* 2 */ virtual int Open(CInputFile* stream) = 0;
  /* 3 */ virtual void Close() = 0;
  /* 4 */ virtual int GetSize() = 0;
  /* 5 */ virtual int ReservedOp() = 0;
  /* 6 */ virtual int Seek(int position) = 0;
  /* 7 */ virtual int ReadRaw(void* buffer, int size, int* count) = 0;
  /* 8 */ virtual int SetOutputFormat(const WAVEFORMATEX* format);

  WAVEFORMATEX outputFormat;
  WAVEFORMATEX sourceFormat;
  int32_t conversion;
  float byteRatio;
  uint8_t* conversionBuffer;
  void* converter;
  int32_t downFactor;
  int32_t upFactor;
};
