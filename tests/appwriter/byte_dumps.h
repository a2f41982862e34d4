// Hand-made byte dumps for the writer's tests: hexadecimal text (spaces and
// anything that is not a digit are skipped) and slices of written bytes.
#pragma once

#include <cctype>
#include <string>

#include "bytes.h"

namespace velm::appwriter {

inline Bytes Hex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i < text.size();) {
    if (!isxdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

inline Bytes Slice(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

}  // namespace velm::appwriter
