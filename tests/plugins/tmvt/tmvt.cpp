// The test movement plug-in: see tmvt.h.
#include "tmvt.h"

#include <cstring>

#include "velm/movement_plugin.h"
#include "velm/object_record.h"

namespace {

// Stands in for a real movement plug-in and records what the runtime asks of it. CreateMvt makes a
// TestMovement, whose CreateInstance makes the TestInstance objects that move object records, and
// TmvtGetState hands the collected record to the test. Counts and last values go into the one
// g_state, so they are totals over all instances: a speed set through one instance is read back
// through another. The instances also share one engine body, whose angle lives in g_state too.
TmvtState g_state = [] {
  TmvtState s{};
  // Value-initialising leaves 0 here, which would read as an angle that had been set, so the
  // "none" marker is stored separately.
  s.Angle = velm::kNoEngineAngle;
  return s;
}();

// The engine data the instances share: the body's angle goes to the state.
class TestEngineBody final : public velm::EngineBody {
 public:
  // Does nothing whatever the flags, because the one body is a static object that the instances
  // point to and must not be freed.
  void DeleteThis(int) override {}
  int Unused1() override { return 0; }
  int Unused2() override { return 0; }
  int Unused3() override { return 0; }
  int Unused4() override { return 0; }
  int Unused5() override { return 0; }
  int Unused6() override { return 0; }
  int Unused7() override { return 0; }
  int Unused8() override { return 0; }
  int Unused9() override { return 0; }
  int Unused10() override { return 0; }
  int Unused11() override { return 0; }
  int Unused12() override { return 0; }
  int Unused13() override { return 0; }
  int Unused14() override { return 0; }
  int Unused15() override { return 0; }
  int Unused16() override { return 0; }
  int Unused17() override { return 0; }
  int Unused18() override { return 0; }
  int Unused19() override { return 0; }
  int Unused20() override { return 0; }
  int Unused21() override { return 0; }
  int Unused22() override { return 0; }
  int Unused23() override { return 0; }
  int Unused24() override { return 0; }
  int Unused25() override { return 0; }
  int Unused26() override { return 0; }
  int Unused27() override { return 0; }
  int Unused28() override { return 0; }
  int Unused29() override { return 0; }
  int Unused30() override { return 0; }
  int Unused31() override { return 0; }
  int Unused32() override { return 0; }
  int Unused33() override { return 0; }
  int Unused34() override { return 0; }
  int Unused35() override { return 0; }
  int Unused36() override { return 0; }
  int Unused37() override { return 0; }
  // Counts even when the same angle is set again, so a test can tell a repeated call from no call.
  void SetAngle(float degrees) override {
    ++g_state.AngleSets;
    g_state.Angle = degrees;
  }
  float GetAngle() override { return g_state.Angle; }

 private:
  // The second word, handed to the engine's create-body routine.
  uintptr_t word_ = kTmvtEngineWord;
};
TestEngineBody g_engineBody;

// Alterable value n of an object, 0 when it has none.
int32_t ValueOf(velm::ObjectRecord* object, int32_t n) {
  velm::ValuesPart* values = object->Values();
  // Callers pass indexes unchecked, so both ends are tested here: with a ValueCount of 3, indexes
  // 0 to 2 are read, while -1 and 3 give 0.
  if (!values || !values->Values || n < 0 || n >= values->ValueCount) return 0;
  return values->Values[n].Int;
}

class TestInstance final : public velm::PluginMovementInstance {
 public:
  void DeleteThis(int flags) override {
    if (flags & kDeleteFree) delete this;
  }
  void Attach(velm::MovementPlugin*, velm::ObjectRecord*) override { ++g_state.Attached; }
  // Frees the instance, so the caller must not use it afterwards. DeleteThis frees it only when
  // kDeleteFree is set and leaves Released alone.
  void Release() override {
    ++g_state.Released;
    delete this;
  }
  int GetVersion() override { return 1; }
  // The call is counted before the flag test, so Moves also includes calls that move nothing and
  // return 0. With x at 100 and alterable value 0 at -3, x becomes 97 and the result is 1.
  int Move(velm::ObjectRecord* object) override {
    ++g_state.Moves;
    if (!(object->ObjectFlags & velm::kObjValues)) return 0;
    object->X += ValueOf(object, 0);
    return 1;
  }
  void SetPosition(velm::ObjectRecord* object, int32_t x, int32_t y) override {
    object->X = x;
    object->Y = y;
  }
  void SetX(velm::ObjectRecord* object, int32_t x) override { object->X = x; }
  void SetY(velm::ObjectRecord* object, int32_t y) override { object->Y = y; }
  void Stop(velm::ObjectRecord*, int duringOwnMove) override {
    ++g_state.Stops;
    g_state.LastStopOwnMove = duringOwnMove;
  }
  void Bounce(velm::ObjectRecord*, int) override { ++g_state.Bounces; }
  void Reverse(velm::ObjectRecord*) override {}
  void Start(velm::ObjectRecord*) override { ++g_state.Starts; }
  void SetSpeed(velm::ObjectRecord*, int32_t v) override { g_state.Speed = v; }
  void SetMaxSpeed(velm::ObjectRecord*, int32_t) override {}
  void SetDirection(velm::ObjectRecord*, int32_t) override {}
  void SetAcceleration(velm::ObjectRecord*, int32_t v) override { g_state.Acceleration = v; }
  void SetDeceleration(velm::ObjectRecord*, int32_t v) override { g_state.Deceleration = v; }
  void SetRotatingSpeed(velm::ObjectRecord*, int32_t v) override { g_state.RotatingSpeed = v; }
  void SetDirections(velm::ObjectRecord*, uint32_t mask) override { g_state.Directions = mask; }
  void SetGravity(velm::ObjectRecord*, int32_t v) override { g_state.Gravity = v; }
  int Unused20() override { return 0; }
  // Codes 1 to 5 return before the logging, so a test can read the object without disturbing
  // ServiceCalls or the last code and value.
  intptr_t Service(velm::ObjectRecord* object, intptr_t a, intptr_t b) override {
    switch (a) {
      case 1: return object->X;
      case 2: return object->Y;
      case 3: return static_cast<intptr_t>(object->ObjectFlags);
      case 4: return ValueOf(object, static_cast<int32_t>(b));
      case 5: return object->Values() ? object->Values()->ValueCount : 0;
      default: break;
    }
    if (a < 0x2000) return -1;
    ++g_state.ServiceCalls;
    g_state.ServiceCode = a;
    g_state.ServiceValue = b;
    // For these codes b is an address and must point to at least two readable 32-bit words. They
    // are copied now, as the caller's storage may not outlive the call; a zero b leaves the
    // previous pair in place.
    if ((a == 0x4600 || a == 0x4800 || a == 0x4A00) && b)
      std::memcpy(g_state.ServicePair, reinterpret_cast<const void*>(b), sizeof g_state.ServicePair);
    if (a >= 0x2300 && a <= 0x2500) return kTmvtQueryInt;
    uint32_t bits = 0;
    // Copies the bit pattern instead of converting the number: 2.5f comes back as 0x40200000, not
    // 2.
    std::memcpy(&bits, &kTmvtQueryFloat, sizeof bits);
    return static_cast<intptr_t>(bits);
  }
  int32_t GetSpeed(velm::ObjectRecord*) override { return g_state.Speed; }
  int32_t GetAcceleration(velm::ObjectRecord*) override { return g_state.Acceleration; }
  int32_t GetDeceleration(velm::ObjectRecord*) override { return g_state.Deceleration; }
  int32_t GetGravity(velm::ObjectRecord*) override { return g_state.Gravity; }
  int32_t GetDirection(velm::ObjectRecord*) override { return 0; }
  int Unused27() override { return 0; }
  int Unused28() override { return 0; }
  int Unused29() override { return 0; }
  int Unused30() override { return 0; }
  // Answers the new count, so the first call after a reset returns 1 and the caller can tell
  // successive answers apart.
  intptr_t EngineOperation31(velm::ObjectRecord*) override { return ++g_state.Engine31; }
  intptr_t EngineOperation32(velm::ObjectRecord*) override { return ++g_state.Engine32; }

 private:
  // The word after the table of operations, read as the engine data.
  velm::EngineBody* engineData_ = &g_engineBody;
};

class TestMovement final : public velm::MovementPlugin {
 public:
  void DeleteThis(int flags) override {
    if (flags & kDeleteFree) delete this;
  }
  int Unused1() override { return 0; }
  void Release() override {
    --g_state.Live;
    delete this;
  }
  int Unused3() override { return 0; }
  int Unused4() override { return 0; }
  int Unused5() override { return 0; }
  int Unused6() override { return 0; }
  int Unused7() override { return 0; }
  int Unused8() override { return 0; }
  int Unused9() override { return 0; }
  int Unused10() override { return 0; }
  int Unused11() override { return 0; }
  int Unused12() override { return 0; }
  int Unused13() override { return 0; }
  int Unused14() override { return 0; }
  int Unused15() override { return 0; }
  int Unused16() override { return 0; }
  int Unused17() override { return 0; }
  int Unused18() override { return 0; }
  int Unused19() override { return 0; }
  int Unused20() override { return 0; }
  int Unused21() override { return 0; }
  int Unused22() override { return 0; }
  int LoadParams(const uint8_t* data, uint32_t size, int mode) override {
    g_state.LastSize = size;
    g_state.LastMode = mode;
    // Clears what a longer earlier block left: 3 bytes of data give those 3 followed by five
    // zeros. A block of 20 bytes keeps its first 8, while LastSize still says 20.
    std::memset(g_state.LastBytes, 0, sizeof g_state.LastBytes);
    std::memcpy(g_state.LastBytes, data, size < sizeof g_state.LastBytes ? size : sizeof g_state.LastBytes);
    return 1;
  }
  int Unused24() override { return 0; }
  velm::PluginMovementInstance* CreateInstance() override {
    ++g_state.Instances;
    return new TestInstance;
  }
};

}  // namespace

extern "C" {

__declspec(dllexport) velm::MovementPlugin* CreateMvt(uint32_t parameter) {
  g_state.LastParameter = parameter;
  ++g_state.Made;
  ++g_state.Live;
  return new TestMovement;
}

// The copy is taken before any reset, so a single call both reads the counts and starts afresh.
__declspec(dllexport) void VELM_STDCALL TmvtGetState(TmvtState* state, int reset) {
  *state = g_state;
  if (reset) {
    g_state = TmvtState{};
    g_state.Angle = velm::kNoEngineAngle;
  }
}

}  // extern "C"
