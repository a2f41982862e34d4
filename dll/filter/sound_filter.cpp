// The base of sound-filter objects as far as the filter managers use it: the
// formats and DeleteThis. SetOutputFormat records the output format; the PCM
// conversion behind it belongs to the sound engine.
#include "velm/sound_filter.h"

#include <cstring>
#include <new>

#include "velm/memory.h"

CSoundFilter::CSoundFilter()
    : outputFormat(),
      sourceFormat(),
      conversion(0),
      byteRatio(1.0f),
      conversionBuffer(nullptr),
      converter(nullptr),
      downFactor(1),
      upFactor(1) {}

CSoundFilter::~CSoundFilter() { velm::MemFreeT(&conversionBuffer); }

void CSoundFilter::DeleteThis(int flags) {
  this->~CSoundFilter();
  if (flags & kDeleteFree) ::operator delete(this);
}

int CSoundFilter::SetOutputFormat(const WAVEFORMATEX* format) {
  if (!format) return 0;
  velm::MemFreeT(&conversionBuffer);
  std::memcpy(&outputFormat, format, sizeof(WAVEFORMATEX));
  conversion = format->nChannels != sourceFormat.nChannels || format->nSamplesPerSec != sourceFormat.nSamplesPerSec ||
                       format->wBitsPerSample != sourceFormat.wBitsPerSample
                   ? 1
                   : 0;
  byteRatio = 1.0f;
  return 0;
}
