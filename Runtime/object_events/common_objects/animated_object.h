// The animated object's own actions (80 to 92), condition (80) and
// expressions (80 to 83): pasting into the background or adding as a
// backdrop, colour replacement and image files through the run-time images,
// scale and angle, the sprite-order actions again, the colour of a pixel of
// the current image, the scales and the angle.
#pragma once

#include <cstdint>

#include "velm/object_record.h"

namespace velm {

// New scales and resampling; the size and hot spot follow the transformed
// image. Nothing when nothing changes.
void SetObjectScale(ObjectRecord* object, int32_t resample, float scaleX, float scaleY);
// The angle in degrees (made 0 to 360) with antialiasing; an object moved by
// an engine movement turns its engine body instead.
void SetObjectAngle(ObjectRecord* object, double angle, int32_t antialias);

void RegisterAnimatedObjectRoutines();

}  // namespace velm
