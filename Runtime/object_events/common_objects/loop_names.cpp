/*
 * Turns a loop parameter into text and length, trying the constant stored in the program first, so
 * the evaluator runs only without one.
 */
#include "object_events/common_objects/loop_names.h"

#include "events/records/event_loops.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"

namespace velm {

LoopNameText LoopName(EventParam* param) {
  LoopNameText name;
  if (ConstantLoopName(param, &name.text, &name.length)) return name;
  const auto* text = reinterpret_cast<const WideChar*>(param ? EvaluateParameterString(param) : kEmptyText);
  return {text, WideLength(text)};
}

}  // namespace velm
