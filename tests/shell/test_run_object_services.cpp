// The run-object services as plug-ins reach them, by their words of the run
// frame: which words hold a routine, the event code of a plug-in's raised
// condition, temporary buffers (sizes that would wrap refused), the frame's
// pause, redraw and destruction requests, the application file's path in the
// plug-in's text form, and random numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ground/records/player_memory.h"
#include "scene/plugins/run_object_services.h"
#include "support/event_frame.h"
#include "velm/events.h"

namespace {

using namespace velm;
using namespace velmtest;

using Service = uintptr_t(VELM_STDCALL*)(ObjectRecord* object, uintptr_t a, uintptr_t b);

class RunObjectServices : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallRunObjectServices(f_.Run());
    f_.AddDefinition(40, kProbePlugin);
    f_.AddDefinition(41, 33);
    object_ = f_.AddObject(40);
    other_ = f_.AddObject(41);
  }
  uintptr_t Call(int word, ObjectRecord* object, uintptr_t a = 0, uintptr_t b = 0) {
    return reinterpret_cast<Service>(RunObjectService(f_.Run(), word))(object, a, b);
  }

  EventFrame f_{300, 32};
  ObjectRecord* object_ = nullptr;
  ObjectRecord* other_ = nullptr;
};

// Every service has its word; the words left empty read 0.
TEST_F(RunObjectServices, Words) {
  for (int word = 215; word <= 255; ++word) {
    const bool empty = word == 231 || word == 233 || (word >= 244 && word <= 246);
    // Filled through the objects' hooks (collision tests).
    if (word == 251) continue;
    EXPECT_EQ(empty, RunObjectService(f_.Run(), word) == nullptr) << word;
  }
}

// Condition 0 raised by a plug-in on an object of type 33 is event 80 of
// that type: code 0xFFAF0021.
TEST_F(RunObjectServices, RaisedConditionCode) {
  ASSERT_EQ(0, f_.Prepare());
  EXPECT_EQ(0u, Call(216, other_, 0, 5));
  EXPECT_EQ(0xFFAF0021u, f_.Run()->EventCode);
}

// Buffers of size + 4 bytes live until the end of the pass; a size whose 4
// extra bytes would wrap is refused, by either word.
TEST_F(RunObjectServices, TemporaryBuffers) {
  const uint32_t strings = f_.Run()->TempStringCount;
  auto* buffer = reinterpret_cast<uint8_t*>(Call(218, object_, 0, 12));
  ASSERT_NE(nullptr, buffer);
  EXPECT_GE(BlockSize(buffer), 16u);
  std::memset(buffer, 0xAB, 16);
  EXPECT_NE(0u, Call(229, object_, 0));
  EXPECT_EQ(strings + 2, f_.Run()->TempStringCount);
  for (uintptr_t size : {uintptr_t{0xFFFFFFFC}, uintptr_t{0xFFFFFFFF}}) {
    EXPECT_EQ(0u, Call(218, object_, 0, size)) << size;
    EXPECT_EQ(0u, Call(229, object_, size)) << size;
  }
  EXPECT_EQ(strings + 2, f_.Run()->TempStringCount);
  f_.Pass();
  EXPECT_EQ(0u, f_.Run()->TempStringCount);
}

// Pause and resume nest; a redraw request without an object marks the
// current frame; a destroy request marks the object's bit.
TEST_F(RunObjectServices, FrameRequests) {
  RunFrame* run = f_.Run();
  Call(222, object_);
  Call(222, object_);
  EXPECT_EQ(2u, run->PauseCount);
  Call(223, object_);
  Call(223, object_);
  EXPECT_EQ(0u, run->PauseCount);
  run->DisplayChanges = kDisplayScroll;
  Call(224, nullptr);
  EXPECT_EQ(kDisplayScroll | kDisplayBackground | kDisplayFrameSize, run->DisplayChanges);
  uint32_t destroySet[16] = {};
  run->DestroySet = destroySet;
  Call(228, other_);
  EXPECT_TRUE(destroySet[other_->Number / 32] & (1u << (other_->Number % 32)));
  run->DestroySet = nullptr;
}

// The application file's path, in wide text for a plug-in taking it, else
// ANSI; other parts than 1 to 5 give the whole path.
TEST_F(RunObjectServices, AppFileInfo) {
  f_.App()->FileName = L"C:\\Games\\run.dat";
  wchar_t wide[260];
  Call(225, object_, 4, reinterpret_cast<uintptr_t>(wide));
  EXPECT_EQ(std::wstring(L"run"), wide);
  f_.App()->Extensions[0]->WideStrings = 0;
  char ansi[260];
  Call(225, object_, 0, reinterpret_cast<uintptr_t>(ansi));
  EXPECT_EQ(std::string("C:\\Games\\run.dat"), ansi);
  f_.App()->Extensions[0]->WideStrings = 1;
  f_.App()->FileName = nullptr;
}

TEST_F(RunObjectServices, RandomBelow) {
  EXPECT_EQ(0u, Call(241, object_, 0));
  for (int i = 0; i < 50; ++i) EXPECT_LT(Call(241, object_, 7), 7u);
}

}  // namespace
