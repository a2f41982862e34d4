/*
 * Encodes shader effects: the bank, the parameter values of frames and layers, and display shader
 * records with their data. An optional override field replaces just the stored word, so the real
 * data and the positions of later items stay as they are.
 */
#include "effects.h"

#include <cstring>

namespace velm::appwriter {

namespace {

void Ansi(ByteWriter& out, const std::string& text) {
  out.Raw(text.data(), text.size());
  out.U8(0);
}

void Values(ByteWriter& out, const EffectParams& params) {
  for (uint32_t v : params.values) out.U32(v);
}

}  // namespace

// Keeps the bit pattern, not the number: 1.0f becomes 0x3F800000.
uint32_t EffectParams::Float(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

Bytes EffectParams::Encode() const {
  ByteWriter out;
  out.U32(effect);
  out.U32(countField.value_or(static_cast<uint32_t>(values.size())));
  Values(out, *this);
  return out.Take();
}

// Header offsets count from the record's start, those in the parameter block from that block's
// start. With 5 data bytes the block begins at 28; parameters named a and bc put the types at 12
// and the names at 14 within it.
Bytes Effect::Encode() const {
  constexpr size_t kHeader = 20;
  ByteWriter out;
  out.Zeros(kHeader);
  const size_t dataAt = out.Size();
  out.Raw(data);
  out.AlignTo(4);
  size_t paramsAt = 0;
  if (!params.empty()) {
    paramsAt = out.Size();
    constexpr size_t kBlockHeader = 12;
    const size_t typesAt = kBlockHeader;
    const size_t namesAt = typesAt + params.size();
    out.U32(paramCountField.value_or(static_cast<uint32_t>(params.size())));
    out.U32(typesOffsetField.value_or(static_cast<uint32_t>(typesAt)));
    out.U32(namesOffsetField.value_or(static_cast<uint32_t>(namesAt)));
    for (const EffectParamDesc& p : params) out.U8(p.type);
    for (const EffectParamDesc& p : params) Ansi(out, p.name);
    out.AlignTo(4);
  }
  const size_t nameAt = out.Size();
  Ansi(out, name);
  out.PatchU32(0, nameOffsetField.value_or(static_cast<uint32_t>(nameAt)));
  out.PatchU32(4, dataOffsetField.value_or(static_cast<uint32_t>(dataAt)));
  out.PatchU32(8, paramsOffsetField.value_or(static_cast<uint32_t>(paramsAt)));
  out.PatchU32(12, flags);
  out.PatchU32(16, dataSizeField.value_or(static_cast<uint32_t>(data.size())));
  return out.Take();
}

// The table index is the effect's slot, so an empty slot keeps its entry at 0. With slot 0 empty
// and slot 1 filled, the record starts at 12.
Bytes EffectBank::Encode() const {
  ByteWriter out;
  out.U32(countField.value_or(static_cast<uint32_t>(effects.size())));
  const size_t table = out.Size();
  out.Zeros(4 * effects.size());
  for (size_t i = 0; i < effects.size(); ++i) {
    if (!effects[i]) continue;
    out.AlignTo(4);
    out.PatchU32(table + 4 * i, static_cast<uint32_t>(out.Size()));
    out.Raw(effects[i]->Encode());
  }
  return out.Take();
}

Bytes FrameEffect::Encode() const {
  ByteWriter out;
  out.U32(inkEffect);
  out.U32(inkParam);
  out.Raw(params.Encode());
  return out.Take();
}

Bytes EncodeLayerEffects(const std::vector<LayerEffect>& effects) {
  constexpr size_t kRecord = 20;
  ByteWriter out;
  // Values follow all the records, so their offsets are worked out ahead and the second loop must
  // keep the same order. Two layers with 1 and 2 values get offsets 40 and 44.
  size_t valuesAt = kRecord * effects.size();
  for (const LayerEffect& e : effects) {
    const uint32_t offset = e.params.values.empty() ? 0 : static_cast<uint32_t>(valuesAt);
    out.U32(e.inkEffect);
    out.U32(e.inkParam);
    out.U32(e.params.effect);
    out.U32(e.params.countField.value_or(static_cast<uint32_t>(e.params.values.size())));
    out.U32(e.valuesOffsetField.value_or(offset));
    valuesAt += 4 * e.params.values.size();
  }
  for (const LayerEffect& e : effects) Values(out, e.params);
  return out.Take();
}

Bytes EncodeDisplayShaderRecords(const std::vector<DisplayShader>& shaders) {
  constexpr size_t kModuleBytes = 92;
  ByteWriter out;
  uint32_t dataAt = 0;
  for (const DisplayShader& shader : shaders) {
    Bytes own = shader.record;
    // Cuts or zero-fills each record to 92 bytes, so entries lie 96 bytes apart.
    own.resize(kModuleBytes, 0);
    out.Raw(own);
    out.U32(shader.dataAtField.value_or(dataAt));
    dataAt += static_cast<uint32_t>(shader.data.size());
  }
  return out.Take();
}

// Joins the data unpadded and in record order, which the running offsets in the records rely on.
Bytes EncodeDisplayShaderData(const std::vector<DisplayShader>& shaders) {
  ByteWriter out;
  for (const DisplayShader& shader : shaders) out.Raw(shader.data);
  return out.Take();
}

}  // namespace velm::appwriter
