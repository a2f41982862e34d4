// Checks and layout of packed device-independent bitmaps that come from
// outside (a file, a resource, a caller's memory), shared by the surface that
// shows a packed DIB in place and by the BMP readers of the surface object.
// The exported size arithmetic is in velm/dib.h.
#pragma once

#include <windows.h>

#include <cstdint>

#include "surface/dib_header.h"

namespace velm {

// The system's header as the fields it holds.
DIBHeaderFields DIBFieldsOf(const BITMAPINFOHEADER& header);

// CheckDIBFields on the system's header; kDIBBadHeader for a null one.
int CheckDIBHeader(const BITMAPINFOHEADER* header, bool longHeaders, DIBLayout* layout);

}  // namespace velm
