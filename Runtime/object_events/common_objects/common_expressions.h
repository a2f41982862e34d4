// The expressions common to all objects (numbers 1 to 44) and the system
// object's numeric functions 62 to 65 (distance, angle of a vector, clamp,
// random between two values). Each writes one value into the evaluator's
// current level; routines with arguments evaluate every argument, with or
// without an object, so that the token pointer ends on the call's closing
// token.
#pragma once

#include <cstdint>

#include "velm/run_value.h"

namespace velm {

struct RunFrame;
struct ObjectRecord;

// The routine's object (none: null) and its arguments in turn: the first
// steps over the routine's own token, each next over the separator the last
// one stopped on.
class ExpressionCall {
 public:
  ExpressionCall();
  ObjectRecord* Object() const { return object_; }
  RunValue Next();
  int32_t NextInt();
  RunValue* Result() const;

 private:
  RunFrame* run_;
  int32_t level_;
  ObjectRecord* object_;
};

// The integer degrees (0 to 359) of a vector whose y grows upwards, in single
// precision.
int32_t AngleOfVector(int32_t dx, int32_t dy);

void RegisterCommonExpressions();

}  // namespace velm
