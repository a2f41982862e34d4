// A sound filter plug-in for the tests: accepts streams that begin with
// "RIFF" and opens them as 8-bit mono PCM at 11025 Hz. With TS_FAIL_OPEN its
// Open reads the stream's head and refuses it (and counts the objects it
// deletes), with TS_PRIORITY it comes first. With TS_OGG it accepts "OggS"
// streams instead, whose next u32 is the decoded size; the decoded byte n is
// n & 0xFF.
#include <windows.h>

#include <cstring>
#include <new>

#include "velm/filter.h"
#include "velm/sound_filter.h"
#include "velm/stream.h"

#define TS_EXPORT extern "C" __declspec(dllexport)

namespace {

int g_deleted = 0;

class RiffFilter : public CSoundFilter {
 public:
  void Delete() override {
    ++g_deleted;
    this->~RiffFilter();
    ::operator delete(this);
  }
  int Open(CInputFile* stream) override {
#ifdef TS_FAIL_OPEN
    // Reads the head as a real filter would, then refuses.
    char head[4];
    stream->ReadExact(head, 4);
    return 1;
#else
#ifdef TS_OGG
    char head[8];
    if (stream->ReadExact(head, 8) != FILE_OK) return 1;
    std::memcpy(&size_, head + 4, 4);
#else
    char head[4];
    if (stream->ReadExact(head, 4) != FILE_OK) return 1;
#endif
    sourceFormat.wFormatTag = WAVE_FORMAT_PCM;
    sourceFormat.nChannels = 1;
    sourceFormat.nSamplesPerSec = 11025;
    sourceFormat.wBitsPerSample = 8;
    sourceFormat.nBlockAlign = 1;
    sourceFormat.nAvgBytesPerSec = 11025;
    return 0;
#endif
  }
  void Close() override {}
  int GetSize() override { return size_; }
  int ReservedOp() override { return 0; }
  int Seek(int position) override {
    at_ = position;
    return 0;
  }
  int ReadRaw(void* buffer, int size, int* count) override {
    int n = 0;
    for (; n < size && at_ < size_; ++n, ++at_) static_cast<uint8_t*>(buffer)[n] = static_cast<uint8_t>(at_);
    if (count) *count = n;
    return 0;
  }

 private:
  int size_ = 0;
  int at_ = 0;
};

}  // namespace

TS_EXPORT void* VELM_STDCALL CreateFilter(intptr_t) { return new (std::nothrow) RiffFilter(); }
#ifdef TS_OGG
TS_EXPORT uint32_t VELM_STDCALL GetFilterID() { return 0x5367674Fu; }  // "OggS"
#else
TS_EXPORT uint32_t VELM_STDCALL GetFilterID() { return 0x46464952u; }  // "RIFF"
#endif
TS_EXPORT const wchar_t* VELM_STDCALL GetFilterNameW() { return L"Test RIFF"; }
TS_EXPORT int VELM_STDCALL CanReadFile(CInputFile* stream) {
  char head[4];
#ifdef TS_OGG
  return stream->ReadExact(head, 4) == FILE_OK && std::memcmp(head, "OggS", 4) == 0;
#else
  return stream->ReadExact(head, 4) == FILE_OK && head[0] == 'R' && head[1] == 'I' && head[2] == 'F' && head[3] == 'F';
#endif
}
// How many filter objects this plug-in has deleted.
TS_EXPORT int VELM_STDCALL DeletedFilters() { return g_deleted; }
#ifdef TS_PRIORITY
TS_EXPORT uint32_t VELM_STDCALL GetPriority() { return TS_PRIORITY; }
#endif
