// A picture as a 24-bit BMP file (bottom-up rows, 4-byte row padding).
#pragma once

#include "bytes.h"
#include "images.h"

namespace velm::appwriter {

Bytes EncodeBmp(const Picture& picture);

}  // namespace velm::appwriter
