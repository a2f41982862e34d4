// A picture filter plug-in for the tests: reads and writes uncompressed BMP
// files (4, 8, 24 and 32 bits, bottom-up). One source, built as several
// plug-ins that differ by compile definitions:
//   TF_ID          the filter ID as a four-character string
//   TF_PRIORITY    exports "GetPriority" with this value when defined
//   TF_ANSI        ANSI name and extension list instead of wide ones
//   TF_BOTH_NAMES  both name entries
//   TF_MANY_EXTS   eight one-letter extensions
//   TF_ALPHA       32-bit pictures have alpha, in their fourth bytes
//   TF_SAVE_DEPTHS what GetSaveDepths answers (default: all five)
//   TF_MODE        0 normal; 1 no "CreateFilter"; 2 "CreateFilter" gives
//                  null; 3 Open fails with 6; 4 animations: the BMP's rows
//                  hold the frames one above the other, their count in the
//                  file header's reserved word, and animations are written as
//                  a log of the frames (see WriteFrame)
// "CanReadFile" reads 16 bytes and leaves the stream where they end, so the
// manager has to put it back.
#include <windows.h>

#include <cstring>
#include <new>

#include "velm/filter.h"
#include "velm/stream.h"

#ifndef TF_ID
#define TF_ID "BMP "
#endif
#ifndef TF_MODE
#define TF_MODE 0
#endif
#ifndef TF_SAVE_DEPTHS
#define TF_SAVE_DEPTHS kSaveDepthAll
#endif

#define TF_EXPORT extern "C" __declspec(dllexport)

namespace {

constexpr uint32_t FourCC(const char (&id)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(id[0])) | static_cast<uint32_t>(static_cast<uint8_t>(id[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(id[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(id[3])) << 24;
}

inline uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Bytes of a stored BMP row.
inline int StoredRow(int width, int bits) { return ((width * bits + 31) / 32) * 4; }

class BmpFilter : public CFilterImpl {
 public:
  void Release() override {
    this->~BmpFilter();
    ::operator delete(this);
  }
  uint32_t GetID() override { return FourCC(TF_ID); }
  int ReservedOpB() override { return 0; }
  int GetSaveDepths() override { return TF_SAVE_DEPTHS; }
  int CanRead(CInputFile* stream) override {
    uint8_t magic[2] = {0, 0};
    const int at = stream->GetPosition();
    const int ok = stream->ReadExact(magic, 2) == FILE_OK && magic[0] == 'B' && magic[1] == 'M';
    stream->Seek(at, SEEK_FROM_START);
    return ok;
  }
  int IsImageFormat() override { return TF_MODE == 4 ? 0 : 1; }
  int CanSaveImage() override { return 1; }
  int IsAnimationFormat() override { return TF_MODE == 4 ? 1 : 0; }
  int CanSaveAnimation() override { return TF_MODE == 4 ? 1 : 0; }
  int IsAnimated() override { return TF_MODE == 4 && frameCount > 1; }
  void Rewind() override { currentFrame = -1; }

  // Animations out: "A" with width, height and depth, then per frame "F", 1 and
  // the previous frame's rows when there is one (else 0), the frame's rows and
  // the delay.
  int BeginAnimation(COutputFile* stream, int w, int h, int bits, int, int, int, int, int, int) override {
    width = w;
    height = h;
    depth = bits;
    currentFrame = -1;
    const int32_t head[3] = {w, h, bits};
    return stream->Write("A", 1) || stream->Write(head, sizeof head) ? 3 : 0;
  }
  int WriteFrame(COutputFile* stream, const uint8_t* previous, const uint8_t* frame, int w, int h, int rowPitch,
                 int bits, const LOGPALETTE*, int, int, int, int delay, int) override {
    const int row = w * ((bits + 1) / 8);
    const uint8_t flag = previous ? 1 : 0;
    int error = stream->Write("F", 1) || stream->Write(&flag, 1);
    for (int pass = previous ? 0 : 1; pass < 2 && !error; ++pass) {
      const uint8_t* rows = pass == 0 ? previous : frame;
      for (int y = 0; y < h && !error; ++y) error = stream->Write(rows + static_cast<ptrdiff_t>(rowPitch) * y, row);
    }
    if (!error) error = stream->Write(&delay, 4);
    if (error) return 3;
    ++currentFrame;
    return 0;
  }

  int Open(CInputFile* stream) override {
    if (TF_MODE == 3) return 6;
    uint8_t header[54];
    start_ = stream->GetPosition();
    if (stream->ReadExact(header, sizeof header) != FILE_OK || header[0] != 'B' || header[1] != 'M') return 4;
    const int32_t w = static_cast<int32_t>(Le32(header + 18));
    const int32_t h = static_cast<int32_t>(Le32(header + 22));
    const int bits = Le16(header + 28);
    if (Le32(header + 30) != 0 || h < 0 || w < 0 || w > 65536 || h > 65536) return 4;
    if (bits != 4 && bits != 8 && bits != 24 && bits != 32) return 4;
    width = w;
    height = h;
    depth = bits;
#ifdef TF_ALPHA
    alpha = bits == 32 ? 1 : 0;
#endif
    if (TF_MODE == 4) {
      const int frames = static_cast<int>(Le16(header + 6));
      if (frames < 1 || h % frames) return 4;
      frameCount = frames;
      height = h / frames;
      currentFrame = -1;
    }
    ComputePitch();
    pitch = rowBytes;
    offBits_ = static_cast<int>(Le32(header + 10));
    if (bits <= 8) {
      const int colours = Le32(header + 46) ? static_cast<int>(Le32(header + 46)) : 1 << bits;
      if (colours > 256 || !AllocPalette(colours)) return 4;
      for (int i = 0; i < colours; ++i) {
        uint8_t quad[4];
        if (stream->ReadExact(quad, 4) != FILE_OK) return 4;
        palette->palPalEntry[i].peBlue = quad[0];
        palette->palPalEntry[i].peGreen = quad[1];
        palette->palPalEntry[i].peRed = quad[2];
      }
    }
    return 0;
  }

  int ReadPixels(CInputFile* stream, uint8_t* destination, int destinationPitch, uint8_t* alphaPlane,
                 int alphaPitch) override {
    const int stored = StoredRow(width, depth);
    uint8_t* row = new (std::nothrow) uint8_t[stored];
    if (!row) return 1;
    int error = 0;
    // Frame k is the k-th block of rows from the top of the stored picture.
    int frame = 0;
    if (TF_MODE == 4) {
      frame = currentFrame + 1;
      if (frame >= frameCount) {
        delete[] row;
        return 4;
      }
    }
    const int below = TF_MODE == 4 ? (frameCount - 1 - frame) * height : 0;
    for (int y = height - 1; y >= 0 && !error; --y) {
      const int at = start_ + offBits_ + (below + height - 1 - y) * stored;
      if (stream->Seek(at, SEEK_FROM_START) != at || stream->ReadExact(row, stored) != FILE_OK) {
        error = 4;
        break;
      }
      uint8_t* out = destination + static_cast<ptrdiff_t>(destinationPitch) * y;
      if (alpha && alphaPlane) {
        for (int x = 0; x < width; ++x) alphaPlane[static_cast<ptrdiff_t>(alphaPitch) * y + x] = row[x * 4 + 3];
      }
      if (conversionNeeded || indexMap) {
        ConvertRow(out, row, width);
      } else {
        std::memcpy(out, row, static_cast<size_t>(rowBytes));
      }
    }
    delete[] row;
    if (!error && TF_MODE == 4) currentFrame = frame;
    return error;
  }

  int SaveImage(COutputFile* stream, const uint8_t* pixels, int w, int h, int bits, int rowPitch,
                const LOGPALETTE* pal, const void*, int) override {
    if (bits != 8 && bits != 24 && bits != 32) return 10;
    const int stored = StoredRow(w, bits);
    const int colours = bits == 8 ? 256 : 0;
    const uint32_t offBits = 54 + colours * 4;
    uint8_t header[54] = {'B', 'M'};
    auto put32 = [&header](int at, uint32_t v) { std::memcpy(header + at, &v, 4); };
    put32(2, offBits + static_cast<uint32_t>(stored * h));
    put32(10, offBits);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    header[26] = 1;
    header[28] = static_cast<uint8_t>(bits);
    put32(46, static_cast<uint32_t>(colours));
    int error = stream->Write(header, sizeof header);
    for (int i = 0; i < colours && !error; ++i) {
      PALETTEENTRY e = {};
      if (pal && i < pal->palNumEntries) e = pal->palPalEntry[i];
      const uint8_t quad[4] = {e.peBlue, e.peGreen, e.peRed, 0};
      error = stream->Write(quad, 4);
    }
    uint8_t* row = new (std::nothrow) uint8_t[stored]();
    if (!row) return 1;
    for (int y = h - 1; y >= 0 && !error; --y) {
      std::memcpy(row, pixels + static_cast<ptrdiff_t>(rowPitch) * y, static_cast<size_t>(w * (bits / 8)));
      error = stream->Write(row, stored);
    }
    delete[] row;
    return error ? 3 : 0;
  }

 private:
  int start_ = 0;
  int offBits_ = 0;
};

}  // namespace

#if TF_MODE != 1
TF_EXPORT void* VELM_STDCALL CreateFilter(intptr_t) {
  if (TF_MODE == 2) return nullptr;
  return new (std::nothrow) BmpFilter();
}
#endif

TF_EXPORT uint32_t VELM_STDCALL GetFilterID() { return FourCC(TF_ID); }

TF_EXPORT int VELM_STDCALL CanReadFile(CInputFile* stream) {
  uint8_t head[16];
  return stream->ReadExact(head, 16) == FILE_OK && head[0] == 'B' && head[1] == 'M';
}

#ifdef TF_PRIORITY
TF_EXPORT uint32_t VELM_STDCALL GetPriority() { return TF_PRIORITY; }
#endif

#if defined(TF_ANSI) || defined(TF_BOTH_NAMES)
TF_EXPORT const char* VELM_STDCALL GetFilterName() { return "Test " TF_ID " (ANSI)"; }
#endif
#if !defined(TF_ANSI) || defined(TF_BOTH_NAMES)
#define TF_WIDEN2(x) L##x
#define TF_WIDEN(x) TF_WIDEN2(x)
TF_EXPORT const wchar_t* VELM_STDCALL GetFilterNameW() { return L"Test " TF_WIDEN(TF_ID); }
#endif

#if defined(TF_MANY_EXTS) && defined(TF_ANSI)
static const char* const kExts[] = {"a", "b", "c", "d", "e", "f", "g", "h", nullptr};
TF_EXPORT const char* const* VELM_STDCALL GetFilterExts() { return kExts; }
#elif defined(TF_MANY_EXTS)
static const wchar_t* const kExts[] = {L"a", L"b", L"c", L"d", L"e", L"f", L"g", L"h", nullptr};
TF_EXPORT const wchar_t* const* VELM_STDCALL GetFilterExtsW() { return kExts; }
#elif defined(TF_ANSI)
static const char* const kExts[] = {"bmp", "dib", nullptr};
TF_EXPORT const char* const* VELM_STDCALL GetFilterExts() { return kExts; }
static const char* const kDeps[] = {"zlib1.dll", nullptr};
TF_EXPORT const char* const* VELM_STDCALL GetDependencies() { return kDeps; }
#else
static const wchar_t* const kExts[] = {L"bmp", L"dib", nullptr};
TF_EXPORT const wchar_t* const* VELM_STDCALL GetFilterExtsW() { return kExts; }
#endif
