/*
 * Lays out a transition record, encoding the module name first because its byte length fixes the
 * parameter offset and the total size.
 */
#include "transition_record.h"

namespace velm::appwriter {

Bytes TransitionRecord::Encode(TextForm form) const {
  constexpr uint32_t kFixed = 32;
  const Bytes name = EncodeText(module, form);
  // Wide u"velmwipe" takes 18 bytes with its terminator, so the parameters start at 50; in ANSI
  // form they start at 41.
  const uint32_t paramsAt = kFixed + static_cast<uint32_t>(name.size());
  ByteWriter out;
  out.U32(paramsAt + static_cast<uint32_t>(params.size()));
  out.U32(transition);
  out.U32(durationMs);
  out.U32(flags);
  out.U32(colour);
  out.U32(nameOffsetField.value_or(kFixed));
  out.U32(paramsOffsetField.value_or(paramsAt));
  out.U32(paramsSizeField.value_or(static_cast<uint32_t>(params.size())));
  out.Raw(name);
  out.Raw(params);
  return out.Take();
}

}  // namespace velm::appwriter
