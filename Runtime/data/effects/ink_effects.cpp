/*
 * Resolves ink names to effect codes and builds, copies and releases the shader-effect instances
 * drawn with. Creation from the application's bank is the base step; on top of it, stored
 * parameter blocks add a colour and values, and an object definition keeps one such instance for
 * its later draws. Names are tried against a fixed table first and against the bank only after
 * that.
 */
#include "data/effects/ink_effects.h"

#include <cstring>

#include "data/reader/byte_source.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "velm/effect.h"
#include "velm/unicode.h"

namespace velm {

namespace {

struct BuiltInInk {
  const char* name;
  uint32_t code;
};
// Searched before the bank, so a bank effect with one of these names cannot be reached by name.
const BuiltInInk kBuiltInInks[] = {{"Add", 9},  {"Invert", 2}, {"Sub", 11}, {"Mono", 10},
                                   {"Blend", 1}, {"XOR", 3},   {"OR", 5},   {"AND", 4}};

template <typename Char>
int FoldAscii(Char c) {
  const int v = static_cast<int>(c);
  return v >= 'A' && v <= 'Z' ? v - 'A' + 'a' : v;
}

// Equal without regard to the case of ASCII letters.
template <typename Char>
bool SameName(const Char* a, const char* b) {
  for (;; ++a, ++b) {
    if (FoldAscii(*a) != FoldAscii(static_cast<unsigned char>(*b))) return false;
    // Both characters are equal here, so one zero test ends both names. A shorter name fails
    // earlier, on its terminator: "Ad" against "Add" compares 0 with 'd'.
    if (!*a) return true;
  }
}

// Copies the bits without converting the number: 0x3F800000 becomes 1.0, where a cast would give
// 1065353216.0.
float FloatOf(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

// The extra value of an instance with image parameters: the library context
// holding the images. The field is 32 bits wide: where a pointer does not fit
// (64-bit builds) it stays 0 and the display module takes the thread's
// context.
int32_t EffectContextValue(const PlayerApp* app) {
  if (sizeof(void*) != sizeof(int32_t) || !app) return 0;
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(app->Media));
}

int InkEffectFromName(const wchar_t* name, uint32_t* code, CEffectEx** effect) {
  *code = 0;
  *effect = nullptr;
  if (!name || !*name) return 1;
  for (const BuiltInInk& ink : kBuiltInInks) {
    if (SameName(name, ink.name)) {
      *code = ink.code;
      return 1;
    }
  }
  const PlayerApp* app = CurrentApp();
  if (!app || !app->EffectBank) return 0;
  // Bank names are byte strings, so the wide name is converted once before the loop. The built-in
  // names above need neither this copy nor an application.
  char* ansi = WideToAnsiAlloc(name, -1);
  if (!ansi) return 0;
  int found = 0;
  const uint32_t count = EffectCount(app->EffectBank, app->EffectBankSize);
  for (uint32_t i = 0; i < count; ++i) {
    EffectEntry entry;
    if (!ReadEffectEntry(app->EffectBank, app->EffectBankSize, i, &entry) || !SameName(ansi, entry.name)) continue;
    *code = kInkShader;
    *effect = CreateEffectFromBank(app, i);
    found = 1;
    break;
  }
  FreeConvertedString(ansi);
  return found;
}

CEffectEx* CreateEffectFromBank(const PlayerApp* app, uint32_t index) {
  EffectEntry entry;
  if (!app || index == kNoEffect || !ReadEffectEntry(app->EffectBank, app->EffectBankSize, index, &entry))
    return nullptr;
  CEffectEx* effect = NewEffect();
  if (!effect) return nullptr;
  if (!effect->InitializeBinary(entry.data, static_cast<int>(entry.dataSize), static_cast<int>(index),
                                entry.flags & kEffectInitFlag, static_cast<int>(entry.paramCount), entry.paramNames,
                                entry.paramTypes)) {
    // An instance that failed to initialize is still owned here and has to be deleted.
    DeleteEffect(effect);
    return nullptr;
  }
  if (entry.flags & kEffectShortValueMask) effect->SetShortValue(static_cast<int>(entry.flags & kEffectShortValueMask));
  return effect;
}

CEffectEx* CreateEffectInstance(const StoredEffectParams& params, uint32_t colour) {
  const PlayerApp* app = CurrentApp();
  CEffectEx* effect = CreateEffectFromBank(app, params.effect);
  if (!effect) return nullptr;
  // SetIndex takes the colour word here, not the effect's place in the bank; CloneEffect carries
  // it over through GetIndex.
  effect->SetIndex(static_cast<int>(colour));
  // The stored block holds values only; the types are the effect's own.
  const uint32_t own = static_cast<uint32_t>(effect->GetParamCount());
  // Stops at the shorter of the two lists: of five stored values for three parameters the last two
  // are ignored, and of two stored values the third parameter is left unset. Each value takes 4
  // bytes, so value 2 starts at byte 8.
  for (uint32_t i = 0; i < params.count && i < own; ++i) {
    const uint32_t value = ReadU32(params.values + 4 * i);
    const int index = static_cast<int>(i);
    switch (effect->GetParamType(index)) {
      case kParamFloat:
        effect->SetParamFloat(index, FloatOf(value));
        break;
      case kParamImage:
        // The images are looked up through this context, so it goes along with each image
        // parameter; setting it again repeats the same value.
        effect->SetParamInt(kEffectExtraValueIndex, EffectContextValue(app));
        // Only the low 16 bits are the image number: 0x00010005 gives image 5.
        effect->SetParamTexture(index, static_cast<int>(value & 0xFFFF));
        break;
      default:
        effect->SetParamInt(index, static_cast<int>(value));
        break;
    }
  }
  return effect;
}

CEffectEx* CloneEffect(CEffectEx* source) {
  if (!source) return nullptr;
  const int count = source->GetParamCount();
  // An effect without parameters leaves this null, which is no error; null with a positive count
  // means memory ran out.
  uint8_t* types = count > 0 ? static_cast<uint8_t*>(AllocBlock(static_cast<size_t>(count))) : nullptr;
  if (count > 0 && !types) return nullptr;
  for (int i = 0; i < count; ++i) types[i] = static_cast<uint8_t>(source->GetParamType(i));
  CEffectEx* clone = NewEffect();
  // The test on clone comes first, so a failed allocation and a failed initialization share one
  // cleanup path.
  const bool made = clone && clone->InitializeBinary(source->EffectData(), source->DataLength(), -1, 0, count,
                                                     source->ParameterNames(), types);
  FreeBlock(types);
  if (!made) {
    DeleteEffect(clone);
    return nullptr;
  }
  clone->SetIndex(source->GetIndex());
  for (int i = 0; i < count; ++i) {
    switch (source->GetParamType(i)) {
      case kParamFloat:
        clone->SetParamFloat(i, source->GetParamFloat(i));
        break;
      case kParamImage:
        clone->SetParamTexture(i, source->GetParamTexture(i));
        // The extra value belongs to no counted parameter, so the loop would miss it without this
        // line.
        clone->SetParamInt(kEffectExtraValueIndex, source->GetParamInt(kEffectExtraValueIndex));
        break;
      default:
        clone->SetParamInt(i, source->GetParamInt(i));
        break;
    }
  }
  return clone;
}

CEffectEx* CreateDefinitionEffect(const ObjectDef* def) {
  StoredEffectParams params;
  if (!def || !ReadStoredEffectParams(def->EffectParams, def->EffectParamsSize, &params)) return nullptr;
  return CreateEffectInstance(params, def->InkEffectParam);
}

// The result is a plain number or an instance pointer, told apart by the ink code. A failure
// changes that code, so read InkEffect after this call. The definition keeps ownership of the
// instance.
uintptr_t GetDefinitionInkParam(ObjectDef* def) {
  if (!IsShaderInk(def->InkEffect)) return def->InkEffectParam;
  if (!def->EffectObject) def->EffectObject = CreateDefinitionEffect(def);
  if (!def->EffectObject) {
    // Clears the ink code and keeps the upper flag bits: 0x1000000D becomes 0x10000000. Later
    // calls then take the plain branch and do not retry the creation.
    def->InkEffect &= ~0xFFFFu;
    return 0;
  }
  return reinterpret_cast<uintptr_t>(def->EffectObject);
}

void ReleaseDefinitionEffect(ObjectDef* def) {
  DeleteEffect(static_cast<CEffectEx*>(def->EffectObject));
  // Cleared so that a second release does nothing and a later draw makes a new instance.
  def->EffectObject = nullptr;
}

void DetachEffect(CEffectEx* effect) {
  if (effect) effect->Detach();
}

}  // namespace velm
