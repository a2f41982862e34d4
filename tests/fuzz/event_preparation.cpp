// The preparation of a frame's event program (PrepareProgram) on programs
// from the input, against a frame of four definitions (two of type 2, both
// members of qualifier 1, one of type 7 and one of a plug-in type 32, the
// member of qualifier 2) and three placements. The first input byte
// picks the case (bit 0: the end word is appended; bit 1: the frame's start
// is deferred; bits 2-3: how many qualifiers the frame has; bit 4: the rest
// is the frame's stored event blocks, read as the frame's load reads them and
// prepared with the condition counts and qualifiers of their "ER>>" header,
// bit 5 telling an ANSI program); else the rest is the program. A prepared program must have every list entry inside the program
// and every list ended inside the list area, and a second preparation, in
// the first one's list area and records, must leave the program byte for byte
// as the first did, with the same lists.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "events/preparation/event_groups.h"
#include "events/preparation/program_preparation.h"
#include "data/event_program/event_blocks.h"
#include "events/records/event_loops.h"
#include "event_stream.h"
#include "events.h"
#include "event_text.h"
#include "shell/event_test_programs.h"
#include "support.h"

namespace {

using namespace velm;

constexpr uint32_t kInfos = 5;  // four definitions and the end entry

void MakeInfos(RunObjectInfo* infos) {
  std::memset(infos, 0, sizeof(RunObjectInfo) * kInfos);
  const struct {
    uint16_t handle;
    int16_t type;
    uint32_t flags;
    uint16_t qualifier;
  } definitions[] = {{10, 2, 0x10 | 0x200, 1}, {11, 2, 0x10, 1}, {12, 7, 0, 0xFFFF}, {13, 32, 0x10 | 0x200, 2}};
  for (uint32_t i = 0; i < kInfos; ++i) {
    RunObjectInfo& info = infos[i];
    info.Handle = i < 4 ? definitions[i].handle : 0xFFFF;
    info.ObjectType = i < 4 ? definitions[i].type : 0;
    info.DefinitionFlags = i < 4 ? definitions[i].flags : 0;
    info.FirstInstance = -1;
    info.FirstSelected = -1;
    for (uint16_t& q : info.Qualifiers) q = 0xFFFF;
    if (i < 4) info.Qualifiers[0] = definitions[i].qualifier;
  }
}

// Every entry of the list at `offset` names a place inside the program, and
// the list ends inside the area.
bool ListIsSound(const PreparedEvents& prepared, uint32_t offset) {
  if (offset % 8 || offset >= prepared.ListAreaSize) return false;
  for (uint32_t at = offset; at + 8 <= prepared.ListAreaSize; at += 8) {
    EventListEntry entry;
    std::memcpy(&entry, prepared.ListArea + at, 8);
    if (entry.Event == kEventListEnd) return true;
    if (entry.Event >= prepared.ProgramSize || entry.Condition >= prepared.ProgramSize) return false;
    if (entry.Condition <= entry.Event) return false;
  }
  return false;
}

void Check(const PreparedEvents& prepared) {
  if (prepared.AlwaysList && !ListIsSound(prepared, static_cast<uint32_t>(
                                             reinterpret_cast<uint8_t*>(prepared.AlwaysList) - prepared.ListArea)))
    std::abort();
  for (uint32_t slot = 0; slot < prepared.SlotCount; ++slot)
    if (prepared.IndexTable[slot] && !ListIsSound(prepared, prepared.IndexTable[slot])) std::abort();
}

}  // namespace

std::vector<velmfuzz::Bytes> velmfuzz::Seeds() {
  std::vector<Bytes> seeds;
  uint8_t pick = 0;
  for (Bytes program : velmtest::PreparationSamples()) {
    program.insert(program.begin(), static_cast<uint8_t>(1 | 8 | (pick++ & 1) << 1));
    program.insert(program.end(), {0, 0, 0xFF, 0xFF});
    seeds.push_back(program);
  }
  seeds.push_back({1, 0, 0, 0xFF, 0xFF});  // the empty program
  // A loop start and a block call whose first parameter is a position: its
  // parent lies in the words the preparation writes.
  using namespace velmtest;
  aw::Position parented;
  parented.parent = 10;
  parented.parentType = 2;
  const aw::EventParam position = aw::PositionParam(kParamPosition, parented);
  Bytes program = Program({
      Ev({Cnd(2, 81, 10, {}, kItemAlways)}, {Act(-1, 43, 0, {position})}, kEvgBlockOpen),
      Ev({Cnd(-1, 0)}, {Act(-1, 14, 0, {position, ExpressionParam(22, 0, {IntToken(1)})})}, kEvgInBlock),
  });
  program.insert(program.begin(), 1);
  seeds.push_back(program);
  // Stored programs as the application-file writer writes them, on the
  // frame's definitions: groups, OR markers, a qualifier, a named loop,
  // shoot parameters under codes 17 and 18, position and creation records
  // under 17, and an i16 under 17 with a record cut short of a position's
  // fields.
  const char* texts[] = {R"(
    define a active@10
    define b active@11
    define c counter@12
    define q active@0x8001
    group "first"
    event
      if a 80 eachpass
      do b 81
        22 e(a, 81) + 100
    end
    event
      if keyboard 0
        14 'X'
      or
      if q 80
      do c 80
        22 e(c, 80) + 1
    end
    endgroup
    event
      if a 80
      loop "spin" 3
    end
    event
      onloop "spin"
      do q 81
        22 e(q, 81) * 2
    end
  )",
                         R"(
    define p 32@13
    event
      if p 80
      if not active@11 81
      do p 81
        22 1
    end
  )",
                         R"(
    define a active@10
    define q active@0x8001
    event
      if a 80
      do a 29
        17 parent=q flags=3 dist=4 angle=2 place=0xFFFF def=11 speed=8
      do a 29
        17 5
      do a 29
        18 parent=a place=0xFFFF def=11 speed=8
      do a 1
        17 as=16 parent=q x=3 y=-4
      do create 0
        17 as=9 parent=a flags=1 dist=6 place=0xFFFF def=11
      do a 1
        17 raw u16 0x8001 hex "00 00 00 00 00 00 00 00 00 00 00 00 00 00" i16 2 u8 0
    end
  )"};
  for (const char* text : texts)
    for (velm::appwriter::TextForm form : {velm::appwriter::TextForm::Wide, velm::appwriter::TextForm::Ansi}) {
      Bytes stored = {static_cast<uint8_t>(0x10 | (form == velm::appwriter::TextForm::Ansi ? 0x20 : 0))};
      const Bytes blocks = velm::appwriter::AssembleEvents(text).Encode(kInfos, form);
      stored.insert(stored.end(), blocks.begin(), blocks.end());
      seeds.push_back(stored);
    }
  return seeds;
}

namespace {

// An ANSI program's texts widened byte for byte.
int Latin1(unsigned, const char* text, int bytes, uint16_t* out, int units) {
  if (bytes <= 0) return 0;
  if (!out) return bytes;
  if (units < bytes) return 0;
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(text[i]);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x7FFFFFFF) return 0;
  const uint8_t pick = data[0];
  std::vector<uint8_t> program;
  velmfuzz::Frame stored;
  if (pick & 0x10) {
    velmfuzz::Input input(data + 1, static_cast<int>(size - 1));
    if (velm::events::ReadEventProgram(&stored, &input, pick & 0x20 ? Latin1 : nullptr, 1252) != FILE_OK ||
        !stored.eventProgram) {
      velm::MemFreeT(&stored.eventProgram);
      velm::MemFreeT(&stored.qualifiers);
      return 0;
    }
    program.assign(stored.eventProgram, stored.eventProgram + stored.eventProgramSize);
    velm::MemFreeT(&stored.eventProgram);
  } else {
    program.assign(data + 1, data + size);
    if (pick & 1) program.insert(program.end(), {0, 0, 0xFF, 0xFF});
  }

  // The frame start's scan for conditions testing the players' controls
  // reads the stored program before preparation does.
  (void)ProgramTestsPlayerControls(program.data(), program.size());

  RunObjectInfo infos[kInfos];
  MakeInfos(infos);
  const EventQualifier qualifiers[2] = {{0x8001, 2, 0}, {0x8002, 32, 1}};
  const uint16_t headerCounts[17] = {3, 4, 5, 6, 8, 10, 40, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0};
  const uint16_t pluginCounts[1] = {4};
  FramePlacement placements[3] = {};
  placements[0].DefHandle = 12;
  placements[0].ObjectType = 7;
  placements[1].DefHandle = 10;
  placements[1].ObjectType = 2;
  placements[2].DefHandle = 13;
  placements[2].ObjectType = 32;
  NamedEventTable* named = nullptr;

  PreparationInput input = {};
  input.Program = program.data();
  input.ProgramSize = program.size();
  input.Infos = infos;
  input.InfoCount = kInfos;
  input.Qualifiers = qualifiers;
  input.QualifierCount = (pick >> 2) & 3;
  if (input.QualifierCount > 2) input.QualifierCount = 2;
  input.HeaderCounts = headerCounts;
  if (pick & 0x10) {
    // The file's own header: its condition counts and qualifiers.
    input.Qualifiers = stored.qualifiers;
    input.QualifierCount = stored.qualifiers ? stored.qualifierCount : 0;
    input.HeaderCounts = stored.programCounts;
  }
  input.PluginConditionCounts = pluginCounts;
  input.PluginCount = 1;
  input.Placements = placements;
  input.PlacementCount = 3;
  input.StartDeferred = (pick & 2) != 0;
  input.NamedEvents = &named;

  EventRunState state = {};
  if (PrepareProgram(input, &state) == PrepareResult::kReady) {
    Check(state.Prepared);
    const std::vector<uint8_t> first = program;
    PreparedEvents& prepared = state.Prepared;
    const std::vector<uint32_t> slots(prepared.IndexTable, prepared.IndexTable + prepared.SlotCount);
    const std::vector<uint8_t> lists(prepared.ListArea, prepared.ListArea + prepared.ListAreaSize);
    // The second preparation works in the first one's list area and records,
    // as the player's re-preparation does.
    input.SpareListArea = prepared.ListArea;
    input.SpareListings = prepared.Listings;
    prepared.ListArea = nullptr;
    prepared.Listings = nullptr;
    FreePreparedEvents(&state, infos, kInfos);
    if (PrepareProgram(input, &state) != PrepareResult::kReady) std::abort();
    if (program != first) std::abort();
    if (slots != std::vector<uint32_t>(prepared.IndexTable, prepared.IndexTable + prepared.SlotCount)) std::abort();
    if (lists != std::vector<uint8_t>(prepared.ListArea, prepared.ListArea + prepared.ListAreaSize)) std::abort();
    Check(state.Prepared);
  }
  FreePreparedEvents(&state, infos, kInfos);
  FreeLoopRegistry(&state);
  FreeNamedEventTable(named);
  velm::MemFreeT(&stored.qualifiers);
  return 0;
}
