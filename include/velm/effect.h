// CEffectEx: the description of one shader effect that a display module can
// apply when a surface is drawn: the effect's source text or compiled data, its
// typed parameters with their names, and the module's handle once the effect is
// attached to one of its surfaces.
//
// The library's own surfaces never compile effects; the description only hands
// itself to the surface implementation's effect operations (attach, apply,
// detach, parameter changed).
//
// The order of the virtual operations is a binary interface: the player keeps
// its own copy of the table and calls the operations by slot. Never reorder,
// insert or remove one. Slot 0 is DeleteThis(flags) instead of a C++ virtual
// destructor, so that it takes the delete flags and the table keeps one slot
// for it.
#pragma once

#include <cstdint>

#include "velm/platform.h"

class cSurfaceHandle;
class cSurfaceImplementation;

// Parameter types.
enum : int32_t {
  kEffectParamInt = 0,
  kEffectParamFloat = 1,
  kEffectParamInt2 = 2,
  kEffectParamTexture = 3,
};

// Flag set by the library when a texture parameter exists; the caller owns the
// low 28 bits.
enum : uint32_t {
  kEffectHasTexture = 0x10000000u,
  kEffectCallerFlags = 0x0FFFFFFFu,
};

// Parameter index that reaches the extra value through GetParamInt/SetParamInt.
enum : int { kEffectExtraValueIndex = -2 };

// Delete flag of DeleteThis besides kDeleteFree: `this` is the first element of
// an array made with new[] and every element is destroyed.
enum : int { kEffectDeleteArray = 2 };

// One parameter: its type and 32 bits of value (int32 for the integer types,
// float bits for type 1, a texture handle for type 3).
struct EffectParameter {
  int32_t type;
  uint32_t value;
};
VELM_LAYOUT_SIZE(EffectParameter, 8);

// windows.h maps GetModuleHandle to its A/W forms; the member keeps its own
// name. Callers in a unit that includes windows.h use ModuleHandle().
#pragma push_macro("GetModuleHandle")
#undef GetModuleHandle

class CEffectEx {
 public:
  // Index -1, every other field 0.
  CEffectEx();
  // A copy owns everything it points at: its own parameter array and its own
  // copies of the names and of the effect data, so it outlives the original.
  // The copy is not attached to any surface.
  CEffectEx(const CEffectEx& other);
  // Detaches this description from its surface first (as destruction does),
  // then copies as the copy constructor.
  CEffectEx& operator=(const CEffectEx& other);
  // Frees the parameters and hands the description back to the surface
  // implementation it was attached to.
  ~CEffectEx();

  // ---- Virtual operations, in slot order ----
  /*  0 */ virtual void DeleteThis(int flags);
  /*  1 */ virtual int Initialize(const char* text, int userValue, uint32_t flags, int count, const char* names,
                                  const uint8_t* types);
  /*  2 */ virtual int AttachToSurface(cSurfaceHandle* handle);
  /*  3 */ virtual uintptr_t GetModuleHandle();
  /*  4 */ virtual void Detach();
  /*  5 */ virtual int Apply(cSurfaceHandle* handle, intptr_t a, intptr_t b);
  /*  6 */ virtual int GetParamType(int index);
  /*  7 */ virtual int GetParamIndex(const char* name);
  /*  8 */ virtual int GetIndex();
  /*  9 */ virtual uint32_t GetFlags();
  /* 10 */ virtual int GetParamCount();
  /* 11 */ virtual int GetParamInt(int index);
  /* 12 */ virtual float GetParamFloat(int index);
  /* 13 */ virtual int GetParamTexture(int index);
  /* 14 */ virtual void SetIndex(int value);
  /* 15 */ virtual uint32_t SetFlags(uint32_t value);
  /* 16 */ virtual void SetParamInt(int index, int value);
  /* 17 */ virtual void SetParamFloat(int index, float value);
  /* 18 */ virtual void SetParamTexture(int index, int value);
  /* 19 */ virtual void SetShortValue(int value);
  /* 20 */ virtual int GetShortValue();
  /* 21 */ virtual int GetUserValue();
  /* 22 */ virtual int InitializeBinary(const void* data, int size, int userValue, uint32_t flags, int count,
                                        const char* names, const uint8_t* types);

  uintptr_t ModuleHandle() { return GetModuleHandle(); }
  cSurfaceImplementation* AttachedImplementation() const { return attached; }
  const void* EffectData() const { return effectData; }
  int DataLength() const { return dataLength; }
  const char* ParameterNames() const { return paramNames; }

  // Fields in their binary order.
  int32_t index;
  uint32_t flags;
  const void* effectData;      // source text (NUL-ended) or compiled data; borrowed unless a copy
  uintptr_t moduleHandle;      // set by the display module that accepts the effect; 0 = not attached
  int16_t shortValue;
  int16_t paramCount;
  const char* paramNames;      // paramCount consecutive NUL-ended UTF-8 names; borrowed unless a copy
  EffectParameter* params;     // owned block (MemAlloc): the entries, then a copy's names and data
  cSurfaceImplementation* attached;
  int32_t userValue;
  int32_t extraValue;
  int32_t dataLength;          // text length without the NUL, or the size of the compiled data
  int32_t reserved1;
  int32_t reserved2;

 private:
  // Sets up the description over `data` (text or compiled data of `length`
  // bytes). The parameter block is replaced; names and data that lie inside
  // the block being replaced are copied into the new one first. Returns 0 and
  // leaves the description as it was when memory runs out or the count does
  // not fit its 16-bit field.
  int Setup(const void* data, int length, int user, uint32_t newFlags, int count, const char* names,
            const uint8_t* types);
  // Calls the remembered implementation's DetachEffect and forgets it.
  void HandBack();
  // Stores a new value of parameter i and notifies the attached surface when
  // it changed.
  void StoreParameter(int i, uint32_t value);
};

#pragma pop_macro("GetModuleHandle")

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
VELM_LAYOUT_OFFSET(CEffectEx, index, 4);
VELM_LAYOUT_OFFSET(CEffectEx, flags, 8);
VELM_LAYOUT_OFFSET(CEffectEx, effectData, 12);
VELM_LAYOUT_OFFSET(CEffectEx, moduleHandle, 16);
VELM_LAYOUT_OFFSET(CEffectEx, shortValue, 20);
VELM_LAYOUT_OFFSET(CEffectEx, paramCount, 22);
VELM_LAYOUT_OFFSET(CEffectEx, paramNames, 24);
VELM_LAYOUT_OFFSET(CEffectEx, params, 28);
VELM_LAYOUT_OFFSET(CEffectEx, attached, 32);
VELM_LAYOUT_OFFSET(CEffectEx, userValue, 36);
VELM_LAYOUT_OFFSET(CEffectEx, extraValue, 40);
VELM_LAYOUT_OFFSET(CEffectEx, dataLength, 44);
VELM_LAYOUT_OFFSET(CEffectEx, reserved1, 48);
VELM_LAYOUT_OFFSET(CEffectEx, reserved2, 52);
VELM_LAYOUT_SIZE(CEffectEx, 56);
#pragma GCC diagnostic pop

// A new heap description, constructed; 0 when memory runs out.
extern "C" VELMKIT_API CEffectEx* NewEffect();
// Deletes a description made by NewEffect (through its slot 0); null accepted.
extern "C" VELMKIT_API void DeleteEffect(CEffectEx* effect);
