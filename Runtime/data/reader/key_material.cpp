/*
 * Computes the rolling checksum, keeps a short key text in scrambled form, and deciphers data with
 * it. KeyTextBuilder collects the bytes and Build writes the material; DecipherBlock has
 * RecoverKeyText undo that and passes the text to CipherWithKeyText, which is the RC4 stream
 * cipher. Build and RecoverKeyText must step the register alike, or the check byte no longer
 * matches.
 */
#include "data/reader/key_material.h"

#include <cstring>

namespace velm {

namespace {

// The scrambling register of the key material: constants of the player (the
// material is made and used only inside the running player).
constexpr uint8_t kSeed = 0xA7;
constexpr uint8_t kCheckMix = 0x5C;
// An odd increment with the multiplier 5 makes the register pass through all 256 values before one
// repeats.
uint8_t Step(uint8_t r) { return static_cast<uint8_t>(r * 5 + 0x3B); }
// An odd weight has an inverse modulo 256, so altering a single material byte always alters the
// sum.
uint8_t Weight(uint8_t r) { return static_cast<uint8_t>(r | 1); }

uint32_t RotateLeft1(uint32_t v) { return v << 1 | v >> 31; }

}  // namespace

uint32_t Checksum(uint32_t v, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    const uint32_t w = static_cast<uint32_t>(p[i]) | static_cast<uint32_t>(p[i + 1]) << 8 |
                       static_cast<uint32_t>(p[i + 2]) << 16 | static_cast<uint32_t>(p[i + 3]) << 24;
    v = RotateLeft1(v) + w;
  }
  // Six bytes take one word round and two byte rounds, which is why a stream may be split only at
  // multiples of 4.
  for (; i < size; ++i) v = RotateLeft1(v) + p[i];
  return v;
}

void KeyTextBuilder::AddWide(const WideChar* text) {
  if (!text) return;
  for (; *text && length_ < 254; ++text) {
    const uint16_t c = static_cast<uint16_t>(*text);
    // Zero bytes are left out because Build ends the text with one: 0x0141 gives 0x41 and 0x01,
    // while 0x0100 gives just 0x01.
    if (c & 0xFF) Add(static_cast<uint8_t>(c));
    if (c > 255) Add(static_cast<uint8_t>(c >> 8));
  }
}

void KeyTextBuilder::AddAnsi(const char* text) {
  if (!text) return;
  for (; *text && length_ < 254; ++text) Add(static_cast<uint8_t>(*text));
}

void KeyTextBuilder::Build(uint8_t material[kKeyMaterialSize]) const {
  std::memset(material, 0, kKeyMaterialSize);
  const size_t n = Length();
  uint8_t r = kSeed, sum = 0;
  for (size_t i = 0; i <= n; ++i) {  // the text and its terminator
    r = Step(r);
    const uint8_t plain = i < n ? text_[i] : 0;
    material[i] = static_cast<uint8_t>(plain ^ r);
    sum = static_cast<uint8_t>(sum + material[i] * Weight(r));
  }
  material[n + 1] = static_cast<uint8_t>(sum ^ kCheckMix);
}

int RecoverKeyText(const uint8_t material[kKeyMaterialSize], uint8_t text[kKeyTextLimit]) {
  uint8_t r = kSeed, sum = 0;
  for (size_t i = 0; i <= kKeyTextLimit && i + 1 < kKeyMaterialSize; ++i) {
    r = Step(r);
    const uint8_t plain = static_cast<uint8_t>(material[i] ^ r);
    sum = static_cast<uint8_t>(sum + material[i] * Weight(r));
    // The first zero ends the text, and the byte after it is the check. `text` receives no
    // terminator, so callers must use the returned length.
    if (plain == 0) return material[i + 1] == static_cast<uint8_t>(sum ^ kCheckMix) ? static_cast<int>(i) : -1;
    if (i < kKeyTextLimit) text[i] = plain;
  }
  return -1;
}

bool KeyMaterialUsable(const uint8_t* material) {
  if (!material) return false;
  uint8_t text[kKeyTextLimit];
  return RecoverKeyText(material, text) > 0;
}

void CipherWithKeyText(void* data, size_t length, const uint8_t* key, size_t keyLength) {
  // An empty key would make the modulo below divide by zero.
  if (!keyLength) return;
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = static_cast<uint8_t>(j + s[i] + key[static_cast<size_t>(i) % keyLength]);
    const uint8_t t = s[i];
    s[i] = s[j];
    s[j] = t;
  }
  uint8_t a = 0, b = 0;
  uint8_t* p = static_cast<uint8_t*>(data);
  for (size_t k = 0; k < length; ++k) {
    a = static_cast<uint8_t>(a + 1);
    b = static_cast<uint8_t>(b + s[a]);
    const uint8_t t = s[a];
    s[a] = s[b];
    s[b] = t;
    p[k] ^= s[static_cast<uint8_t>(s[a] + s[b])];
  }
}

int DecipherBlock(void* data, size_t length, const uint8_t* material) {
  if (!material) return 0;
  uint8_t text[kKeyTextLimit];
  const int n = RecoverKeyText(material, text);
  // Covers both a failed check and an empty text, before the data is touched.
  if (n <= 0) return 0;
  CipherWithKeyText(data, length, text, static_cast<size_t>(n));
  std::memset(text, 0, sizeof text);
  return 1;
}

}  // namespace velm
