// CEffectEx: shader-effect descriptions and their hand-over to the surface
// implementation's effect operations.
#include "velm/effect.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "velm/memory.h"
#include "velm/surface.h"
#include "velm/surface_handle.h"

#pragma push_macro("GetModuleHandle")
#undef GetModuleHandle

namespace {

// Float to int, truncated toward zero; values outside the int range stop at
// its ends and NaN gives 0.
int32_t TruncateToInt(float f) {
  // NaN is tested first because every comparison with it is false, so it would otherwise reach the
  // cast, which is undefined for it.
  if (std::isnan(f)) return 0;
  // 2147483648.0f is exactly 2^31, while INT32_MAX has no exact float form, hence >= against the
  // power of two. Below it the cast is defined: 2.9 gives 2 and -2.9 gives -2.
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}

uint32_t FloatBits(float f) {
  uint32_t bits;
  // Copying the bytes keeps the exact pattern without breaking the aliasing rules: 1.0f becomes
  // 0x3F800000.
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

float BitsFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Bytes of `count` consecutive NUL-ended names.
size_t NamesSize(const char* names, int count) {
  size_t size = 0;
  // `size` is also the offset of the next name: for "ab" and "c" it goes 0, 3, 5. The list must
  // really hold `count` names, since nothing else ends the walk.
  for (int i = 0; i < count; ++i) size += std::strlen(names + size) + 1;
  return size;
}

bool Inside(const void* p, const void* block, size_t size) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(p), start = reinterpret_cast<uintptr_t>(block);
  // The first byte past the block is outside, and a size of 0 holds nothing. The order check comes
  // first because the unsigned subtraction would wrap for an address below the block.
  return p && block && at >= start && at - start < size;
}

// A zeroed parameter block of `count` entries, followed by copies of the names
// and of the data (with a NUL after it, so a copied text stays NUL-ended) when
// asked; the pointers are moved to the copies. A block of no bytes is null.
bool MakeBlock(int count, const char** names, bool copyNames, const void** data, int length, bool copyData,
               EffectParameter** out) {
  // Layout is entries, then names, then data. Two entries with the names "a" and "bc" and 3 data
  // bytes take 2 * sizeof(EffectParameter) + 5 + 4 bytes, all released by freeing the one block.
  const size_t entries = static_cast<size_t>(count) * sizeof(EffectParameter);
  const size_t namesSize = copyNames ? NamesSize(*names, count) : 0;
  const size_t dataSize = copyData ? static_cast<size_t>(length) + 1 : 0;
  *out = nullptr;
  // Success with a null block, so callers must test the return value and not the pointer.
  if (entries + namesSize + dataSize == 0) return true;
  void* block = nullptr;
  // The callers' pointers are moved only after this succeeds; on failure `*names` and `*data`
  // still point where they did.
  if (!MemAllocZero(entries + namesSize + dataSize, &block)) return false;
  char* tail = static_cast<char*>(block) + entries;
  if (copyNames) {
    std::memcpy(tail, *names, namesSize);
    *names = tail;
    tail += namesSize;
  }
  if (copyData) {
    std::memcpy(tail, *data, dataSize - 1);  // the NUL is already there
    *data = tail;
  }
  *out = static_cast<EffectParameter*>(block);
  return true;
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const char* a, const char* b) {
  // A NUL differs from any other character, so the loop stops at the end of the shorter string.
  // Only A to Z are folded, whatever the locale.
  for (; FoldAscii(*a) == FoldAscii(*b); ++a, ++b)
    if (!*a) return true;
  return false;
}

}  // namespace

CEffectEx::CEffectEx()
    : index(-1),
      flags(0),
      effectData(nullptr),
      moduleHandle(0),
      shortValue(0),
      paramCount(0),
      paramNames(nullptr),
      params(nullptr),
      attached(nullptr),
      userValue(0),
      extraValue(0),
      dataLength(0),
      reserved1(0),
      reserved2(0) {}

// Starts out with the original's pointers, which MakeBlock then moves to copies in a block of its
// own. The attachment is not copied: the new object begins detached even when the original is
// attached.
CEffectEx::CEffectEx(const CEffectEx& other)
    : index(other.index),
      flags(other.flags),
      effectData(other.effectData),
      moduleHandle(0),
      shortValue(other.shortValue),
      paramCount(other.paramCount),
      paramNames(other.paramNames),
      params(nullptr),
      attached(nullptr),
      userValue(other.userValue),
      extraValue(other.extraValue),
      dataLength(other.dataLength),
      reserved1(other.reserved1),
      reserved2(other.reserved2) {
  const int count = paramCount > 0 ? paramCount : 0;
  // Without entries or data MakeBlock returns before it moves any pointer, which would leave this
  // one on the original's names.
  if (count == 0) paramNames = nullptr;
  if (MakeBlock(count, &paramNames, paramNames != nullptr, &effectData, dataLength > 0 ? dataLength : 0,
                effectData != nullptr, &params)) {
    // The fresh entries are zeroed, so types and current values are brought over here.
    if (count) std::memcpy(params, other.params, count * sizeof(EffectParameter));
  } else {
    // Out of memory: an empty description rather than one that borrows the
    // original's blocks.
    effectData = nullptr;
    paramNames = nullptr;
    paramCount = 0;
    dataLength = 0;
  }
}

CEffectEx& CEffectEx::operator=(const CEffectEx& other) {
  if (this == &other) return *this;
  // Done while the old parameters still exist, because the implementation receives `this` and may
  // read them.
  HandBack();
  // The deep copy is made before the old block is freed, since the other description's names or
  // data may point into that block. If memory runs out, this object ends up with no parameters,
  // names or data.
  CEffectEx copy(other);
  MemFree(reinterpret_cast<void**>(&params));
  index = copy.index;
  flags = copy.flags;
  effectData = copy.effectData;
  moduleHandle = 0;
  shortValue = copy.shortValue;
  paramCount = copy.paramCount;
  paramNames = copy.paramNames;
  params = copy.params;
  userValue = copy.userValue;
  extraValue = copy.extraValue;
  dataLength = copy.dataLength;
  reserved1 = copy.reserved1;
  reserved2 = copy.reserved2;
  // Otherwise the destructor of `copy` would free the block that params, and perhaps paramNames
  // and effectData, now point into.
  copy.params = nullptr;  // now ours
  return *this;
}

CEffectEx::~CEffectEx() {
  // The module may still read the description while it lets go of it, so the
  // parameters are freed afterwards.
  HandBack();
  MemFree(reinterpret_cast<void**>(&params));
}

// Goes by `attached` and not by moduleHandle, so an implementation whose AttachEffect left the
// handle 0 is told as well. Both fields are cleared only after DetachEffect returns; a second call
// does nothing.
void CEffectEx::HandBack() {
  cSurfaceImplementation* implementation = attached;
  if (!implementation) return;
  implementation->DetachEffect(this);
  attached = nullptr;
  moduleHandle = 0;
}

void CEffectEx::DeleteThis(int deleteFlags) {
  if (deleteFlags & kEffectDeleteArray) {
    // `this` is the first element of a new[] array: the element count sits in
    // the word just before it.
    static_assert(alignof(CEffectEx) <= sizeof(size_t), "array cookie is one size_t");
    size_t* cookie = reinterpret_cast<size_t*>(this) - 1;
    // Last element first, the order in which delete[] destroys an array.
    for (size_t i = *cookie; i > 0; --i) (this + i - 1)->~CEffectEx();
    // The allocation starts at the count word, so that address is released and not `this`.
    if (deleteFlags & kDeleteFree) ::operator delete[](cookie);
    return;
  }
  this->~CEffectEx();
  if (deleteFlags & kDeleteFree) ::operator delete(this);
}

// Names and data outside the old block are kept as bare pointers, so the caller must keep them
// alive as long as the description uses them. Parameter values start again at zero.
int CEffectEx::Setup(const void* data, int length, int user, uint32_t newFlags, int count, const char* names,
                     const uint8_t* types) {
  if (count < 0) count = 0;
  // paramCount is 16 bits wide; a larger count would not survive the cast below.
  if (count > INT16_MAX) return 0;
  if (length < 0) length = 0;
  // Names or data taken from this description's own block (a copy set up
  // again over its own copies) move into the new block before the old goes.
  const size_t oldSize = params ? MemSize(params) : 0;
  const bool copyNames = count > 0 && Inside(names, params, oldSize);
  const bool copyData = Inside(data, params, oldSize);
  EffectParameter* block = nullptr;
  // Nothing has been changed up to here, so a failure leaves the previous description whole.
  if (!MakeBlock(count, &names, copyNames, &data, length, copyData, &block)) return 0;
  bool hasTexture = false;
  for (int i = 0; i < count; ++i) {
    block[i].type = types ? static_cast<int32_t>(types[i]) : int32_t{kEffectParamInt};
    if (block[i].type == kEffectParamTexture) hasTexture = true;
  }
  MemFree(reinterpret_cast<void**>(&params));
  params = block;
  // kEffectHasTexture is worked out from the types on each setup.
  flags = (newFlags & kEffectCallerFlags) | (hasTexture ? uint32_t{kEffectHasTexture} : 0u);
  effectData = data;
  dataLength = length;
  userValue = user;
  paramCount = static_cast<int16_t>(count);
  paramNames = names;
  return 1;
}

int CEffectEx::Initialize(const char* text, int user, uint32_t newFlags, int count, const char* names,
                          const uint8_t* types) {
  // The length leaves out the closing NUL. A null text is accepted as a description without data.
  const size_t length = text ? std::strlen(text) : 0;
  if (length > INT32_MAX) return 0;
  return Setup(text, static_cast<int>(length), user, newFlags, count, names, types);
}

int CEffectEx::InitializeBinary(const void* data, int size, int user, uint32_t newFlags, int count,
                                const char* names, const uint8_t* types) {
  return Setup(data, size, user, newFlags, count, names, types);
}

int CEffectEx::AttachToSurface(cSurfaceHandle* handle) {
  // An effect that already has a module handle is not attached again: the call reports success
  // even when `handle` names another surface.
  if (moduleHandle == 0 && handle) {
    cSurfaceImplementation* implementation = cSurfaceHandle::GetImplementation(handle);
    if (implementation) {
      attached = implementation;
      implementation->AttachEffect(this);
    }
  }
  // moduleHandle is not set here, so success depends on AttachEffect having filled it in.
  return moduleHandle != 0;
}

uintptr_t CEffectEx::GetModuleHandle() { return moduleHandle; }

void CEffectEx::Detach() {
  if (moduleHandle != 0 && attached) HandBack();
}

int CEffectEx::Apply(cSurfaceHandle* handle, intptr_t a, intptr_t b) {
  cSurfaceImplementation* implementation = cSurfaceHandle::GetImplementation(handle);
  return implementation ? implementation->DisplayOp98(this, a, b) : 0;
}

int CEffectEx::GetParamType(int i) { return (i >= 0 && i < paramCount) ? params[i].type : 0; }

// Position in the name list is the parameter index: with "Tint" and "Scale", "scale" gives 1. Of
// equal names the first wins; -1 means not found.
int CEffectEx::GetParamIndex(const char* name) {
  if (!name || !paramNames) return -1;
  const char* at = paramNames;
  for (int i = 0; i < paramCount; ++i) {
    if (EqualIgnoringCase(at, name)) return i;
    at += std::strlen(at) + 1;
  }
  return -1;
}

int CEffectEx::GetIndex() { return index; }
uint32_t CEffectEx::GetFlags() { return flags; }
int CEffectEx::GetParamCount() { return paramCount; }

int CEffectEx::GetParamInt(int i) {
  // Tested before the range check, as this index stands for extraValue and not for an entry of
  // params.
  if (i == kEffectExtraValueIndex) return extraValue;
  if (i < 0 || i >= paramCount) return 0;
  switch (params[i].type) {
    case kEffectParamInt:
    case kEffectParamInt2:
      return static_cast<int32_t>(params[i].value);
    case kEffectParamFloat:
      // The entry holds the float's bit pattern, so it is turned back into a float before
      // truncating: 2.9 reads as 2.
      return TruncateToInt(BitsFloat(params[i].value));
    default:
      return 0;
  }
}

float CEffectEx::GetParamFloat(int i) {
  if (i < 0 || i >= paramCount) return 0.0f;
  switch (params[i].type) {
    case kEffectParamInt:
    case kEffectParamInt2:
      return static_cast<float>(static_cast<int32_t>(params[i].value));
    case kEffectParamFloat:
      return BitsFloat(params[i].value);
    default:
      return 0.0f;
  }
}

int CEffectEx::GetParamTexture(int i) {
  if (i < 0 || i >= paramCount || params[i].type != kEffectParamTexture) return 0;
  return static_cast<int32_t>(params[i].value);
}

void CEffectEx::SetIndex(int value) { index = value; }

uint32_t CEffectEx::SetFlags(uint32_t value) {
  const uint32_t old = flags;
  flags = (flags & ~kEffectCallerFlags) | (value & kEffectCallerFlags);
  // The bits that changed, 0 when the call made no difference.
  return old ^ flags;
}

// The callers have already checked `i`. Values are compared as bits, so an unchanged one causes no
// notification, while 0.0f and -0.0f count as different.
void CEffectEx::StoreParameter(int i, uint32_t value) {
  if (params[i].value == value) return;
  params[i].value = value;
  if (moduleHandle != 0 && attached) attached->EffectParameterChanged(this, i);
}

void CEffectEx::SetParamInt(int i, int value) {
  if (i == kEffectExtraValueIndex) {
    extraValue = value;
    return;
  }
  if (i < 0 || i >= paramCount) return;
  switch (params[i].type) {
    case kEffectParamInt:
    case kEffectParamInt2:
      StoreParameter(i, static_cast<uint32_t>(value));
      break;
    case kEffectParamFloat:
      // Converted to the parameter's own type first: 3 is stored as 0x40400000. Integers beyond
      // 2^24 may be rounded.
      StoreParameter(i, FloatBits(static_cast<float>(value)));
      break;
    default:
      break;
  }
}

void CEffectEx::SetParamFloat(int i, float value) {
  if (i < 0 || i >= paramCount) return;
  switch (params[i].type) {
    case kEffectParamInt:
    case kEffectParamInt2:
      // Truncated and clamped by TruncateToInt, so 1e10f is stored as INT32_MAX and NaN as 0.
      StoreParameter(i, static_cast<uint32_t>(TruncateToInt(value)));
      break;
    case kEffectParamFloat:
      StoreParameter(i, FloatBits(value));
      break;
    default:
      break;
  }
}

void CEffectEx::SetParamTexture(int i, int value) {
  if (i < 0 || i >= paramCount || params[i].type != kEffectParamTexture) return;
  params[i].value = static_cast<uint32_t>(value);
}

// Only the low 16 bits are kept: 70000 is stored as 4464.
void CEffectEx::SetShortValue(int value) { shortValue = static_cast<int16_t>(value); }
int CEffectEx::GetShortValue() { return shortValue; }
int CEffectEx::GetUserValue() { return userValue; }

// Gives null when memory runs out. The result is a single object, to be released with
// DeleteEffect.
extern "C" CEffectEx* NewEffect() { return new (std::nothrow) CEffectEx(); }

extern "C" void DeleteEffect(CEffectEx* effect) {
  // Without kEffectDeleteArray, since NewEffect's object has no count word before it.
  if (effect) effect->DeleteThis(kDeleteFree);
}

#pragma pop_macro("GetModuleHandle")
