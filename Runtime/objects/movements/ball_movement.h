// The bouncing ball in its least form: it starts with its speed, direction
// and deceleration, moves straight at its speed each pass, and stops and
// resumes; bouncing off obstacles comes with the other built-in movements.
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

}  // namespace velm
