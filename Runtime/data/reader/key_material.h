// Checks and deciphering of the application data: the rolling checksum of the
// header and of the data check, and the key material of enciphered chunks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ground/records/wide_text.h"

namespace velm {

// v = rotate-left(v, 1) + w for each whole little-endian 32-bit word, then
// the same with each remaining byte.
uint32_t Checksum(uint32_t start, const void* data, size_t size);

// The checksum of a stream of blocks: every block but the last must hold a
// multiple of 4 bytes.
class ChecksumStream {
 public:
  explicit ChecksumStream(uint32_t start = 0) : value_(start) {}
  void Add(const void* data, size_t size) { value_ = Checksum(value_, data, size); }
  uint32_t Value() const { return value_; }

 private:
  uint32_t value_;
};

// The data check value's first byte is stored exclusive-or this constant of
// the format (the writer of application files applies the same).
constexpr uint8_t kDataCheckByte = 0x5A;

// Key material: 256 bytes holding the key text scrambled, its scrambled
// terminator and a check byte. All zero bytes (the material before the texts
// are known) never pass the check.
constexpr size_t kKeyMaterialSize = 256;
// The key text holds at most this many bytes.
constexpr size_t kKeyTextLimit = 128;

// Appends the bytes of a text to the key text being built (up to 254 bytes;
// later cut to 128): from a wide text each character gives its low byte when
// that is not 0, then its high byte when the character is above 255; an ANSI
// text gives its bytes.
class KeyTextBuilder {
 public:
  void AddWide(const WideChar* text);
  void AddAnsi(const char* text);
  // Writes the scrambled material and its check byte.
  void Build(uint8_t material[kKeyMaterialSize]) const;
  size_t Length() const { return length_ < kKeyTextLimit ? length_ : kKeyTextLimit; }

 private:
  void Add(uint8_t byte) {
    if (length_ < 254) text_[length_++] = byte;
  }
  uint8_t text_[256] = {};
  size_t length_ = 0;
};

// The key text recovered from the material: its length (0 to 128), or -1 when
// the check byte does not match (or no terminator comes). A key of length 0
// deciphers nothing.
int RecoverKeyText(const uint8_t material[kKeyMaterialSize], uint8_t text[kKeyTextLimit]);

// True when the material holds a non-empty key text that passes its check.
bool KeyMaterialUsable(const uint8_t* material);

// Deciphers in place with the stream cipher keyed by the material's text: 1
// deciphered, 0 when the material fails its check or holds no text (the data
// is then unchanged).
int DecipherBlock(void* data, size_t length, const uint8_t* material);

// The same cipher keyed by a plain key text (the writer's side and the tests).
void CipherWithKeyText(void* data, size_t length, const uint8_t* key, size_t keyLength);

}  // namespace velm
