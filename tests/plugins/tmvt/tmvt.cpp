// The test movement plug-in: see tmvt.h.
#include "tmvt.h"

#include <cstring>

#include "velm/movement_plugin.h"

namespace {

TmvtState g_state;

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
    std::memset(g_state.LastBytes, 0, sizeof g_state.LastBytes);
    std::memcpy(g_state.LastBytes, data, size < sizeof g_state.LastBytes ? size : sizeof g_state.LastBytes);
    return 1;
  }
  int Unused24() override { return 0; }
  velm::PluginMovementInstance* CreateInstance() override { return nullptr; }
};

}  // namespace

extern "C" {

__declspec(dllexport) velm::MovementPlugin* CreateMvt(uint32_t parameter) {
  g_state.LastParameter = parameter;
  ++g_state.Made;
  ++g_state.Live;
  return new TestMovement;
}

__declspec(dllexport) void VELM_STDCALL TmvtGetState(TmvtState* state, int reset) {
  *state = g_state;
  if (reset) g_state = TmvtState{};
}

}  // extern "C"
