// Ink effects by name and the shader-effect instances (velmkit's CEffectEx)
// that objects, layers, frames and pasted images draw with: made from the
// application's effect bank and from stored parameter blocks, copied, and
// owned by object definitions. An instance is deleted with velmkit's
// DeleteEffect (nothing for null); its compiled data, parameter names and
// types stay in the effect bank, which outlives every instance.
#pragma once

#include <cstdint>

#include "data/reader/effect_bank.h"
#include "ground/records/app_state.h"
#include "velm/effect.h"

namespace velm {

// The shader-effect ink code (the low 16 bits of an ink-effect word).
constexpr uint32_t kInkShader = 13;
inline bool IsShaderInk(uint32_t inkEffect) { return (inkEffect & 0xFFFF) == kInkShader; }

// A name of the current application's effects: code and effect are first set
// to 0; an empty or null name gives 1 with code 0. A built-in effect name
// ("Add", "Invert", "Sub", "Mono", "Blend", "XOR", "OR", "AND", any letter
// case) sets its code; else the first effect of the bank of that name (any
// letter case) sets code 13 and a new instance of it. 0 when no effect has
// the name.
int InkEffectFromName(const wchar_t* name, uint32_t* code, CEffectEx** effect);

// A new instance of effect `index` of the application's bank, or null (no
// bank, index 0xFFFFFFFF or beyond the bank, no effect there, a bad entry, no
// memory). Its user value is the index.
CEffectEx* CreateEffectFromBank(const PlayerApp* app, uint32_t index);

// A new instance of the current application's effect that a stored block
// names, with the colour word (the ink parameter; its top byte the alpha) and
// the stored values set by the effect's own parameter types; values beyond
// the effect's parameters are ignored. Null as CreateEffectFromBank.
CEffectEx* CreateEffectInstance(const StoredEffectParams& params, uint32_t colour);

// The extra value (index -2) of an instance with image parameters: the
// application's library context where it fits 32 bits, else 0 (the display
// module then takes the thread's context).
int32_t EffectContextValue(const PlayerApp* app);

// A copy of an instance: the same effect, colour word and parameter values,
// user value -1. Null when memory runs out.
CEffectEx* CloneEffect(CEffectEx* source);

// The ink parameter a definition draws with: for a shader effect its own
// instance, made on first use (when that fails the definition's ink code
// becomes 0 and 0 is returned); otherwise its ink-effect parameter.
uintptr_t GetDefinitionInkParam(ObjectDef* def);
// A new instance from a definition's effect parameters (null without them).
CEffectEx* CreateDefinitionEffect(const ObjectDef* def);
// Deletes the instance a definition owns.
void ReleaseDefinitionEffect(ObjectDef* def);

// Detaches the instance from the surface it is attached to (null: nothing).
void DetachEffect(CEffectEx* effect);

}  // namespace velm
