// The byte-level parts of the file pack's format, free of Windows calls so
// that they also build natively (the native fuzz target file_pack): the
// signature search, the names of packed files and the checksum of an object
// extension. The extraction itself is file_pack.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velm {

constexpr uint32_t kPackFirstSignature = 0x77777777;

// The little-endian 32-bit word at `p`.
inline uint32_t PackWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The first position in [from, to] of `window` where the signature (the first
// word, then `second`) starts, or -1; `window` holds at least to + 8 bytes.
int64_t FindPackSignature(const uint8_t* window, size_t from, size_t to, uint32_t second);

// True when a packed file name stays inside the extraction folder and is made
// there under that very name: relative, none of the characters : ? * " < > |
// or a control character, no empty component, none ending in a blank or a dot
// (the system would drop them: a folder "Dat " is made as "Dat", and the path
// through "Dat " then names another folder), no device name. A name is at
// most `length` characters; a NUL inside it is refused.
bool IsSafePackName(const wchar_t* name, size_t length);

// Checksum of an object extension's content: per 32-bit little-endian word,
// then per trailing byte, sum = rotl(sum, 1) + value.
uint32_t ExtensionChecksum(uint32_t sum, const uint8_t* data, size_t size);

}  // namespace velm
