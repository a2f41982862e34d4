// The bouncing ball: it flies straight at its speed (slowing down by its
// deceleration) and bounces off what stops it by the corners of the object
// that are blocked, with some randomness and a nudge that keeps it from
// bouncing forever along an axis.
#pragma once

#include <cstdint>

#include "velm/object_record.h"

namespace velm {

void StartBallMovement(ObjectRecord* object, const uint8_t* data, uint32_t size);
uint32_t BallPass(ObjectRecord* object);
// Rows of the handler table.
void BallStart(ObjectRecord* object);
void BallStop(ObjectRecord* object);
void BallSetSpeed(ObjectRecord* object, int32_t value);
void BallSetMaxSpeed(ObjectRecord* object, int32_t value);
void BallBounce(ObjectRecord* object);
// Turns a moving ball round (nothing while it is stopped).
void BallReverse(ObjectRecord* object);

// The new direction by corner mask (bit 1 up-left blocked, 2 up-right, 4
// down-right, 8 down-left) and incoming direction.
extern const int8_t BallBounceTable[16][32];

}  // namespace velm
