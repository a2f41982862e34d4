// The sound engine's speed:
// - each of the 28 PCM converters on one second of 22,050 Hz source, as its
//   speed relative to memcpy of the bytes it writes (memcpy time / converter
//   time; the goal is 0.3 or more);
// - the 50 ms tick refilling 48 playing streaming sounds under Wine's
//   DirectSound, as the time spent in the ticks over the wall time (the goal
//   is 2% of one core or less). The benchmark holds the busy flag so the
//   library's own timer skips, and runs the ticks itself every 50 ms.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_timing.h"
#include "sound/ds_sound.h"
#include "sound/pcm_convert.h"

namespace {

// Frame bytes of a converter's source and output, from its routine's name
// ("m8>s16 rate", "s16 rate").
struct Layout {
  int sourceFrame, outputFrame;
};
Layout LayoutOf(const char* name) {
  auto frame = [](const char* p) { return (p[0] == 's' ? 2 : 1) * (p[1] == '8' ? 1 : 2); };
  const char* arrow = std::strchr(name, '>');
  int source = frame(name);
  return {source, arrow ? frame(arrow + 1) : source};
}

void BenchConverters() {
  const int frames = 22050;
  std::vector<uint8_t> source(frames * 4);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 37 + (i >> 7));
  std::vector<uint8_t> out(frames * 4 * 2), copy(frames * 4 * 2);
  int n = 0;
  const velm::PcmConverter* all = velm::PcmConverters(&n);
  std::printf("PCM converters, 1 s of 22,050 Hz source (rate steps: doubled)\n");
  std::printf("%-14s %10s %10s %8s\n", "converter", "conv us", "memcpy us", "ratio");
  double worst = 1e30;
  for (int i = 0; i < n; ++i) {
    const velm::PcmConverter& c = all[i];
    Layout l = LayoutOf(c.name);
    const int written = c.step ? velm::SteppedFrames(frames, 1, 2) * l.outputFrame : frames * l.outputFrame;
    double tc = velmbench::SecondsPerCall([&] {
      if (c.step)
        c.step(source.data(), out.data(), frames, 1, 2);
      else
        c.copy(source.data(), out.data(), frames);
    });
    double tm = velmbench::SecondsPerCall([&] { std::memcpy(copy.data(), source.data() + 1, size_t(written)); });
    double ratio = tm / tc;
    if (ratio < worst) worst = ratio;
    std::printf("%-14s %10.1f %10.1f %8.2f\n", c.name, tc * 1e6, tm * 1e6, ratio);
  }
  std::printf("slowest converter: %.2f x memcpy (goal 0.30 or more)\n\n", worst);
}

// A stream over an owned copy of a WAV file of `seconds` of 16-bit stereo.
CInputFile* WavStream(int rate, int seconds) {
  const int bytes = rate * 4 * seconds;
  auto* stream = new CInputMemFile;
  stream->Create(44 + bytes);
  uint8_t* p = stream->GetBuffer();
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = DWORD(rate);
  f.wBitsPerSample = 16;
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = DWORD(rate) * 4;
  auto put32 = [&](int at, uint32_t v) { std::memcpy(p + at, &v, 4); };
  std::memcpy(p, "RIFF", 4);
  put32(4, uint32_t(36 + bytes));
  std::memcpy(p + 8, "WAVEfmt ", 8);
  put32(16, 16);
  std::memcpy(p + 20, &f, 16);
  std::memcpy(p + 36, "data", 4);
  put32(40, uint32_t(bytes));
  for (int i = 0; i < bytes; ++i) p[44 + i] = uint8_t(i * 7);
  return stream;
}

// The raw PCM after a 44-byte WAV header, as a sound filter would decode it.
class RawWav : public CSoundFilter {
 public:
  void DeleteThis(int flags) override {
    this->~RawWav();
    if (flags & 1) ::operator delete(this);
  }
  void Delete() override { DeleteThis(1); }
  int Open(CInputFile* s) override {
    stream_ = s;
    s->Seek(20, SEEK_FROM_START);
    s->ReadExact(&sourceFormat, 16);
    sourceFormat.cbSize = 0;
    outputFormat = sourceFormat;
    size_ = s->GetSize() - 44;
    return Seek(0);
  }
  void Close() override {}
  int GetSize() override { return size_; }
  int ReservedOp() override { return 0; }
  int Seek(int position) override { return stream_->Seek(44 + position, SEEK_FROM_START) < 0; }
  int ReadRaw(void* buffer, int size, int* count) override { return stream_->Read(buffer, size, count); }

 private:
  CInputFile* stream_ = nullptr;
  int size_ = 0;
};

CSoundFilter* OpenRaw(CSoundFilterMgr*, CInputFile* stream) {
  auto* filter = new RawWav;
  filter->Open(stream);
  return filter;
}

void BenchTick() {
  velm::SetSoundOpener(&OpenRaw);
  velm::InstallDirectSoundApi();
  CSoundAPI* api;
  {
    velm::SoundLockGuard lock;
    velm::AddSoundFilterLoad(nullptr);  // as the first sound-filter load does
    api = velm::SoundApi();
  }
  CSoundManager* manager = CreateSoundManager(nullptr);
  if (!manager->Open(nullptr)) {
    std::printf("tick: no DirectSound device\n");
    return;
  }
  int playing = 0;
  for (int i = 0; i < 48; ++i) {
    CSound* sound = manager->LoadSound(WavStream(22050, 6), 1, 1);
    if (sound) {
      sound->SetLoop(1, 0);
      playing += sound->Play();
    }
  }
  api->LockUpdate();  // the library's timer now skips its ticks
  const double seconds = 3.0;
  double inTicks = 0;
  int ticks = 0;
  const double start = velmbench::Now();
  while (velmbench::Now() - start < seconds) {
    const double t0 = velmbench::Now();
    {
      velm::SoundLockGuard lock;
      api->Update();
    }
    inTicks += velmbench::Now() - t0;
    ++ticks;
    Sleep(50);
  }
  const double wall = velmbench::Now() - start;
  api->UnlockUpdate();
  std::printf("50 ms tick, %d playing streaming sounds (22,050 Hz 16-bit stereo), %d ticks\n", playing, ticks);
  std::printf("time in the ticks: %.3f ms per tick, %.2f%% of one core (goal 2%% or less)\n",
              inTicks / ticks * 1e3, inTicks / wall * 100.0);
  manager->Release();
  velm::SoundLockGuard lock;
  velm::RemoveSoundFilterLoad();
}

}  // namespace

int main() {
  BenchConverters();
  BenchTick();
  return 0;
}
