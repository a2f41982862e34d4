// The base of sound-filter objects: output format and PCM conversion.
#include <cstring>

#include "sound/pcm_convert.h"
#include "sound/sound_engine.h"
#include "velm/memory.h"
#include "velm/sound.h"

namespace {

// PCM layouts the converters handle.
bool Convertible(const WAVEFORMATEX& f) {
  return (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && (f.nChannels == 1 || f.nChannels == 2) &&
         f.nSamplesPerSec > 0;
}

int FrameBytes(const WAVEFORMATEX& f) { return f.wBitsPerSample / 8 * f.nChannels; }

}  // namespace

CSoundFilter::CSoundFilter()
    : outputFormat(), sourceFormat(), conversion(0), byteRatio(1.0f), conversionBuffer(nullptr),
      converter(nullptr), downFactor(1), upFactor(1) {}

CSoundFilter::CSoundFilter(const CSoundFilter& other) : conversionBuffer(nullptr) { *this = other; }

CSoundFilter::~CSoundFilter() { velm::MemFreeT(&conversionBuffer); }

// The copy gets a conversion buffer of its own, so both objects can be
// destroyed independently.
CSoundFilter& CSoundFilter::operator=(const CSoundFilter& other) {
  if (this == &other) return *this;
  velm::MemFreeT(&conversionBuffer);
  outputFormat = other.outputFormat;
  sourceFormat = other.sourceFormat;
  conversion = other.conversion;
  byteRatio = other.byteRatio;
  converter = other.converter;
  downFactor = other.downFactor;
  upFactor = other.upFactor;
  if (other.conversionBuffer) {
    size_t size = MemSize(other.conversionBuffer);
    if (velm::MemAllocT(size, &conversionBuffer)) std::memcpy(conversionBuffer, other.conversionBuffer, size);
  }
  return *this;
}

void CSoundFilter::DeleteThis(int flags) {
  this->~CSoundFilter();
  if (flags & 1) ::operator delete(this);
}

WAVEFORMATEX* CSoundFilter::GetFormat() { return &outputFormat; }
WAVEFORMATEX* CSoundFilter::GetSourceFormat() { return &sourceFormat; }

int CSoundFilter::SetOutputFormat(const WAVEFORMATEX* format) {
  if (!format) return 0;
  velm::MemFreeT(&conversionBuffer);
  std::memcpy(&outputFormat, format, sizeof(WAVEFORMATEX));
  if (outputFormat.nChannels == sourceFormat.nChannels &&
      outputFormat.nSamplesPerSec == sourceFormat.nSamplesPerSec &&
      outputFormat.wBitsPerSample == sourceFormat.wBitsPerSample) {
    conversion = 0;
    byteRatio = 1.0f;
    converter = nullptr;
    downFactor = upFactor = 1;
    return 0;
  }
  // A layout the converters do not handle leaves conversion on without a
  // converter: every Read then fails.
  conversion = 1;
  converter = nullptr;
  downFactor = upFactor = 1;
  if (!Convertible(sourceFormat) || !Convertible(outputFormat)) return 0;
  converter = const_cast<velm::PcmConverter*>(velm::ChooseSoundConverter(&sourceFormat, &outputFormat));
  if (outputFormat.nSamplesPerSec > sourceFormat.nSamplesPerSec)
    upFactor = int(outputFormat.nSamplesPerSec / sourceFormat.nSamplesPerSec);
  else if (outputFormat.nSamplesPerSec < sourceFormat.nSamplesPerSec)
    downFactor = int(sourceFormat.nSamplesPerSec / outputFormat.nSamplesPerSec);
  unsigned sourceBlock = velm::SoundBlockBytes(sourceFormat);
  unsigned outputBlock = velm::SoundBlockBytes(outputFormat);
  byteRatio = sourceBlock ? float(outputBlock) / float(sourceBlock) : 1.0f;
  if (sourceBlock >= unsigned(FrameBytes(sourceFormat) * downFactor))
    velm::MemAllocT(sourceBlock, &conversionBuffer);
  return 0;
}

// While conversion, the source is read in pieces of at most the conversion
// buffer's 1.2 seconds, each a whole number of rate-step groups (down source
// frames give up output frames), and only the frames the plug-in delivered are
// converted, never more than fit in what remains of the caller's buffer.
int CSoundFilter::Read(void* buffer, int size, int* count) {
  if (!conversion) return ReadRaw(buffer, size, count);
  if (count) *count = 0;
  const auto* routine = static_cast<const velm::PcmConverter*>(converter);
  if (!conversionBuffer || !routine || size < 0 || (size && !buffer)) return ERR_READ;
  const int sourceFrame = FrameBytes(sourceFormat);
  const int outputFrame = FrameBytes(outputFormat);
  const int capacityGroups = int(MemSize(conversionBuffer) / unsigned(sourceFrame)) / downFactor;
  auto* out = static_cast<uint8_t*>(buffer);
  int written = 0;
  int result = 0;
  for (;;) {
    int groups = (size - written) / outputFrame / upFactor;
    if (groups > capacityGroups) groups = capacityGroups;
    if (groups <= 0) break;
    const int wanted = groups * downFactor * sourceFrame;
    int got = 0;
    result = ReadRaw(conversionBuffer, wanted, &got);
    if (result != 0) break;
    if (got < 0) got = 0;
    if (got > wanted) got = wanted;
    const int frames = got / sourceFrame;
    if (frames == 0) break;
    if (routine->step)
      routine->step(conversionBuffer, out + written, frames, downFactor, upFactor);
    else
      routine->copy(conversionBuffer, out + written, frames);
    written += velm::SteppedFrames(frames, downFactor, upFactor) * outputFrame;
    if (got < wanted) break;
  }
  if (count) *count = written;
  return result;
}
