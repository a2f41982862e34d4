// Sound filters for the tests: a PCM filter over a memory block, and a WAV
// filter that reads a RIFF "WAVE" file (one "fmt " and one "data" chunk) from
// a stream, as a sound-filter plug-in would.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "velm/sound.h"

namespace soundtest {

inline WAVEFORMATEX Pcm(int channels, int bits, int rate) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = WORD(channels);
  f.nSamplesPerSec = DWORD(rate);
  f.wBitsPerSample = WORD(bits);
  f.nBlockAlign = WORD(channels * bits / 8);
  f.nAvgBytesPerSec = DWORD(rate) * f.nBlockAlign;
  return f;
}

// Decoded data held in memory; ReadRaw counts its calls and what it was asked.
class MemoryFilter : public CSoundFilter {
 public:
  MemoryFilter(const WAVEFORMATEX& format, std::vector<uint8_t> data) : data_(std::move(data)) {
    sourceFormat = format;
    outputFormat = format;
  }
  void DeleteThis(int flags) override {
    this->~MemoryFilter();
    if (flags & 1) ::operator delete(this);
  }
  void Delete() override { DeleteThis(1); }
  int Open(CInputFile*) override { return 0; }
  void Close() override {}
  int GetSize() override { return int(data_.size()); }
  int ReservedOp() override { return 0; }
  int Seek(int position) override {
    pos_ = position < 0 ? 0 : (size_t(position) > data_.size() ? data_.size() : size_t(position));
    return 0;
  }
  int ReadRaw(void* buffer, int size, int* count) override {
    ++reads;
    largestRead = size > largestRead ? size : largestRead;
    size_t n = data_.size() - pos_;
    if (size_t(size) < n) n = size_t(size);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    if (count) *count = int(n);
    return 0;
  }
  int reads = 0;
  int largestRead = 0;

 private:
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
};

// A RIFF WAVE reader over the sound's stream.
class WavFilter : public CSoundFilter {
 public:
  // Sample bytes handed out by every WAV filter since the count was last reset:
  // a sound looped n times reads its data n times.
  static inline int bytesRead = 0;

  void DeleteThis(int flags) override {
    this->~WavFilter();
    if (flags & 1) ::operator delete(this);
  }
  void Delete() override { DeleteThis(1); }
  int Open(CInputFile* stream) override {
    stream_ = stream;
    char riff[12];
    if (!stream || stream->Seek(0, SEEK_FROM_START) != 0 || stream->ReadExact(riff, 12) != 0 ||
        std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
      return 1;
    bool haveFormat = false;
    for (;;) {
      char id[4];
      uint32_t size;
      if (stream->ReadExact(id, 4) != 0 || stream->ReadDword(&size) != 0) return 1;
      int at = stream->GetPosition();
      if (std::memcmp(id, "fmt ", 4) == 0 && size >= 16) {
        WAVEFORMATEX f{};
        if (stream->ReadExact(&f, 16) != 0) return 1;
        sourceFormat = f;
        outputFormat = f;
        haveFormat = true;
      } else if (std::memcmp(id, "data", 4) == 0 && haveFormat) {
        dataStart_ = at;
        dataSize_ = int(size);
        if (dataSize_ > stream->GetSize() - at) dataSize_ = stream->GetSize() - at;
        return 0;
      }
      if (stream->Seek(at + int(size), SEEK_FROM_START) < 0) return 1;
    }
  }
  void Close() override { stream_ = nullptr; }
  int GetSize() override { return dataSize_; }
  int ReservedOp() override { return 0; }
  int Seek(int position) override {
    if (position < 0) position = 0;
    if (position > dataSize_) position = dataSize_;
    pos_ = position;
    return stream_->Seek(dataStart_ + pos_, SEEK_FROM_START) < 0;
  }
  int ReadRaw(void* buffer, int size, int* count) override {
    int n = dataSize_ - pos_;
    if (size < n) n = size;
    int got = 0;
    if (n > 0 && stream_->Seek(dataStart_ + pos_, SEEK_FROM_START) >= 0) stream_->Read(buffer, n, &got);
    pos_ += got;
    bytesRead += got;
    if (count) *count = got;
    return 0;
  }

 private:
  CInputFile* stream_ = nullptr;
  int dataStart_ = 0;
  int dataSize_ = 0;
  int pos_ = 0;
};

// The bytes of a WAV file holding `data` in `format`.
inline std::vector<uint8_t> WavFile(const WAVEFORMATEX& format, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(44 + data.size());
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); };
  std::memcpy(&out[0], "RIFF", 4);
  put32(4, uint32_t(36 + data.size()));
  std::memcpy(&out[8], "WAVEfmt ", 8);
  put32(16, 16);
  std::memcpy(&out[20], &format, 16);
  std::memcpy(&out[36], "data", 4);
  put32(40, uint32_t(data.size()));
  if (!data.empty()) std::memcpy(&out[44], data.data(), data.size());
  return out;
}

}  // namespace soundtest
