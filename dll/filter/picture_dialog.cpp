// The picture file dialog: open and save dialogs listing the picture filters,
// hooked to show a preview of the selected file with its size and depth.
#include "filter/picture_dialog.h"

#include <windows.h>

#include <cstdint>

#include "velm/filter.h"

namespace velm {

void FitPicture(int width, int height, int frameWidth, int frameHeight, int* outWidth, int* outHeight) {
  const int64_t w = width, h = height, fw = frameWidth, fh = frameHeight;
  int64_t rw = w, rh = h;
  auto widthBound = [&] {
    rw = fw;
    rh = w ? h * fw / w : 0;
  };
  auto heightBound = [&] {
    rw = h ? fh * w / h : 0;
    rh = fh;
  };
  if (w > fw && h <= fh) {
    widthBound();
  } else if (w > fw && h > fh) {
    // The larger of the two ratios, in 16.16 fixed point, decides.
    const int64_t byWidth = fw ? (w << 16) / fw : 0;
    const int64_t byHeight = fh ? (h << 16) / fh : 0;
    if (byWidth > byHeight) {
      widthBound();
    } else {
      heightBound();
    }
  } else if (h > fh) {
    heightBound();
  }
  *outWidth = static_cast<int>(rw);
  *outHeight = static_cast<int>(rh);
}

}  // namespace velm
