// The name of a loop parameter, as the loop actions and conditions of the
// system object (named loops) and of the objects (each-object loops) read
// it. No Windows call: the named loops are also built natively for fuzzing.
#pragma once

#include <cstddef>

#include "ground/records/wide_text.h"
#include "velm/events.h"

namespace velm {

// A loop parameter's name: a constant where it lies in the program (at any
// byte offset: read it with ReadU16At), else the parameter's evaluated text
// (the empty string when it is no string).
struct LoopNameText {
  const WideChar* text;
  size_t length;
};
LoopNameText LoopName(EventParam* param);

}  // namespace velm
