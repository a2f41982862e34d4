// The library's exports (on velmwipe.dll itself and linked in), the
// transition object's defaults without an implementation, its timing on the
// clock (the wrap above 0x7FFFFFFE included), parameter blocks and the checks
// on stored counts, fade's StepEx inks, and exceptions stopped at the edge.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "object/transition_impl.h"
#include "surface/memory_surfaces.h"
#include "trans/transition_test.h"
#include "velm/effect.h"
#include "velm/ink_effects.h"

namespace transtest {
namespace {

// The prototype table: id, name, mode and parameter block size by index.
struct Entry {
  const char* id;
  const wchar_t* name;
  uint32_t mode;
  int paramSize;
};
const Entry kTable[] = {
    {"FADE", L"Fade", 7, 0},       {"BAND", L"Bands", 3, 4},
    {"DOOR", L"Door", 3, 2},       {"MOSA", L"Mosaic", 3, 4},
    {"SCRL", L"Scrolling", 11, 4}, {"ZIGZ", L"Zigzag", 3, 8},
    {"ZOOM", L"Zoom", 15, 0},      {"SE00", L"Advanced Scrolling", 11, 4},
    {"SE10", L"Back", 3, 4},       {"SE12", L"Cell", 3, 8},
    {"SE03", L"Line", 3, 12},      {"SE05", L"Open", 3, 4},
    {"SE06", L"Push", 3, 4},       {"SE01", L"Square", 3, 12},
    {"SE07", L"Stretch", 11, 4},   {"SE09", L"Stretch 2", 11, 4},
    {"SE13", L"Weft", 3, 4},       {"SE08", L"Turn", 3, 12},
    {"SE02", L"Turn 2", 3, 8},     {"SE04", L"ZigZag 2", 3, 8},
    {"SE11", L"Zoom 2", 11, 4},
};

// ---- The DLL's exports ----

TEST(WipeLibrary, ExportsItsNineFunctionsByNameAndAnswersFromItsTable) {
  HMODULE dll = LoadLibraryW(L"velmwipe.dll");
  ASSERT_NE(nullptr, dll);
  auto* base = reinterpret_cast<const BYTE*>(dll);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
      base + nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress);
  std::vector<std::string> names;
  auto* nameTable = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i)
    names.push_back(reinterpret_cast<const char*>(base + nameTable[i]));
  EXPECT_EQ((std::vector<std::string>{"CreateTransition", "GetModuleID", "GetModuleName", "GetModuleType",
                                      "GetTransCount", "GetTransID", "GetTransMode", "GetTransName", "IsUnicode"}),
            names);

  auto entry = [dll](const char* name) { return reinterpret_cast<void*>(GetProcAddress(dll, name)); };
  auto create = reinterpret_cast<CreateTransitionProc>(entry("CreateTransition"));
  auto moduleName = reinterpret_cast<int(VELM_STDCALL*)(wchar_t*, int)>(entry("GetModuleName"));
  auto transName = reinterpret_cast<int(VELM_STDCALL*)(int, wchar_t*, int)>(entry("GetTransName"));
  auto transId = reinterpret_cast<uint32_t(VELM_STDCALL*)(int)>(entry("GetTransID"));
  ASSERT_TRUE(create && moduleName && transName && transId);
  wchar_t buffer[64];
  EXPECT_EQ(20, moduleName(buffer, 64));
  EXPECT_STREQ(L"Standard transitions", buffer);
  EXPECT_EQ(6, transName(3, buffer, 64));
  EXPECT_STREQ(L"Mosaic", buffer);
  EXPECT_EQ(Code("SE11"), transId(20));

  CTransition* t = create(0, Code("ZOOM"), nullptr, 0);
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(2, t->GetVersion());
  EXPECT_EQ(15u, t->GetMode());
  t->Delete();
  EXPECT_EQ(nullptr, create(1, Code("ZOOM"), nullptr, 0));
  FreeLibrary(dll);
}

TEST(WipeLibrary, ModuleAndTableQueries) {
  EXPECT_EQ(Code("STDT"), GetModuleID());
  EXPECT_EQ(Code("VLWP"), GetModuleType());
  EXPECT_EQ(1, IsUnicode());
  ASSERT_EQ(21, GetTransCount());
  wchar_t name[64];
  for (int i = 0; i < 21; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Code(kTable[i].id), GetTransID(i));
    EXPECT_EQ(kTable[i].mode, GetTransMode(i));
    EXPECT_EQ(static_cast<int>(wcslen(kTable[i].name)), GetTransName(i, name, 64));
    EXPECT_STREQ(kTable[i].name, name);
    Transition t = Make(kTable[i].id);
    ASSERT_TRUE(t);
    EXPECT_EQ(Code(kTable[i].id), t->GetID());
    EXPECT_EQ(kTable[i].paramSize, t->GetParams(nullptr));
    EXPECT_EQ(kTable[i].mode, t->GetMode());
  }
  for (int outside : {-1, 21, 1000}) {
    EXPECT_EQ(0u, GetTransID(outside));
    EXPECT_EQ(0u, GetTransMode(outside));
    EXPECT_EQ(0, GetTransName(outside, name, 64));
  }
  // A short buffer gets what fits; no buffer gets nothing.
  EXPECT_EQ(3, GetTransName(3, name, 4));
  EXPECT_STREQ(L"Mos", name);
  EXPECT_EQ(0, GetTransName(3, nullptr, 64));
  EXPECT_EQ(0, GetTransName(3, name, 0));
}

TEST(WipeLibrary, CreateRefusesReservedWordsAndUnknownIds) {
  for (const Entry& e : kTable) EXPECT_EQ(nullptr, CreateTransition(1, Code(e.id), nullptr, 0)) << e.id;
  EXPECT_EQ(nullptr, CreateTransition(0, Code("NONE"), nullptr, 0));
  EXPECT_EQ(nullptr, CreateTransition(0, 0, nullptr, 0));
}

// ---- Without an implementation ----

TEST(WipeObject, WithoutImplementationEveryOperationGivesItsDefault) {
  CTransition* t = CreateTransition(0, Code("FADE"), nullptr, 0);
  ASSERT_NE(nullptr, t);
  t->implementation->Destroy(kDeleteFree);
  t->implementation = nullptr;
  wchar_t name[8] = L"x";
  uint8_t params[16];
  RECT* list = reinterpret_cast<RECT*>(1);
  EXPECT_EQ(2, t->GetVersion());
  EXPECT_EQ(0, t->GetName(name, 8));
  EXPECT_EQ(0u, t->GetID());
  EXPECT_EQ(0u, t->GetMode());
  EXPECT_EQ(0, t->GetParams(params));
  EXPECT_EQ(nullptr, t->CreateSetupDialog(nullptr, 0));
  EXPECT_EQ(1, t->CloseSetupDialog(1));
  EXPECT_EQ(0, t->Start(100));
  EXPECT_EQ(0, t->Step(nullptr, nullptr, nullptr, 1, &list));
  EXPECT_EQ(nullptr, list);
  t->End();
  EXPECT_EQ(1, t->IsCompleted());
  EXPECT_EQ(0u, t->GetElapsed());
  t->SetElapsed(5);
  EXPECT_EQ(0, t->Query(1, 1));
  EXPECT_EQ(0, t->StepEx(nullptr, 0, 0, nullptr, nullptr, 1, nullptr, 0, 0, 0, 0));
  t->Delete();
  // Delete on no object does nothing.
  CTransition* none = nullptr;
  asm("" : "+r"(none));  // a null the compiler cannot see
  none->CTransition::Delete();
}

// ---- Timing ----

class Timing : public TransitionTest {
 protected:
  void SetUp() override {
    TransitionTest::SetUp();
    s1_ = SolidSurface(4, 4, kRed);
    s2_ = SolidSurface(4, 4, kBlue);
    destination_ = SolidSurface(4, 4, kGreen);
    t_ = Make("FADE");
  }
  int StepAt(uint32_t clock) {
    g_clock = clock;
    return t_->Step(destination_.get(), s1_.get(), s2_.get(), kTransitionIn, nullptr);
  }
  Surface s1_, s2_, destination_;
  Transition t_;
};

TEST_F(Timing, StartWithoutDurationRunsOneMillisecond) {
  EXPECT_EQ(1, t_->Start(0));
  EXPECT_EQ(0, t_->IsCompleted());
  ASSERT_EQ(1, StepAt(kStart));
  EXPECT_EQ(0u, t_->GetElapsed());
  ASSERT_EQ(1, StepAt(kStart + 1));
  EXPECT_EQ(1u, t_->GetElapsed());
  EXPECT_EQ(1, t_->IsCompleted());
}

TEST_F(Timing, StepsSeeAtMostTheDurationAndEndStopsTheRun) {
  t_->Start(1000);
  StepAt(kStart + 400);
  EXPECT_EQ(400u, t_->GetElapsed());
  EXPECT_EQ(0, t_->IsCompleted());
  StepAt(kStart + 5000);
  EXPECT_EQ(1000u, t_->GetElapsed());
  EXPECT_EQ(1, t_->IsCompleted());
  // SetElapsed moves the start back from the current time.
  t_->Start(1000);
  StepAt(kStart + 300);
  t_->SetElapsed(100);
  EXPECT_EQ(100u, t_->GetElapsed());
  StepAt(kStart + 500);
  EXPECT_EQ(300u, t_->GetElapsed());
  t_->End();
  EXPECT_EQ(1, t_->IsCompleted());
}

TEST_F(Timing, AClockAboveTheWrapLimitRunsInTheShiftedDomain) {
  g_clock = 0xFFFFFF00u;
  t_->Start(1000);
  ASSERT_EQ(1, StepAt(0x10));
  EXPECT_EQ(272u, t_->GetElapsed());
  EXPECT_EQ(0, t_->IsCompleted());
  ASSERT_EQ(1, StepAt(0x300));
  EXPECT_EQ(1000u, t_->GetElapsed());
  EXPECT_EQ(1, t_->IsCompleted());
  // Just below the limit the clock is taken as it is.
  g_clock = 0x7FFFFFFEu;
  t_->Start(1000);
  ASSERT_EQ(1, StepAt(0x7FFFFFFEu + 600));
  EXPECT_EQ(600u, t_->GetElapsed());
  EXPECT_EQ(0, t_->IsCompleted());
}

// ---- Parameter blocks ----

struct Params {
  const char* id;
  std::vector<uint8_t> defaults;
};

std::vector<uint8_t> ParamsOf(CTransition* t) {
  std::vector<uint8_t> bytes(static_cast<size_t>(t->GetParams(nullptr)));
  EXPECT_EQ(static_cast<int>(bytes.size()), t->GetParams(bytes.data()));
  return bytes;
}

TEST_F(TransitionTest, ParameterDefaultsAreKeptByShortBlocksAndValidBlocksReadBack) {
  const Params kDefaults[] = {
      {"BAND", Block().U16(1).U16(0).bytes},          {"DOOR", Block().U16(0).bytes},
      {"MOSA", Block().U32(4).bytes},                 {"SCRL", Block().U32(0).bytes},
      {"ZIGZ", Block().U32(15).U16(0).U16(0).bytes},  {"SE00", Block().U32(0).bytes},
      {"SE10", Block().U32(0).bytes},                 {"SE12", Block().U32(4).U32(4).bytes},
      {"SE03", Block().U32(2).U32(0).U32(0).bytes},   {"SE05", Block().U32(0).bytes},
      {"SE06", Block().U32(0).bytes},                 {"SE01", Block().U32(0).U32(50).U32(0).bytes},
      {"SE07", Block().U32(0).bytes},                 {"SE09", Block().U32(0).bytes},
      {"SE13", Block().U32(2).bytes},                 {"SE08", Block().U32(1).U32(0).U32(0).bytes},
      {"SE02", Block().U32(2).U32(0).bytes},          {"SE04", Block().U32(0).U32(4).bytes},
      {"SE11", Block().U32(0).bytes},
  };
  for (const Params& p : kDefaults) {
    SCOPED_TRACE(p.id);
    EXPECT_EQ(p.defaults, ParamsOf(Make(p.id).get()));
    // One byte short: the defaults stay.
    Block shortBlock;
    shortBlock.bytes.assign(p.defaults.size() - 1, 0x03);
    EXPECT_EQ(p.defaults, ParamsOf(Make(p.id, shortBlock).get()));
    // A valid block (within every range), longer than needed, reads back.
    Block valid;
    for (size_t i = 0; i < p.defaults.size(); ++i) valid.bytes.push_back(i % 4 == 0 ? 3 : 0);
    valid.bytes.push_back(0xEE);
    std::vector<uint8_t> expected(valid.bytes.begin(), valid.bytes.end() - 1);
    EXPECT_EQ(expected, ParamsOf(Make(p.id, valid).get()));
  }
}

// Counts of 0 would divide by zero and a start above 4 has no path: stored
// blocks are brought into the dialogs' ranges.
TEST_F(TransitionTest, StoredCountsAndStartAreBroughtIntoRange) {
  struct Fix {
    const char* id;
    Block stored, kept;
  };
  const Fix kFixes[] = {
      {"SE03", Block().U32(0).U32(1).U32(1), Block().U32(1).U32(1).U32(1)},
      {"SE03", Block().U32(99).U32(0).U32(0), Block().U32(20).U32(0).U32(0)},
      {"SE03", Block().U32(7).U32(1).U32(1), Block().U32(7).U32(1).U32(1)},
      {"SE12", Block().U32(0).U32(0), Block().U32(1).U32(1)},
      {"SE12", Block().U32(31).U32(1000), Block().U32(30).U32(30)},
      {"SE12", Block().U32(2).U32(9), Block().U32(2).U32(9)},
      {"SE04", Block().U32(1).U32(0), Block().U32(1).U32(2)},
      {"SE04", Block().U32(0).U32(1), Block().U32(0).U32(2)},
      {"SE04", Block().U32(0).U32(31), Block().U32(0).U32(30)},
      {"SE04", Block().U32(1).U32(9), Block().U32(1).U32(9)},
      {"ZIGZ", Block().U32(15).U16(9).U16(0), Block().U32(15).U16(4).U16(0)},
      {"ZIGZ", Block().U32(20).U16(3).U16(1), Block().U32(20).U16(3).U16(1)},
  };
  Surface s1 = SolidSurface(30, 20, kRed), s2 = SolidSurface(30, 20, kBlue), destination = SolidSurface(30, 20, kGreen);
  for (const Fix& f : kFixes) {
    g_clock = kStart;
    Transition t = Make(f.id, f.stored);
    EXPECT_EQ(f.kept.bytes, ParamsOf(t.get())) << f.id;
    // And the run draws.
    t->Start(10);
    g_clock = kStart + 5;
    EXPECT_EQ(1, t->Step(destination.get(), s1.get(), s2.get(), kTransitionIn, nullptr));
  }
}

// A stored block may hold any value: every transition, given blocks of one
// byte repeated (counts, sizes, styles and directions of 0, 1, 257 and
// beyond, up to every bit set), draws every step of a run, in and out, on a
// picture of odd size.
TEST_F(TransitionTest, EveryTransitionDrawsWhateverItsStoredBlockHolds) {
  Surface s1 = SolidSurface(37, 23, kRed), s2 = SolidSurface(37, 23, kBlue);
  for (const Entry& entry : kTable)
    for (uint8_t fill : {0x00, 0x01, 0x7F, 0x80, 0xFF})
      for (int flags : {int{kTransitionIn}, int{kTransitionOut}}) {
        SCOPED_TRACE(std::string(entry.id) + " fill " + std::to_string(fill) + " flags " + std::to_string(flags));
        Block block;
        block.bytes.assign(12, fill);
        Surface destination = SolidSurface(37, 23, kGreen);
        g_clock = kStart;
        Transition t = Make(entry.id, block);
        ASSERT_TRUE(t);
        t->Start(100);
        for (uint32_t e : {0u, 1u, 33u, 50u, 51u, 99u, 100u}) {
          g_clock = kStart + e;
          RECT* list = nullptr;
          ASSERT_EQ(1, t->Step(destination.get(), s1.get(), s2.get(), flags, &list)) << "e = " << e;
        }
        EXPECT_EQ(1, t->IsCompleted());
      }
}

// ---- Fade's StepEx ----

class FadeStepEx : public TransitionTest {
 protected:
  // The colour at (3, 3) of a green 8 x 8 destination after StepEx of a 4 x 4
  // red background and a blue object at (2, 2), at elapsed `e` of 1000.
  uint32_t Draw(int flags, int mode, int ink, uintptr_t parameter, uint32_t e) {
    Surface background = SolidSurface(4, 4, kRed), object = SolidSurface(4, 4, kBlue);
    Surface destination = SolidSurface(8, 8, kGreen);
    Transition t = Make("FADE");
    g_clock = kStart;
    t->Start(1000);
    g_clock = kStart + e;
    cSurfaceHandle* s1 = flags & kTransitionIn ? background.get() : object.get();
    cSurfaceHandle* s2 = flags & kTransitionIn ? object.get() : background.get();
    EXPECT_EQ(1, t->StepEx(destination.get(), 2, 2, s1, s2, flags, nullptr, mode, ink, parameter, 0));
    // Outside the object's place nothing changes.
    EXPECT_EQ(kGreen, destination->GetPixelFast(0, 0) & 0xFFFFFF);
    return destination->GetPixelFast(3, 3) & 0xFFFFFF;
  }
  // What the surface library draws for `over` blitted on `under` with an ink.
  static uint32_t Ink(uint32_t over, uint32_t under, int mode, int ink, uintptr_t parameter) {
    Surface top = SolidSurface(1, 1, over), bottom = SolidSurface(1, 1, under);
    top->Blit(bottom.get(), 0, 0, mode, ink, parameter, 0);
    return bottom->GetPixelFast(0, 0) & 0xFFFFFF;
  }
};

TEST_F(FadeStepEx, AnswersHardwareQueriesOnly) {
  Transition t = Make("FADE");
  EXPECT_EQ(1, t->Query(kTransitionQueryHardware, 1));
  EXPECT_EQ(0, t->Query(kTransitionQueryHardware, 0));
  EXPECT_EQ(0, t->Query(2, 1));
  EXPECT_EQ(0, Make("ZOOM")->Query(kTransitionQueryHardware, 1));
}

TEST_F(FadeStepEx, AnObjectThatDrawsNothingStaysInvisibleThroughout) {
  // Blend 128 is invisible; 200 keeps less than nothing and is held at 0.
  for (uintptr_t coefficient : {uintptr_t{128}, uintptr_t{200}, uintptr_t{0xFFFFFFFF}})
    for (int flags : {int{kTransitionIn}, int{kTransitionOut}, kTransitionIn | kTransitionBackground,
                      kTransitionOut | kTransitionBackground})
      for (uint32_t e : {0u, 250u, 500u, 1000u}) {
        SCOPED_TRACE("coefficient " + std::to_string(coefficient) + ", flags " + std::to_string(flags) + ", e " +
                     std::to_string(e));
        // Composed or drawn straight on, nothing reaches the destination.
        EXPECT_EQ(kGreen, Draw(flags, 0, INK_BLEND, coefficient, e));
      }
}

TEST_F(FadeStepEx, FoldsTheFadeIntoTheObjectsInk) {
  for (uint32_t e : {0u, 250u, 500u, 1000u}) {
    SCOPED_TRACE(e);
    const uint32_t shown = e * 255 / 1000;  // of the object, fading in
    // No effect, opaque: the background, then the object at alpha `shown`.
    EXPECT_EQ(Ink(kBlue, kRed, 0, kEffectAlphaCoefficient, uintptr_t{shown} << 24 | 0xFFFFFF),
              Draw(kTransitionIn, 0, 0, 0, e));
    // Fading out, the object shows 255 - shown.
    EXPECT_EQ(Ink(kBlue, kRed, 0, kEffectAlphaCoefficient, uintptr_t{255 - shown} << 24 | 0xFFFFFF),
              Draw(kTransitionOut, 0, 0, 0, e));
    // On the window's background (flag 0x8): an alpha-coefficient object of
    // alpha 0x80 is drawn at 0x80 x shown / 255.
    EXPECT_EQ(Ink(kBlue, kGreen, 0, kEffectAlphaCoefficient, uintptr_t{0x80 * shown / 255} << 24 | 0x123456),
              Draw(kTransitionIn | kTransitionBackground, 0, kEffectAlphaCoefficient, 0x80123456, e));
    // A blend object of 64 (alpha 127) on the background: coefficient
    // (255 - m) / 2, 128 for m = 0.
    const uint32_t m = 127 * shown / 255;
    EXPECT_EQ(Ink(kBlue, kGreen, 0, INK_BLEND, m ? (255 - m) / 2 : 128),
              Draw(kTransitionIn | kTransitionBackground, 0, INK_BLEND, 64, e));
    // Composed: the fade is made in the work surface, the object's own ink
    // applies to it.
    const uint32_t composed = Ink(kBlue, kRed, 0, kEffectAlphaCoefficient, uintptr_t{shown} << 24 | 0xFFFFFF);
    EXPECT_EQ(Ink(composed, kGreen, 0, INK_BLEND, 64), Draw(kTransitionIn, 0, INK_BLEND, 64, e));
    EXPECT_EQ(Ink(composed, kGreen, 1, 0, 0), Draw(kTransitionIn, 1, 0, 0, e));
  }
}

TEST_F(FadeStepEx, AShaderEffectCarriesTheAlphaOnlyDuringTheDraw) {
  CEffectEx effect;
  effect.SetIndex(static_cast<int>(0xFF00FF00u));
  const uint32_t drawn = Draw(kTransitionIn | kTransitionBackground, 0, INK_SHADER,
                              reinterpret_cast<uintptr_t>(&effect), 500);
  EXPECT_EQ(Ink(kBlue, kGreen, 0, kEffectAlphaCoefficient, uintptr_t{127} << 24 | 0xFFFFFF), drawn);
  EXPECT_EQ(static_cast<int>(0xFF00FF00u), effect.GetIndex());
}

// ---- Failures inside a step ----

// A surface whose pixels cannot be reached: its lock throws.
class ThrowingSurface : public cBufferSurface {
 public:
  int Lock() override { throw std::runtime_error("pixels lost"); }
};

TEST_F(Timing, AnExceptionInsideAStepFailsTheStepAndGoesNoFurther) {
  auto* broken = new ThrowingSurface();
  ASSERT_EQ(1, broken->ChangeDepth(32));
  ASSERT_EQ(1, broken->Reallocate(4, 4));
  cSurfaceHandle destination;
  ReplaceSurfaceImplementation(&destination, broken);
  t_->Start(100);
  g_clock = kStart + 50;
  EXPECT_EQ(0, t_->Step(&destination, s1_.get(), s2_.get(), kTransitionIn, nullptr));
  EXPECT_EQ(0, t_->StepEx(&destination, 0, 0, s1_.get(), s2_.get(), kTransitionIn, nullptr, 0, 0, 0, 0));
  // And the object still works.
  EXPECT_EQ(1, StepAt(kStart + 60));
}

}  // namespace
}  // namespace transtest
