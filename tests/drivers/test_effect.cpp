// CEffectEx: typed parameters and their conversions, the extra value, names
// found without regard to case, change notifications, copies, and the
// hand-over of attach, apply and detach to the surface implementation.
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/seams.h"
#include "velm/effect.h"
#include "velm/surface.h"

namespace {

// What a surface implementation was asked to do with effects.
struct EffectCall {
  int op;  // 96 attach, 97 detach, 98 apply, 99 parameter changed
  CEffectEx* effect;
  intptr_t a, b;
  // The effect is compared by address, so an expected call matches the very object and not an
  // equal copy of it.
  bool operator==(const EffectCall& o) const { return op == o.op && effect == o.effect && a == o.a && b == o.b; }
};
// Lets a failed comparison of call lists print the calls in readable form. It has to stay in the
// namespace of EffectCall, where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const EffectCall& c) {
  return os << "{op " << c.op << ", " << c.effect << ", " << c.a << ", " << c.b << "}";
}

// A surface that records the effect operations it receives. As a display
// module it accepts attached effects by setting their module handle (and
// clears it on detach); as a library surface it leaves them unattached.
class RecordingSurface : public cSurfaceImplementation {
 public:
  // The flag decides whether AttachEffect leaves a module handle behind. The tests rely on this:
  // AttachToSurface returns 1 on a module surface and 0 on a library one.
  explicit RecordingSurface(bool module) : module_(module) {}
  cSurfaceImplementation* CreateCompatible(int, int) override { return nullptr; }
  void AttachEffect(CEffectEx* effect) override {
    calls.push_back({96, effect, 0, 0});
    // The tests compare the handle with 0 alone, so any other non-zero value would serve as well.
    if (module_) effect->moduleHandle = 0x5EED;
  }
  void DetachEffect(CEffectEx* effect) override {
    calls.push_back({97, effect, 0, 0});
    // With the handle back at 0 the effect counts as unattached, which is why a second Detach
    // records nothing.
    if (module_) effect->moduleHandle = 0;
  }
  // Keeps both arguments as received and answers with a fixed number, so the test of Apply can
  // tell that the result comes from here.
  int DisplayOp98(CEffectEx* effect, intptr_t a, intptr_t b) override {
    calls.push_back({98, effect, a, b});
    return 55;
  }
  // The parameter index is stored in a, and b stays 0. Expected notifications are therefore
  // written {99, effect, index, 0}.
  void EffectParameterChanged(CEffectEx* effect, int index) override { calls.push_back({99, effect, index, 0}); }
  std::vector<EffectCall> calls;

 private:
  bool module_;
};

// The leading fields of a surface handle: the implementation, the origin and
// the last error.
struct HandleFields {
  // Order and sizes must match the start of cSurfaceHandle, because AsHandle reinterprets this
  // struct as one. Nothing beyond lastError exists here, so code reached through such a handle
  // must not read further fields.
  cSurfaceImplementation* implementation;
  int32_t originX, originY, lastError;
};
// No copy is made: the fields and the surface they point to must outlive the use of the handle.
cSurfaceHandle* AsHandle(HandleFields* fields) { return reinterpret_cast<cSurfaceHandle*>(fields); }

// Four parameters, one of each type.
const char kNames[] = "Alpha\0Scale\0Steps\0Overlay\0";
// Entry i is the type of the i-th name in kNames, so the two lists have to be changed together.
const uint8_t kTypes[] = {kEffectParamInt, kEffectParamFloat, kEffectParamInt2, kEffectParamTexture};
const char kText[] = "float4 ps_main() : COLOR { return 0; }";

// ASSERT_EQ needs a void function, and a failure leaves this helper only; the calling test would
// go on with an effect that was not set up.
void InitFour(CEffectEx& e) { ASSERT_EQ(1, e.Initialize(kText, 7, 0x201, 4, kNames, kTypes)); }

// ---- Initialisation and flags ----

TEST(Effect, ConstructionAndInitialisation) {
  CEffectEx e;
  EXPECT_EQ(-1, e.GetIndex());
  EXPECT_EQ(0, e.GetParamCount());
  EXPECT_EQ(0u, e.GetFlags());
  EXPECT_EQ(0u, e.ModuleHandle());
  // A lookup before any Initialize must cope with there being no names at all.
  EXPECT_EQ(-1, e.GetParamIndex("Alpha"));

  InitFour(e);
  EXPECT_EQ(4, e.GetParamCount());
  EXPECT_EQ(7, e.GetUserValue());
  EXPECT_EQ(static_cast<int>(std::strlen(kText)), e.DataLength());
  EXPECT_EQ(static_cast<const void*>(kText), e.EffectData());  // text is borrowed
  // The caller passed just 0x201. The texture flag was added because the type list holds a texture
  // parameter.
  EXPECT_EQ(0x201u | kEffectHasTexture, e.GetFlags());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kTypes[i], e.GetParamType(i)) << i;

  // The zero in third place tells a stored size from a measured one: a string length would give 2,
  // while DataLength must answer 5.
  static const uint8_t blob[] = {1, 2, 0, 3, 4};
  CEffectEx b;
  // Of 0xF0000001 the top four bits are dropped, which leaves 0x1. With a null type list no
  // texture flag is added either.
  ASSERT_EQ(1, b.InitializeBinary(blob, sizeof blob, 3, 0xF0000001u, 2, kNames, nullptr));
  EXPECT_EQ(5, b.DataLength());
  EXPECT_EQ(0x1u, b.GetFlags()) << "the caller owns the low 28 bits only; no texture parameter";
  EXPECT_EQ(kEffectParamInt, b.GetParamType(1)) << "without a type list every parameter is an integer";
  // The short value keeps the low 16 bits, so 0x12345 reads back as 0x2345.
  b.SetShortValue(0x12345);
  EXPECT_EQ(0x2345, b.GetShortValue());
}

TEST(Effect, SetFlagsKeepsTheTextureFlagAndReportsChangedBits) {
  CEffectEx e;
  InitFour(e);
  // The result is the exclusive or of old and new caller bits: 0x201 ^ 0x030 = 0x231. The texture
  // flag is not the caller's to change, so it does not appear in the result.
  EXPECT_EQ(0x201u ^ 0x030u, e.SetFlags(0x030));
  EXPECT_EQ(0x030u | kEffectHasTexture, e.GetFlags());
  // Cut to 28 bits, 0xE0000030 is the 0x030 already set, so no bit counts as changed.
  EXPECT_EQ(0u, e.SetFlags(0xE0000030u));
  EXPECT_EQ(0x030u | kEffectHasTexture, e.GetFlags());
}

TEST(Effect, CountsThatDoNotFitAreRefusedAndFailuresLeaveTheDescription) {
  CEffectEx e;
  InitFour(e);
  // 40000 names of one letter plus terminator make a well-formed list, so the count alone can be
  // the reason for the refusal.
  std::vector<char> names(40000 * 2, '\0');
  for (size_t i = 0; i < names.size(); i += 2) names[i] = 'n';
  EXPECT_EQ(0, e.Initialize("x", 1, 0, 40000, names.data(), nullptr));
  // The refused call passed user value 1 and another count; still reading 4 and 7 shows that
  // nothing was written before the check.
  EXPECT_EQ(4, e.GetParamCount());
  EXPECT_EQ(7, e.GetUserValue());

  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(0, e.Initialize("x", 1, 0, 3, kNames, nullptr)) << "out of memory must not report success";
  EXPECT_EQ(4, e.GetParamCount());
  // The old names must still be searchable, so a failed set-up may not drop them before the new
  // memory is there.
  EXPECT_EQ(1, e.GetParamIndex("scale"));

  // A negative count is taken as 0 and succeeds, unlike one that is too large, and it does replace
  // the four parameters.
  EXPECT_EQ(1, e.Initialize("x", 1, 0, -5, kNames, nullptr));
  EXPECT_EQ(0, e.GetParamCount());
}

// ---- Parameters ----

TEST(Effect, TypedConversions) {
  enum Kind { kInt, kFloat, kTexture };
  struct Case {
    int index;
    // A double holds each int and float in the table closely enough for the cast back to the
    // setter's own type to give the intended value.
    Kind set;
    double value;
    int wantInt;
    float wantFloat;
    int wantTexture;
  };
  // An integer parameter converts when it is set: 3.9 is stored as 3 and reads as 3.0f. A float
  // parameter converts when it is read: 2.7 stays 2.7f and gives 2 as an int. For 1e10 the integer
  // parameter stores INT_MAX, 2147483647, which has no exact float and so reads as 2147483648.0f.
  const Case cases[] = {
      {1, kFloat, -2.7, -2, -2.7f, 0},  // truncated toward zero
      {1, kFloat, 2.7, 2, 2.7f, 0},
      {1, kInt, 5, 5, 5.0f, 0},
      {1, kFloat, 1e10, INT_MAX, 1e10f, 0},  // outside the int range: its ends
      {1, kFloat, -1e10, INT_MIN, -1e10f, 0},
      {0, kInt, -7, -7, -7.0f, 0},
      {0, kFloat, 3.9, 3, 3.0f, 0},
      {0, kFloat, -3.9, -3, -3.0f, 0},
      {0, kFloat, 1e10, INT_MAX, 2147483648.0f, 0},
      {0, kTexture, 9, 0, 0.0f, 0},  // textures only go to texture parameters
      {2, kInt, 123456789, 123456789, 123456789.0f, 0},
      {2, kFloat, 0.5, 0, 0.0f, 0},
      {3, kTexture, 9, 0, 0.0f, 9},
      {3, kInt, 4, 0, 0.0f, 0},  // numbers do not reach a texture
      {3, kFloat, 4, 0, 0.0f, 0},
  };
  // Each case gets a fresh effect, so a value left by an earlier row cannot make a wrong
  // conversion look right.
  for (const Case& c : cases) {
    CEffectEx e;
    InitFour(e);
    if (c.set == kInt) e.SetParamInt(c.index, static_cast<int>(c.value));
    if (c.set == kFloat) e.SetParamFloat(c.index, static_cast<float>(c.value));
    if (c.set == kTexture) e.SetParamTexture(c.index, static_cast<int>(c.value));
    SCOPED_TRACE(testing::Message() << "parameter " << c.index << " set " << c.set << " to " << c.value);
    EXPECT_EQ(c.wantInt, e.GetParamInt(c.index));
    // Exact comparison works because both sides round alike; 123456789, for instance, becomes
    // 123456792 as a float on either side.
    EXPECT_EQ(c.wantFloat, e.GetParamFloat(c.index));
    EXPECT_EQ(c.wantTexture, e.GetParamTexture(c.index));
  }

  CEffectEx e;
  InitFour(e);
  // C++ leaves the conversion of NaN to an integer undefined, so the 0 has to come from an
  // explicit case in the code.
  e.SetParamFloat(1, std::nanf(""));
  EXPECT_EQ(0, e.GetParamInt(1)) << "NaN reads as 0";
  e.SetParamFloat(0, std::nanf(""));
  EXPECT_EQ(0, e.GetParamInt(0));
}

TEST(Effect, OutOfRangeIndexesAndTheExtraValue) {
  velm::SetGuardPageMode(true);  // a read or write past the array faults
  RecordingSurface module(true);
  HandleFields handle{&module, 0, 0, 0};
  CEffectEx e;
  InitFour(e);
  // Attached to a module surface on purpose: a change that wrongly passed the range check would
  // show up as a recorded notification.
  ASSERT_EQ(1, e.AttachToSurface(AsHandle(&handle)));
  module.calls.clear();
  // The values sit just outside 0 to 3, at the ends of the int range, and at the ends of the
  // 16-bit range. The index of the extra value is not among them and is handled below.
  for (int i : {-1, -3, 4, 5, INT_MIN, INT_MAX, 32767, -32768}) {
    SCOPED_TRACE(i);
    e.SetParamInt(i, 11);
    e.SetParamFloat(i, 1.5f);
    e.SetParamTexture(i, 12);
    EXPECT_EQ(0, e.GetParamType(i));
    EXPECT_EQ(0, e.GetParamInt(i));
    EXPECT_EQ(0.0f, e.GetParamFloat(i));
    EXPECT_EQ(0, e.GetParamTexture(i));
  }
  // The in-range parameters must still be 0. Had 11, 1.5f or 12 landed in one of them, the sum
  // would read 11, 1 or 12.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0, e.GetParamInt(i) + e.GetParamTexture(i)) << i;

  e.SetParamInt(kEffectExtraValueIndex, 0x1234);
  EXPECT_EQ(0x1234, e.GetParamInt(kEffectExtraValueIndex));
  // The extra value is an integer and is not converted: read as a float it gives 0 even while it
  // holds 0x1234.
  EXPECT_EQ(0.0f, e.GetParamFloat(kEffectExtraValueIndex));
  e.SetParamFloat(kEffectExtraValueIndex, 3.0f);
  EXPECT_EQ(0x1234, e.GetParamInt(kEffectExtraValueIndex)) << "only SetParamInt reaches the extra value";
  EXPECT_TRUE(module.calls.empty()) << "nothing out of range and no extra value is notified";

  // Without Initialize the count is 0, so even index 0 is out of range and must be turned away
  // before any parameter storage is touched.
  CEffectEx empty;
  EXPECT_EQ(0, empty.GetParamInt(0));
  empty.SetParamInt(0, 1);
}

TEST(Effect, OnlyChangesOfAnAttachedEffectAreNotified) {
  struct Case {
    const char* what;
    // The lambdas in the table capture nothing, so they convert to plain function pointers.
    void (*change)(CEffectEx&);
    // Holds for an attached effect on a module surface; on a library surface no row may notify.
    bool notified;
    int index;
  };
  // Old and new are compared in the parameter's own type. 3.9 on an integer becomes 3, equal to
  // the stored 3, so nothing is sent. Setting the float parameter to 0 is a change from 0.25,
  // although GetParamInt already read 0 before it. A texture is not notified even when it changes.
  const Case cases[] = {
      {"same int", [](CEffectEx& e) { e.SetParamInt(0, 3); }, false, 0},
      {"3.9 on int 3", [](CEffectEx& e) { e.SetParamFloat(0, 3.9f); }, false, 0},
      {"new int", [](CEffectEx& e) { e.SetParamInt(0, 4); }, true, 0},
      {"float on int", [](CEffectEx& e) { e.SetParamFloat(0, 4.2f); }, true, 0},
      {"same float", [](CEffectEx& e) { e.SetParamFloat(1, 0.25f); }, false, 1},
      {"int equal to float", [](CEffectEx& e) { e.SetParamInt(1, 0); }, true, 1},
      {"new float", [](CEffectEx& e) { e.SetParamFloat(1, 0.5f); }, true, 1},
      {"second int kind", [](CEffectEx& e) { e.SetParamInt(2, 8); }, true, 2},
      {"texture", [](CEffectEx& e) { e.SetParamTexture(3, 77); }, false, 3},
      {"extra value", [](CEffectEx& e) { e.SetParamInt(kEffectExtraValueIndex, 5); }, false, 0},
  };
  for (bool module : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (module ? " on a module surface" : " on a library surface"));
      RecordingSurface surface(module);
      HandleFields handle{&surface, 0, 0, 0};
      CEffectEx e;
      InitFour(e);
      // These start values are what the "same" rows repeat. They are set before attaching, and the
      // calls are cleared afterwards, so only the row's own change can be recorded.
      e.SetParamInt(0, 3);
      e.SetParamFloat(1, 0.25f);
      e.AttachToSurface(AsHandle(&handle));
      surface.calls.clear();
      c.change(e);
      if (c.notified && module) {
        EXPECT_EQ((std::vector<EffectCall>{{99, &e, c.index, 0}}), surface.calls);
      } else {
        EXPECT_TRUE(surface.calls.empty());
      }
      e.Detach();
      surface.calls.clear();
      c.change(e);
      EXPECT_TRUE(surface.calls.empty()) << "a detached effect notifies nobody";
    }
  }
  // An effect that never had a surface must still store its values, with nobody to tell.
  CEffectEx unattached;
  InitFour(unattached);
  unattached.SetParamInt(0, 9);
  EXPECT_EQ(9, unattached.GetParamInt(0));
}

TEST(Effect, ParameterNamesCompareWithoutCase) {
  CEffectEx e;
  InitFour(e);
  // The misses test the ends of a name: a shorter prefix, a longer word, an empty name, and a
  // trailing blank or control character must not match.
  const struct {
    const char* name;
    int want;
  } cases[] = {
      {"Alpha", 0}, {"alpha", 0}, {"ALPHA", 0}, {"sCaLe", 1},  {"steps", 2}, {"OVERLAY", 3},
      {"Alph", -1}, {"Alphas", -1}, {"", -1},  {"Overlay ", -1}, {"Scale\x01", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, e.GetParamIndex(c.name)) << c.name;
  EXPECT_EQ(-1, e.GetParamIndex(nullptr));

  CEffectEx twice;
  // The list holds a, B and b. Without regard to case the last two are equal, so the lookup stops
  // at index 1.
  ASSERT_EQ(1, twice.Initialize("", 0, 0, 3, "a\0B\0b\0", nullptr));
  EXPECT_EQ(1, twice.GetParamIndex("b")) << "the first match wins";

  CEffectEx nameless;
  // A null name list is allowed with a count above 0; the parameters exist, but no lookup finds
  // them.
  ASSERT_EQ(1, nameless.Initialize("", 0, 0, 2, nullptr, nullptr));
  EXPECT_EQ(-1, nameless.GetParamIndex("a"));
}

// ---- Copies ----

TEST(Effect, CopiesOwnTheirParametersNamesAndData) {
  velm::SetGuardPageMode(true);
  // The original's names and text live in blocks that go away with it.
  std::string* names = new std::string(kNames, sizeof kNames);
  std::string* text = new std::string(kText);
  RecordingSurface module(true);
  HandleFields handle{&module, 0, 0, 0};
  CEffectEx* original = new CEffectEx;
  // The original borrows the text, so the string must live until the original is deleted. The
  // copies have to do without it.
  ASSERT_EQ(1, original->Initialize(text->c_str(), 7, 0x201, 4, names->data(), kTypes));
  // The top bit is set, so the check further down casts to unsigned before comparing.
  original->SetIndex(0x80FFFFFF);
  original->SetShortValue(3);
  original->SetParamInt(0, 10);
  original->SetParamFloat(1, 2.5f);
  original->SetParamTexture(3, 42);
  original->SetParamInt(kEffectExtraValueIndex, 99);
  ASSERT_EQ(1, original->AttachToSurface(AsHandle(&handle)));

  CEffectEx copy(*original);
  CEffectEx assigned;
  // The target already has a description, so the assignment has to replace one and not just fill
  // an empty object.
  InitFour(assigned);
  assigned = *original;
  for (CEffectEx* c : {&copy, &assigned}) {
    EXPECT_EQ(0u, c->ModuleHandle()) << "a copy is not attached";
    EXPECT_EQ(nullptr, c->AttachedImplementation());
  }
  // Done after the copies were taken: they must go on reading 10 while the original holds 11.
  original->SetParamInt(0, 11);
  module.calls.clear();
  // Built while the original is alive; after the delete the pointer serves as a value to compare
  // and is not followed.
  const std::vector<EffectCall> handedBack{{97, original, 0, 0}};
  original->DeleteThis(kDeleteFree);  // the module gets it back
  EXPECT_EQ(handedBack, module.calls);
  delete names;
  delete text;

  // By now the original, its names and its text are gone, so whatever is read here must come from
  // memory the copies own.
  for (CEffectEx* c : {&copy, &assigned}) {
    EXPECT_EQ(0x80FFFFFF, static_cast<uint32_t>(c->GetIndex()));
    EXPECT_EQ(3, c->GetShortValue());
    EXPECT_EQ(7, c->GetUserValue());
    EXPECT_EQ(0x201u | kEffectHasTexture, c->GetFlags());
    EXPECT_EQ(10, c->GetParamInt(0));
    EXPECT_EQ(2.5f, c->GetParamFloat(1));
    EXPECT_EQ(42, c->GetParamTexture(3));
    EXPECT_EQ(99, c->GetParamInt(kEffectExtraValueIndex));
    EXPECT_EQ(3, c->GetParamIndex("OVERLAY"));
    ASSERT_EQ(static_cast<int>(std::strlen(kText)), c->DataLength());
    EXPECT_STREQ(kText, static_cast<const char*>(c->EffectData()));
  }
  copy.SetParamInt(0, 1);
  EXPECT_EQ(10, assigned.GetParamInt(0)) << "copies share nothing";
  // The one call is the hand-back of the original; changing a parameter of the copy has added
  // none.
  EXPECT_TRUE(module.calls.size() == 1) << "copies never reach the original's surface";
}

TEST(Effect, CopiesOfBinaryDataAndSettingUpAgainOverOwnCopies) {
  velm::SetGuardPageMode(true);
  std::vector<uint8_t>* blob = new std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF};
  CEffectEx original;
  ASSERT_EQ(1, original.InitializeBinary(blob->data(), 4, 1, 0, 2, kNames, kTypes));
  // This is the copy constructor, not the assignment. It has to take the length from the object,
  // since binary data carries no terminator.
  CEffectEx copy = original;
  delete blob;
  ASSERT_EQ(4, copy.DataLength());
  EXPECT_EQ(0, std::memcmp(copy.EffectData(), "\xDE\xAD\xBE\xEF", 4));

  // Set up again over the names and data that the copy itself owns.
  ASSERT_EQ(1, copy.InitializeBinary(copy.EffectData(), copy.DataLength(), 2, 0, 2, copy.ParameterNames(), kTypes));
  // InitializeBinary was given pointers into blocks that the copy owns. It must take the new data
  // from them before it lets them go, or it would read freed memory.
  EXPECT_EQ(0, std::memcmp(copy.EffectData(), "\xDE\xAD\xBE\xEF", 4));
  EXPECT_EQ(1, copy.GetParamIndex("scale"));

  copy = copy;  // self-assignment keeps everything
  EXPECT_EQ(1, copy.GetParamIndex("scale"));

  // Copying an effect that was never set up must give another such effect, with a null data
  // pointer and not an empty block.
  CEffectEx empty;
  CEffectEx emptyCopy(empty);
  EXPECT_EQ(0, emptyCopy.GetParamCount());
  EXPECT_EQ(nullptr, emptyCopy.EffectData());
}

TEST(Effect, AssigningOverAnAttachedEffectHandsItBack) {
  RecordingSurface module(true);
  HandleFields handle{&module, 0, 0, 0};
  CEffectEx source;
  InitFour(source);
  {
    CEffectEx target;
    // Attaching needs no Initialize first: the target here has no description at all.
    ASSERT_EQ(1, target.AttachToSurface(AsHandle(&handle)));
    // The assignment has to hand the target back before it overwrites the attachment, or the
    // module would keep an effect that no longer knows about it.
    target = source;
    EXPECT_EQ(0u, target.ModuleHandle());
    EXPECT_EQ(nullptr, target.AttachedImplementation());
    EXPECT_EQ((std::vector<EffectCall>{{96, &target, 0, 0}, {97, &target, 0, 0}}), module.calls);
    // Cleared so that the destructor at the end of the block is judged alone; it must not send a
    // second 97.
    module.calls.clear();
  }
  EXPECT_TRUE(module.calls.empty()) << "handed back once only";
}

// ---- Attach, apply, detach ----

TEST(Effect, AttachApplyAndDetachGoToTheImplementation) {
  RecordingSurface module(true), library(false);
  // The module handle has origin 5, 6. Apply must not add it in: the recorded call holds -1 and
  // 0x10000 just as they were passed.
  HandleFields moduleHandle{&module, 5, 6, 0}, libraryHandle{&library, 0, 0, 0};
  {
    CEffectEx e;
    EXPECT_EQ(1, e.AttachToSurface(AsHandle(&moduleHandle)));
    // The answer is 1 because the effect is attached, not because this surface took it; the
    // library surface is expected to have no calls at the end.
    EXPECT_EQ(1, e.AttachToSurface(AsHandle(&libraryHandle))) << "already attached: nothing more";
    // 0x10000 would be lost in a 16-bit argument, and 55 is the recorder's own answer passed back.
    EXPECT_EQ(55, e.Apply(AsHandle(&moduleHandle), -1, 0x10000));
    EXPECT_EQ(0, e.Apply(nullptr, 1, 2));
    e.Detach();
    e.Detach();  // a second detach calls nothing
    EXPECT_EQ(0u, e.ModuleHandle());
    EXPECT_EQ((std::vector<EffectCall>{{96, &e, 0, 0}, {98, &e, -1, 0x10000}, {97, &e, 0, 0}}), module.calls);
    module.calls.clear();
  }
  EXPECT_TRUE(module.calls.empty()) << "a detached effect is not handed back again when destroyed";
  EXPECT_TRUE(library.calls.empty());

  {
    CEffectEx e;
    EXPECT_EQ(0, e.AttachToSurface(AsHandle(&libraryHandle))) << "library surfaces leave it unattached";
    // The implementation is remembered even though the attach returned 0, and the destructor
    // depends on it.
    EXPECT_EQ(&library, e.AttachedImplementation());
    // Detach looks at the module handle, which is 0 here, so it calls nothing. It leaves the
    // hand-back to the destructor, which goes by the remembered implementation.
    e.Detach();
    EXPECT_EQ((std::vector<EffectCall>{{96, &e, 0, 0}}), library.calls) << "Detach on it calls nothing";
    library.calls.clear();
  }
  EXPECT_EQ(1u, library.calls.size()) << "destruction still hands it back";
  // The effect is gone by now, so the test looks at the operation and not at the address.
  EXPECT_EQ(97, library.calls[0].op);

  CEffectEx e;
  EXPECT_EQ(0, e.AttachToSurface(nullptr));
  // A handle without an implementation is treated like a null handle: attach and apply return 0,
  // and nothing is remembered.
  HandleFields none{nullptr, 0, 0, 0};
  EXPECT_EQ(0, e.AttachToSurface(AsHandle(&none)));
  EXPECT_EQ(0, e.Apply(AsHandle(&none), 0, 0));
  EXPECT_EQ(nullptr, e.AttachedImplementation());
}

TEST(Effect, HeapDescriptionsAndArrays) {
  RecordingSurface library(false);
  HandleFields handle{&library, 0, 0, 0};
  CEffectEx* one = NewEffect();
  ASSERT_NE(nullptr, one);
  EXPECT_EQ(-1, one->GetIndex());
  one->AttachToSurface(AsHandle(&handle));
  library.calls.clear();
  DeleteEffect(one);
  // The pointer is compared as a value after the object was freed; it must not be dereferenced
  // here.
  EXPECT_EQ((std::vector<EffectCall>{{97, one, 0, 0}}), library.calls);
  DeleteEffect(nullptr);

  velm::SetGuardPageMode(true);
  CEffectEx* array = new CEffectEx[3];
  for (int i = 0; i < 3; ++i) {
    InitFour(array[i]);
    array[i].AttachToSurface(AsHandle(&handle));
  }
  library.calls.clear();
  // Called on the first element, because the flag makes it destroy and free the whole array from
  // there. Elements go in reverse order, as with delete[], so the calls come for 2, 1 and 0.
  array->DeleteThis(kDeleteFree | kEffectDeleteArray);
  EXPECT_EQ((std::vector<EffectCall>{{97, &array[2], 0, 0}, {97, &array[1], 0, 0}, {97, &array[0], 0, 0}}),
            library.calls);
}

}  // namespace
