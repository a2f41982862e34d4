// Internals of the picture file dialog that the tests reach.
#pragma once

namespace velm {

// The size at which a width x height picture is shown in a frame of
// frameWidth x frameHeight: scaled down to fit with its aspect ratio kept,
// never enlarged.
void FitPicture(int width, int height, int frameWidth, int frameHeight, int* outWidth, int* outHeight);

}  // namespace velm
