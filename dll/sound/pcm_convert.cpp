// The 28 PCM converters and the choice among them.
#include "sound/pcm_convert.h"

#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "core/processor_features.h"

namespace velm {
namespace {

// A frame of Bits-bit samples with Channels channels: reading gives the
// samples in the source width, writing takes them in the destination width.
template <int Bits>
struct Sample;

template <>
struct Sample<8> {
  using T = uint8_t;
  // Stereo to mono averages unsigned 8-bit values.
  static T Average(T l, T r) { return static_cast<T>((unsigned(l) + unsigned(r)) >> 1); }
};
template <>
struct Sample<16> {
  using T = int16_t;
  // Stereo to mono averages signed 16-bit values.
  static T Average(T l, T r) { return static_cast<T>((int(l) + int(r)) >> 1); }
};

// Width changes: 16 to 8 keeps the high byte with its top bit flipped; 8 to 16
// centres the unsigned value and shifts it up.
template <int From, int To>
inline typename Sample<To>::T Widen(typename Sample<From>::T s);
template <>
inline uint8_t Widen<8, 8>(uint8_t s) { return s; }
template <>
inline int16_t Widen<16, 16>(int16_t s) { return s; }
template <>
inline uint8_t Widen<16, 8>(int16_t s) { return static_cast<uint8_t>((s >> 8) + 128); }
template <>
inline int16_t Widen<8, 16>(uint8_t s) { return static_cast<int16_t>((int(s) - 128) * 256); }

// One output frame from one source frame.
template <int SB, int SC, int DB, int DC>
struct Frame {
  using S = typename Sample<SB>::T;
  using D = typename Sample<DB>::T;
  static inline void Convert(const S* s, D* d) {
    if (SC == 2 && DC == 1) {
      d[0] = Widen<SB, DB>(Sample<SB>::Average(s[0], s[1]));
    } else if (SC == 1 && DC == 2) {
      D v = Widen<SB, DB>(s[0]);
      d[0] = v;
      d[1] = v;
    } else {
      d[0] = Widen<SB, DB>(s[0]);
      if (DC == 2) d[1] = Widen<SB, DB>(s[1]);
    }
  }
};

// Stereo to mono in the source width, eight or sixteen frames at a time:
// (l + r) >> 1, signed for 16-bit, unsigned for 8-bit.
void AverageStereo(const int16_t* __restrict s, int16_t* __restrict d, int frames) {
  int i = 0;
  const __m128i ones = _mm_set1_epi16(1);
  for (; i + 8 <= frames; i += 8) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i + 8));
    __m128i sa = _mm_srai_epi32(_mm_madd_epi16(a, ones), 1);
    __m128i sb = _mm_srai_epi32(_mm_madd_epi16(b, ones), 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packs_epi32(sa, sb));
  }
  for (; i < frames; ++i) d[i] = Sample<16>::Average(s[2 * i], s[2 * i + 1]);
}
void AverageStereo(const uint8_t* __restrict s, uint8_t* __restrict d, int frames) {
  int i = 0;
  const __m128i low = _mm_set1_epi16(0xFF);
  for (; i + 16 <= frames; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i + 16));
    __m128i sa = _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(a, low), _mm_srli_epi16(a, 8)), 1);
    __m128i sb = _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(b, low), _mm_srli_epi16(b, 8)), 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(sa, sb));
  }
  for (; i < frames; ++i) d[i] = Sample<8>::Average(s[2 * i], s[2 * i + 1]);
}

// Stereo 16-bit to mono 8-bit with 256-bit vectors, 32 frames at a time:
// (l + r) >> 9 is the average's high byte as a signed value, which the
// saturating packs keep as it is; flipping its top bit centres it. Returns the
// frames done.
__attribute__((target("avx2"))) int AverageStereoTo8Wide(const int16_t* __restrict s, uint8_t* __restrict d,
                                                         int frames) {
  int i = 0;
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  // The packs interleave the 128-bit lanes; this puts the 4-frame groups back
  // in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (; i + 32 <= frames; i += 32) {
    const __m256i* p = reinterpret_cast<const __m256i*>(s + 2 * i);
    const __m256i v0 = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_loadu_si256(p), ones), 9);
    const __m256i v1 = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_loadu_si256(p + 1), ones), 9);
    const __m256i v2 = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_loadu_si256(p + 2), ones), 9);
    const __m256i v3 = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_loadu_si256(p + 3), ones), 9);
    const __m256i bytes = _mm256_packs_epi16(_mm256_packs_epi32(v0, v1), _mm256_packs_epi32(v2, v3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                        _mm256_xor_si256(_mm256_permutevar8x32_epi32(bytes, order), flip));
  }
  return i;
}

// Stereo 16-bit to mono 8-bit: the signed average, then its high byte with
// the top bit flipped.
void AverageStereoTo8(const int16_t* __restrict s, uint8_t* __restrict d, int frames) {
  int i = WideVectors() ? AverageStereoTo8Wide(s, d, frames) : 0;
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i centre = _mm_set1_epi32(128);
  for (; i + 16 <= frames; i += 16) {
    __m128i v[4];
    for (int k = 0; k < 4; ++k) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i + 8 * k));
      v[k] = _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(a, ones), 9), centre);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                     _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3])));
  }
  for (; i < frames; ++i) d[i] = Widen<16, 8>(Sample<16>::Average(s[2 * i], s[2 * i + 1]));
}

template <int SB, int SC, int DB, int DC>
void ConvertCopy(const void* src, void* dst, int frames);

// Runs a mono conversion over stereo source frames averaged in pieces.
template <int SB, typename MonoFn>
void ThroughMono(const void* src, int frames, MonoFn mono) {
  using S = typename Sample<SB>::T;
  const S* s = static_cast<const S*>(src);
  S piece[512];
  for (int done = 0; done < frames;) {
    int n = frames - done < 512 ? frames - done : 512;
    AverageStereo(s + 2 * done, piece, n);
    mono(piece, done, n);
    done += n;
  }
}

template <int SB, int SC, int DB, int DC>
void ConvertCopy(const void* src, void* dst, int frames) {
  using F = Frame<SB, SC, DB, DC>;
  if (SC == 2 && DC == 1) {
    auto* d = static_cast<typename F::D*>(dst);
    if (SB == DB)
      AverageStereo(static_cast<const typename F::S*>(src), reinterpret_cast<typename F::S*>(d), frames);
    else if (SB == 16)
      AverageStereoTo8(static_cast<const int16_t*>(src), reinterpret_cast<uint8_t*>(d), frames);
    else
      ThroughMono<SB>(src, frames, [d](const typename F::S* piece, int at, int n) {
        ConvertCopy<SB, 1, DB, 1>(piece, d + at, n);
      });
    return;
  }
  const auto* __restrict s = static_cast<const typename F::S*>(src);
  auto* __restrict d = static_cast<typename F::D*>(dst);
  for (int i = 0; i < frames; ++i) F::Convert(s + i * SC, d + i * DC);
}

// Each source frame written Up times (Up known at compile time).
template <int SB, int SC, int DB, int DC, int Up>
void ConvertUp(const void* src, void* dst, int frames) {
  using F = Frame<SB, SC, DB, DC>;
  if (SC == 2 && DC == 1) {
    auto* d = static_cast<typename F::D*>(dst);
    if (SB == 16 && DB == 8) {
      // Straight to 8-bit mono in pieces, then each byte repeated.
      const auto* s = static_cast<const int16_t*>(src);
      uint8_t piece[512];
      for (int done = 0; done < frames; done += 512) {
        const int n = frames - done < 512 ? frames - done : 512;
        AverageStereoTo8(s + 2 * done, piece, n);
        ConvertUp<8, 1, 8, 1, Up>(piece, reinterpret_cast<uint8_t*>(d) + done * Up, n);
      }
      return;
    }
    ThroughMono<SB>(src, frames, [d](const typename F::S* piece, int at, int n) {
      ConvertUp<SB, 1, DB, 1, Up>(piece, d + at * Up, n);
    });
    return;
  }
  const auto* __restrict s = static_cast<const typename F::S*>(src);
  auto* __restrict d = static_cast<typename F::D*>(dst);
  for (int i = 0; i < frames; ++i) {
    typename F::D frame[2];
    F::Convert(s + i * SC, frame);
    for (int k = 0; k < Up; ++k) {
      d[(i * Up + k) * DC] = frame[0];
      if (DC == 2) d[(i * Up + k) * DC + 1] = frame[1];
    }
  }
}

template <int SB, int SC, int DB, int DC>
void ConvertStep(const void* src, void* dst, int frames, int down, int up) {
  using F = Frame<SB, SC, DB, DC>;
  if (down <= 1) {
    switch (up) {
      case 1: return ConvertCopy<SB, SC, DB, DC>(src, dst, frames);
      case 2: return ConvertUp<SB, SC, DB, DC, 2>(src, dst, frames);
      case 4: return ConvertUp<SB, SC, DB, DC, 4>(src, dst, frames);
      default: break;
    }
    down = 1;
  }
  const auto* __restrict s = static_cast<const typename F::S*>(src);
  auto* __restrict d = static_cast<typename F::D*>(dst);
  if (up == 1) {
    for (int i = 0; i < frames; i += down, d += DC) F::Convert(s + i * SC, d);
    return;
  }
  for (int i = 0; i < frames; i += down) {
    typename F::D frame[2];
    F::Convert(s + i * SC, frame);
    for (int k = 0; k < up; ++k, d += DC) {
      d[0] = frame[0];
      if (DC == 2) d[1] = frame[1];
    }
  }
}

#define STEP(sb, sc, db, dc, name) {&ConvertStep<sb, sc, db, dc>, nullptr, name}
#define COPY(sb, sc, db, dc, name) {nullptr, &ConvertCopy<sb, sc, db, dc>, name}

// Rows per source layout: same bits with the other channel count; other bits
// with mono output; other bits with stereo output.
const PcmConverter kConverters[28] = {
    // Rate only.
    STEP(8, 1, 8, 1, "m8 rate"), STEP(8, 2, 8, 2, "s8 rate"), STEP(16, 1, 16, 1, "m16 rate"),
    STEP(16, 2, 16, 2, "s16 rate"),
    // With rate stepping.
    STEP(8, 1, 8, 2, "m8>s8 rate"), STEP(8, 1, 16, 1, "m8>m16 rate"), STEP(8, 1, 16, 2, "m8>s16 rate"),
    STEP(8, 2, 8, 1, "s8>m8 rate"), STEP(8, 2, 16, 1, "s8>m16 rate"), STEP(8, 2, 16, 2, "s8>s16 rate"),
    STEP(16, 1, 16, 2, "m16>s16 rate"), STEP(16, 1, 8, 1, "m16>m8 rate"), STEP(16, 1, 8, 2, "m16>s8 rate"),
    STEP(16, 2, 16, 1, "s16>m16 rate"), STEP(16, 2, 8, 1, "s16>m8 rate"), STEP(16, 2, 8, 2, "s16>s8 rate"),
    // Equal rates.
    COPY(8, 1, 8, 2, "m8>s8"), COPY(8, 1, 16, 1, "m8>m16"), COPY(8, 1, 16, 2, "m8>s16"),
    COPY(8, 2, 8, 1, "s8>m8"), COPY(8, 2, 16, 1, "s8>m16"), COPY(8, 2, 16, 2, "s8>s16"),
    COPY(16, 1, 16, 2, "m16>s16"), COPY(16, 1, 8, 1, "m16>m8"), COPY(16, 1, 8, 2, "m16>s8"),
    COPY(16, 2, 16, 1, "s16>m16"), COPY(16, 2, 8, 1, "s16>m8"), COPY(16, 2, 8, 2, "s16>s8"),
};

#undef STEP
#undef COPY

// Source layout row: mono 8, stereo 8, mono 16, stereo 16.
int LayoutIndex(const WAVEFORMATEX* f) { return (f->wBitsPerSample == 16 ? 2 : 0) + (f->nChannels == 2 ? 1 : 0); }

}  // namespace

const PcmConverter* PcmConverters(int* count) {
  if (count) *count = 28;
  return kConverters;
}

const PcmConverter* ChooseSoundConverter(const WAVEFORMATEX* source, const WAVEFORMATEX* output) {
  const bool sameBits = source->wBitsPerSample == output->wBitsPerSample;
  const bool sameChannels = source->nChannels == output->nChannels;
  const bool sameRate = source->nSamplesPerSec == output->nSamplesPerSec;
  if (sameBits && sameChannels) return sameRate ? nullptr : &kConverters[LayoutIndex(source)];
  int column;
  if (sameBits)
    column = 0;
  else
    column = output->nChannels == 2 ? 2 : 1;
  return &kConverters[(sameRate ? 16 : 4) + LayoutIndex(source) * 3 + column];
}

}  // namespace velm
