// Ink effects by name and the shader-effect instances made from the
// application's effect bank and from stored parameter blocks: names of the
// built-in effects and of the bank, instances and their parameters by the
// effect's own types, copies, definitions' instances, and damaged banks and
// blocks read against guard pages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/seams.h"
#include "data/effects/ink_effects.h"
#include "effects.h"
#include "ground/records/current_app.h"
#include "velm/effect.h"

namespace {

namespace aw = velm::appwriter;
using Bytes = std::vector<uint8_t>;

void Set32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// An effect of a test bank: its name, flags and parameters, and 4 bytes of
// compiled data.
aw::Effect TestEffect(const char* name, uint32_t flags, std::vector<aw::EffectParamDesc> params) {
  aw::Effect effect;
  effect.name = name;
  effect.flags = flags;
  effect.data = {0xDE, 0xC0, 0xAD, 0x0B};
  effect.params = std::move(params);
  return effect;
}

// A stored parameter block {effect, count, values}.
Bytes StoredBlock(uint32_t effect, const std::vector<uint32_t>& values) {
  aw::EffectParams params;
  params.effect = effect;
  params.values = values;
  return params.Encode();
}

uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

velm::StoredEffectParams Params(Bytes& block) {
  velm::StoredEffectParams params;
  EXPECT_TRUE(velm::ReadStoredEffectParams(block.data(), static_cast<uint32_t>(block.size()), &params));
  return params;
}

// The current application holds a bank of four effects: 0 "Glow" (no
// parameters, short value 5), 1 none, 2 "Tint" (float "amount", image
// "pattern", integer "steps"; initialisation flag), 3 "Xor" (a bank effect
// named as a built-in one).
class InkEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    aw::EffectBank bank;
    bank.effects = {TestEffect("Glow", 0x0005, {}), std::nullopt,
                    TestEffect("Tint", aw::Effect::kInitFlag,
                               {{"amount", aw::kParamFloat}, {"pattern", aw::kParamImage}, {"steps", aw::kParamInt}}),
                    TestEffect("Xor", 0, {})};
    bank_ = bank.Encode();
    app_.EffectBank = bank_.data();
    app_.EffectBankSize = static_cast<uint32_t>(bank_.size());
    velm::SetCurrentApp(&app_);
  }
  void TearDown() override { velm::SetCurrentApp(nullptr); }

  Bytes bank_;
  velm::PlayerApp app_{};
};

TEST_F(InkEffects, NamesGiveTheirCodes) {
  const struct {
    const wchar_t* name;
    int result;
    uint32_t code;
    bool instance;
  } cases[] = {
      {nullptr, 1, 0, false},  {L"", 1, 0, false},     {L"xor", 1, 3, false},   {L"Xor", 1, 3, false},
      {L"XOR", 1, 3, false},   {L"Add", 1, 9, false},  {L"Sub", 1, 11, false},  {L"invert", 1, 2, false},
      {L"MONO", 1, 10, false}, {L"Blend", 1, 1, false}, {L"or", 1, 5, false},   {L"And", 1, 4, false},
      {L"Tint", 1, 13, true},  {L"tINT", 1, 13, true},  {L"Glow", 1, 13, true}, {L"Sparkle", 0, 0, false},
      {L"Tin", 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name ? c.name : L"(null)");
    uint32_t code = 77;
    CEffectEx* effect = reinterpret_cast<CEffectEx*>(1);
    EXPECT_EQ(c.result, velm::InkEffectFromName(c.name, &code, &effect));
    EXPECT_EQ(c.code, code);
    EXPECT_EQ(c.instance, effect != nullptr);
    DeleteEffect(effect);
  }
  // A bank name finds the instance of its own effect.
  uint32_t code = 0;
  CEffectEx* effect = nullptr;
  velm::InkEffectFromName(L"tint", &code, &effect);
  ASSERT_NE(nullptr, effect);
  EXPECT_EQ(2, effect->GetUserValue());
  DeleteEffect(effect);
  // Without an application no bank name is known.
  velm::SetCurrentApp(nullptr);
  EXPECT_EQ(0, velm::InkEffectFromName(L"Tint", &code, &effect));
  EXPECT_EQ(nullptr, effect);
}

TEST_F(InkEffects, InstancesFromTheBank) {
  for (uint32_t index : {0xFFFFFFFFu, 1u, 4u, 0x40000000u}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(nullptr, velm::CreateEffectFromBank(&app_, index));
  }
  velm::PlayerApp noBank{};
  EXPECT_EQ(nullptr, velm::CreateEffectFromBank(&noBank, 0));

  CEffectEx* glow = velm::CreateEffectFromBank(&app_, 0);
  ASSERT_NE(nullptr, glow);
  EXPECT_EQ(0, glow->GetUserValue());
  EXPECT_EQ(5, glow->GetShortValue());
  EXPECT_EQ(0, glow->GetParamCount());
  EXPECT_EQ(4, glow->DataLength());
  EXPECT_EQ(0u, glow->GetFlags() & velm::kEffectInitFlag);
  DeleteEffect(glow);

  CEffectEx* tint = velm::CreateEffectFromBank(&app_, 2);
  ASSERT_NE(nullptr, tint);
  EXPECT_EQ(2, tint->GetUserValue());
  EXPECT_EQ(0, tint->GetShortValue());
  EXPECT_EQ(velm::kEffectInitFlag, tint->GetFlags() & velm::kEffectInitFlag);
  ASSERT_EQ(3, tint->GetParamCount());
  EXPECT_EQ(kEffectParamFloat, tint->GetParamType(0));
  EXPECT_EQ(kEffectParamTexture, tint->GetParamType(1));
  EXPECT_EQ(kEffectParamInt, tint->GetParamType(2));
  EXPECT_EQ(1, tint->GetParamIndex("pattern"));
  EXPECT_EQ(0, std::memcmp(tint->EffectData(), "\xDE\xC0\xAD\x0B", 4));
  DeleteEffect(tint);
}

// The stored values are set by the effect's own types: a float's bits, an
// image handle from the low half (the high half keeps the stored handle),
// an integer; values beyond the effect's parameters, or beyond the block,
// are ignored.
TEST_F(InkEffects, InstancesFromStoredBlocks) {
  Bytes none = StoredBlock(0xFFFFFFFF, {1, 2});
  EXPECT_EQ(nullptr, velm::CreateEffectInstance(Params(none), 0));

  Bytes block = StoredBlock(2, {FloatBits(0.75f), 0x00050007, 12, 99, 98});
  CEffectEx* effect = velm::CreateEffectInstance(Params(block), 0x80FF00FF);
  ASSERT_NE(nullptr, effect);
  EXPECT_EQ(static_cast<int>(0x80FF00FF), effect->GetIndex());
  EXPECT_FLOAT_EQ(0.75f, effect->GetParamFloat(0));
  EXPECT_EQ(7, effect->GetParamTexture(1));
  EXPECT_EQ(12, effect->GetParamInt(2));
  EXPECT_EQ(3, effect->GetParamCount());
  DeleteEffect(effect);

  // A block that holds fewer values than it counts: only those it holds.
  Bytes cut = StoredBlock(2, {FloatBits(2.5f), 0x00030003, 44});
  Set32(cut, 4, 1000);
  cut.resize(8 + 8);
  effect = velm::CreateEffectInstance(Params(cut), 0);
  ASSERT_NE(nullptr, effect);
  EXPECT_FLOAT_EQ(2.5f, effect->GetParamFloat(0));
  EXPECT_EQ(3, effect->GetParamTexture(1));
  EXPECT_EQ(0, effect->GetParamInt(2));
  DeleteEffect(effect);
}

TEST_F(InkEffects, ImageParametersWalkedAndRestored) {
  Bytes block = StoredBlock(2, {FloatBits(1.0f), 0x00000009, 0x00000004});
  velm::StoredEffectParams params = Params(block);
  velm::RestoreEffectImageParams(app_.EffectBank, app_.EffectBankSize, params);
  std::vector<uint32_t> seen;
  velm::EnumEffectImageParams(
      app_.EffectBank, app_.EffectBankSize, params,
      [](uint16_t* handle, int kind, void* list, void*) {
        uint32_t value;
        std::memcpy(&value, handle, 4);
        static_cast<std::vector<uint32_t>*>(list)->push_back(value | static_cast<uint32_t>(kind) << 31);
      },
      &seen, nullptr);
  // Only the image parameter, its stored handle kept in the high half.
  EXPECT_EQ(std::vector<uint32_t>{0x00090009}, seen);
  // A loaded handle in the low half goes back to the stored one.
  Set32(block, 12, 0x00090002);
  velm::ResetEffectImageParams(app_.EffectBank, app_.EffectBankSize, params);
  EXPECT_EQ(0x09, block[12]);
  EXPECT_EQ(0x04, block[16]);
}

TEST_F(InkEffects, ClonesKeepValuesWithUserValueMinusOne) {
  Bytes block = StoredBlock(2, {FloatBits(0.25f), 0x00050007, 31});
  CEffectEx* source = velm::CreateEffectInstance(Params(block), 0x40000000);
  ASSERT_NE(nullptr, source);
  source->SetParamInt(kEffectExtraValueIndex, 1234);
  CEffectEx* clone = velm::CloneEffect(source);
  ASSERT_NE(nullptr, clone);
  EXPECT_NE(source, clone);
  EXPECT_EQ(-1, clone->GetUserValue());
  EXPECT_EQ(0u, clone->GetFlags() & velm::kEffectInitFlag);
  EXPECT_EQ(0x40000000, clone->GetIndex());
  ASSERT_EQ(3, clone->GetParamCount());
  EXPECT_FLOAT_EQ(0.25f, clone->GetParamFloat(0));
  EXPECT_EQ(7, clone->GetParamTexture(1));
  EXPECT_EQ(1234, clone->GetParamInt(kEffectExtraValueIndex));
  EXPECT_EQ(31, clone->GetParamInt(2));
  EXPECT_EQ(source->EffectData(), clone->EffectData());
  // The copy lives on when its source goes.
  DeleteEffect(source);
  EXPECT_EQ(31, clone->GetParamInt(2));
  DeleteEffect(clone);
  EXPECT_EQ(nullptr, velm::CloneEffect(nullptr));
}

// A definition with a shader effect draws with its own instance, made once;
// when none can be made it falls back to no effect. Other effects give their
// parameter.
TEST_F(InkEffects, DefinitionsInkParameters) {
  Bytes block = StoredBlock(2, {FloatBits(0.5f), 0x00020002, 3});
  velm::ObjectDef def{};
  def.InkEffect = 0x10000000 | 13;
  def.InkEffectParam = 0x11223344;
  def.EffectParams = block.data();
  def.EffectParamsSize = static_cast<uint32_t>(block.size());
  const uintptr_t param = velm::GetDefinitionInkParam(&def);
  ASSERT_NE(0u, param);
  EXPECT_EQ(param, reinterpret_cast<uintptr_t>(def.EffectObject));
  EXPECT_EQ(param, velm::GetDefinitionInkParam(&def));
  CEffectEx* shared = reinterpret_cast<CEffectEx*>(param);
  EXPECT_EQ(0x11223344, shared->GetIndex());
  EXPECT_FLOAT_EQ(0.5f, shared->GetParamFloat(0));
  // A further instance of the same definition is a new one.
  CEffectEx* own = velm::CreateDefinitionEffect(&def);
  ASSERT_NE(nullptr, own);
  EXPECT_NE(shared, own);
  DeleteEffect(own);
  velm::ReleaseDefinitionEffect(&def);
  EXPECT_EQ(nullptr, def.EffectObject);

  Bytes missing = StoredBlock(1, {});
  def.EffectParams = missing.data();
  def.EffectParamsSize = static_cast<uint32_t>(missing.size());
  EXPECT_EQ(0u, velm::GetDefinitionInkParam(&def));
  EXPECT_EQ(0x10000000u, def.InkEffect);

  velm::ObjectDef plain{};
  plain.InkEffect = 1;
  plain.InkEffectParam = 64;
  EXPECT_EQ(64u, velm::GetDefinitionInkParam(&plain));
  EXPECT_EQ(nullptr, velm::CreateDefinitionEffect(&plain));
  velm::DetachEffect(nullptr);
}

// Damaged banks: every offset, size, name and type list checked against the
// bank's end; a bad entry makes no effect and no flags, and nothing is read
// outside the bank (it ends against a guard page).
TEST(EffectBank, DamagedBanksMakeNoEffect) {
  const aw::Effect tint = TestEffect("Tint", 0x0103, {{"a", aw::kParamFloat}, {"b", aw::kParamImage}});
  auto bankOf = [](const aw::Effect& effect) {
    aw::EffectBank bank;
    bank.effects = {effect};
    return bank.Encode();
  };
  auto edited = [&](void (*edit)(aw::Effect&)) {
    aw::Effect effect = tint;
    edit(effect);
    return bankOf(effect);
  };
  const Bytes good = bankOf(tint);
  Bytes farOffset = good, headerCut = good, nameCut = good;
  Set32(farOffset, 4, 0x7FFFFFF0);
  headerCut.resize(12);
  nameCut.resize(nameCut.size() - 1);
  const struct {
    const char* what;
    Bytes bank;
  } cases[] = {
      {"an offset beyond the bank", farOffset},
      {"a header cut by the end", headerCut},
      {"a name running into the end", nameCut},
      {"a name beyond the bank", edited([](aw::Effect& e) { e.nameOffsetField = 0xFFFFFFF0; })},
      {"data beyond the bank", edited([](aw::Effect& e) { e.dataOffsetField = 0x1000; })},
      {"a data size beyond the bank", edited([](aw::Effect& e) { e.dataSizeField = 0x7FFFFFFF; })},
      {"a data size past 2 GB", edited([](aw::Effect& e) { e.dataSizeField = 0x80000004; })},
      {"a parameter block beyond the bank", edited([](aw::Effect& e) { e.paramsOffsetField = 0x8000; })},
      {"a parameter count beyond the bank", edited([](aw::Effect& e) { e.paramCountField = 0x7000; })},
      {"a parameter count beyond 16 bits", edited([](aw::Effect& e) { e.paramCountField = 0x10000; })},
      {"types beyond the bank", edited([](aw::Effect& e) { e.typesOffsetField = 0xFFFF0000; })},
      {"names beyond the bank", edited([](aw::Effect& e) { e.namesOffsetField = 0x00FF0000; })},
  };
  velm::SetGuardPageMode(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes& bank = c.bank;
    uint8_t* guarded = static_cast<uint8_t*>(velm::GuardAlloc(bank.size(), 1));
    std::memcpy(guarded, bank.data(), bank.size());
    velm::PlayerApp app{};
    app.EffectBank = guarded;
    app.EffectBankSize = static_cast<uint32_t>(bank.size());
    velm::SetCurrentApp(&app);
    uint32_t code = 0;
    CEffectEx* effect = nullptr;
    EXPECT_EQ(0, velm::InkEffectFromName(L"Tint", &code, &effect));
    EXPECT_EQ(nullptr, effect);
    EXPECT_EQ(nullptr, velm::CreateEffectFromBank(&app, 0));
    EXPECT_EQ(0u, velm::EffectFlags(app.EffectBank, app.EffectBankSize, 0));
    Bytes block = StoredBlock(0, {0x00010001, 0x00020002});
    velm::StoredEffectParams params = Params(block);
    int calls = 0;
    velm::EnumEffectImageParams(app.EffectBank, app.EffectBankSize, params,
                                [](uint16_t*, int, void* n, void*) { ++*static_cast<int*>(n); }, &calls, nullptr);
    EXPECT_EQ(0, calls);
    velm::SetCurrentApp(nullptr);
    velm::GuardFree(guarded);
  }
  velm::SetGuardPageMode(false);
  // The undamaged bank makes its effect.
  velm::PlayerApp app{};
  Bytes bank = good;
  app.EffectBank = bank.data();
  app.EffectBankSize = static_cast<uint32_t>(bank.size());
  CEffectEx* effect = velm::CreateEffectFromBank(&app, 0);
  ASSERT_NE(nullptr, effect);
  EXPECT_EQ(3, effect->GetShortValue());
  DeleteEffect(effect);
  EXPECT_EQ(0x0103u, velm::EffectFlags(app.EffectBank, app.EffectBankSize, 0));
  // A count beyond the offsets the bank holds is cut to them.
  Set32(bank, 0, 0x40000000);
  EXPECT_EQ((bank.size() - 4) / 4, velm::EffectCount(app.EffectBank, app.EffectBankSize));
  EXPECT_EQ(nullptr, velm::CreateEffectFromBank(&app, 0x3FFFFFFF));
  velm::SetCurrentApp(&app);
  uint32_t code = 0;
  EXPECT_EQ(0, velm::InkEffectFromName(L"Other", &code, &effect));
  velm::SetCurrentApp(nullptr);
}

// Users' blocks: stored parameters, frame effect records and layer effect
// records whose counts or offsets reach past their block read only what the
// block holds.
TEST(EffectBank, DamagedUserBlocksStayInside) {
  const struct {
    const char* what;
    Bytes block;
    int kind;  // 0 stored parameters, 1 frame record, 2 layer record 0, 3 layer record 1
    uint32_t values;
  } cases[] = {
      {"stored: shorter than its two words", {0, 0, 0, 0, 1, 0, 0}, 0, 0},
      {"stored: a count beyond the block", StoredBlock(0, {1, 2}), 0, 2},
      {"frame: shorter than its two words", {13, 0, 0, 0, 0, 0, 0}, 1, 0},
      {"frame: no parameter block", {13, 0, 0, 0, 0, 0, 0, 0}, 1, 0},
      {"frame: a count beyond the block", {13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0}, 1, 1},
      {"layer: values beyond the block", {13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0, 0, 0}, 2, 0},
      {"layer: a count beyond the block", {13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 16, 0, 0, 0}, 2, 1},
      {"layer: a record beyond the block", {13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, 0},
  };
  velm::SetGuardPageMode(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes block = c.block;
    if (c.kind == 0 && block.size() >= 8) Set32(block, 4, 0x40000000);
    uint8_t* guarded = static_cast<uint8_t*>(velm::GuardAlloc(block.size(), 1));
    std::memcpy(guarded, block.data(), block.size());
    const uint32_t size = static_cast<uint32_t>(block.size());
    velm::StoredEffectParams params{};
    velm::FrameEffectRecord record{};
    switch (c.kind) {
      case 0:
        velm::ReadStoredEffectParams(guarded, size, &params);
        break;
      case 1:
        velm::ReadFrameEffectRecord(guarded, size, &record);
        params = record.params;
        break;
      default:
        EXPECT_EQ(c.kind == 2, velm::ReadLayerEffectRecord(guarded, size, c.kind - 2, &record));
        params = record.params;
        break;
    }
    EXPECT_EQ(c.values, params.count);
    if (params.count) {
      const uint8_t* last = params.values + 4 * params.count - 1;
      EXPECT_TRUE(last < guarded + size && params.values >= guarded);
    }
    velm::GuardFree(guarded);
  }
  velm::SetGuardPageMode(false);
}

}  // namespace
