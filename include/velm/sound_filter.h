// Sound-filter objects: a "*.sft" plug-in's "CreateFilter" returns an object
// derived from CSoundFilter, which decodes one sound stream into PCM; the base
// converts it to the output format its caller asks for.
//
// The order of the virtual operations is a binary interface shared with the
// plug-ins; slot 0 is DeleteThis(flags) instead of a C++ virtual destructor.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <cstdint>

#include "velm/platform.h"

class CInputFile;

// Decodes one sound into PCM (8-bit unsigned or 16-bit signed, 1 or 2
// channels). The plug-in supplies the raw operations; the base converts to the
// output format the caller asks for.
class VELMKIT_API CSoundFilter {
 public:
  CSoundFilter();
  CSoundFilter(const CSoundFilter& other);
  ~CSoundFilter();
  CSoundFilter& operator=(const CSoundFilter& other);

  virtual void DeleteThis(int flags);
  // Destroys the object (the plug-in's own allocation).
  virtual void Delete() = 0;
  // 0 on success; the source format is then set.
  virtual int Open(CInputFile* stream) = 0;
  virtual void Close() = 0;
  // Decoded length in bytes of the source format.
  virtual int GetSize() = 0;
  // Never called by the library.
  virtual int ReservedOp() = 0;
  virtual int Seek(int position) = 0;
  // Reads decoded data in the source format; 0 on success.
  virtual int ReadRaw(void* buffer, int size, int* count) = 0;
  // The format Read delivers; conversion is chosen from the source format.
  virtual int SetOutputFormat(const WAVEFORMATEX* format);

  WAVEFORMATEX* GetFormat();
  WAVEFORMATEX* GetSourceFormat();
  // Reads `size` bytes of the output format; *count (when given) receives the
  // bytes written to `buffer`. Returns ReadRaw's result.
  int Read(void* buffer, int size, int* count);

  WAVEFORMATEX outputFormat;
  WAVEFORMATEX sourceFormat;
  int32_t conversion;          // conversion on
  float byteRatio;             // output bytes per source byte
  uint8_t* conversionBuffer;   // 1.2 seconds of source data (owned)
  void* converter;             // the converter routine's record
  int32_t downFactor;          // source frames stepped over per output group
  int32_t upFactor;            // copies written per source frame
};
VELM_LAYOUT_SIZE(CSoundFilter, 64);
