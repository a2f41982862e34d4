// Ink effects and shader effects: the codes of the ink-effect word, the
// application's effect bank, and the stored parameter blocks and effect
// records of definitions, layers and frames.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bytes.h"

namespace velm::appwriter {

// The ink-effect word: the code in the low 16 bits, and two drawing bits.
enum InkEffect : uint32_t { kInkNone = 0, kInkBlend = 1, kInkInvert = 2, kInkXor = 3, kInkAnd = 4, kInkOr = 5,
                            kInkAdd = 9, kInkMono = 10, kInkSubtract = 11, kInkShader = 13,
                            kInkTransparent = 1u << 28, kInkBlitFlag = 1u << 29 };

// The parameter types of an effect.
enum EffectParamType : uint8_t { kParamInt = 0, kParamFloat = 1, kParamInt2 = 2, kParamImage = 3 };

// A user's stored effect parameters: u32 effect index in the bank
// (0xFFFFFFFF none), u32 parameter count, one u32 per parameter (an integer,
// the bits of an f32, or an image handle in the low 16 bits).
struct EffectParams {
  static constexpr uint32_t kNoEffect = 0xFFFFFFFF;
  uint32_t effect = kNoEffect;
  std::vector<uint32_t> values;
  std::optional<uint32_t> countField;

  static uint32_t Float(float value);

  Bytes Encode() const;
};

struct EffectParamDesc {
  std::string name;  // ANSI
  uint8_t type = kParamInt;
};

// One effect of the bank: {u32 name offset, u32 data offset, u32 parameter
// block offset (0 none), u32 flags, u32 data size} from the effect's start,
// then the compiled data, the parameter block {u32 count, u32 offset of the
// types (one byte each), u32 offset of the names (NUL-ended ANSI, one after
// the other)}, offsets from the block's start, and last the effect's name
// (ANSI, NUL-ended). Each part starts at a multiple of four.
struct Effect {
  enum Flags : uint32_t { kShortValueMask = 0x000F, kUsesFlag = 0x0100, kInitFlag = 0x0200 };
  std::string name;
  Bytes data;  // the compiled effect
  uint32_t flags = 0;
  std::vector<EffectParamDesc> params;  // none: no parameter block (offset 0)

  std::optional<uint32_t> nameOffsetField, dataOffsetField, paramsOffsetField, dataSizeField;
  std::optional<uint32_t> paramCountField, typesOffsetField, namesOffsetField;

  Bytes Encode() const;
};

// The effect bank (chunk 0x2243): u32 count, count u32 offsets of the effects
// from the bank's start (0 none), then the effects.
struct EffectBank {
  std::vector<std::optional<Effect>> effects;
  std::optional<uint32_t> countField;

  Bytes Encode() const;
};

// A frame's effect (sub-chunk 0x3349): u32 ink effect, u32 ink parameter,
// then the stored parameter block.
struct FrameEffect {
  uint32_t inkEffect = kInkShader;
  uint32_t inkParam = 0;
  EffectParams params;

  Bytes Encode() const;
};

// One layer's effect in sub-chunk 0x3345, which holds a 20-byte record per
// layer {u32 ink effect, u32 ink parameter, u32 effect index, u32 parameter
// count, u32 offset of the parameter values from the block's start (0 with no
// values)} followed by the values of all records.
struct LayerEffect {
  uint32_t inkEffect = 0;
  uint32_t inkParam = 0;
  EffectParams params;
  std::optional<uint32_t> valuesOffsetField;
};

Bytes EncodeLayerEffects(const std::vector<LayerEffect>& effects);

// A shader of the Direct3D 11 display module: the application keeps a 96-byte
// record per shader (chunk 0x2258), whose first 92 bytes are the module's own
// and whose u32 at byte 92 is where the shader's data begins in the data
// chunk (0x2259), which holds the data of the shaders one after the other.
struct DisplayShader {
  Bytes record;  // the module's bytes, cut or zero-padded to 92
  Bytes data;
  std::optional<uint32_t> dataAtField = std::nullopt;  // else where the data comes to lie
};

// The records' chunk and the data chunk.
Bytes EncodeDisplayShaderRecords(const std::vector<DisplayShader>& shaders);
Bytes EncodeDisplayShaderData(const std::vector<DisplayShader>& shaders);

}  // namespace velm::appwriter
