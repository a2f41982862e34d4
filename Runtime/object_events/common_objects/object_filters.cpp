/*
 * Narrows the selections that conditions work on and answers whether an object is left. The value
 * filter walks a packed record of up to four tests against one object. The overlap test lists the
 * second object's instances in buffers kept in the frame's common state, marks the ones touched
 * while it walks the first selection, then walks the second selection and drops by mark. The
 * selection walk takes no cursor argument, so the first walk is finished before the second starts.
 */
#include "object_events/common_objects/object_filters.h"

#include <cstring>

#include "events/values/run_values.h"
#include "ground/records/current_app.h"
#include "ground/records/extensions.h"
#include "object_events/common_objects/common_seams.h"
#include "object_events/common_objects/common_state.h"
#include "objects/values/object_values.h"
#include "scene/frames/app_file.h"
#include "velm/extension.h"

namespace velm {

namespace {

constexpr int32_t kTokenValueOf = 0x0018FFFF;
// Interest flag of an object whose partners include objects drawn without a
// sprite: they are tested by their boxes.
constexpr uint16_t kInterestBoxPartners = 0x1000;

uint32_t U32(const uint8_t* p) { return ReadU32At(p); }

// The value a filter test compares with.
RunValue FilterValue(const uint8_t* test, bool isDouble) {
  RunValue v{};
  if (isDouble) {
    double d;
    // Copied as bytes because the record is a plain byte pointer with no promised alignment for a
    // double.
    std::memcpy(&d, test + 8, 8);
    SetDouble(&v, d);
  } else {
    SetInt(&v, static_cast<int32_t>(U32(test + 8)));
  }
  return v;
}

RunValue GlobalValue(int32_t index) {
  RunValue v{};
  SetInt(&v, 0);
  PlayerApp* app = CurrentApp();
  if (app && index >= 0 && static_cast<uint32_t>(index) < app->GlobalValueCount && app->GlobalValues)
    v = app->GlobalValues[index];
  // A string global compares as the integer 0, the same answer as an index outside the table.
  if (v.Type == kValueString) SetInt(&v, 0);
  return v;
}

struct Box {
  int64_t left, top, right, bottom;
};
// Edges are 64-bit, so a position near the 32-bit limit plus a width cannot wrap.
Box BoxOf(const ObjectRecord* o) {
  const int64_t left = static_cast<int64_t>(o->X) - o->HotX, top = static_cast<int64_t>(o->Y) - o->HotY;
  return {left, top, left + o->Width, top + o->Height};
}
// Touching edges count: a box from 0 to 10 meets one that starts at 10.
bool BoxesMeet(const Box& a, const Box& b) {
  return a.left <= b.right && a.right >= b.left && a.top <= b.bottom && a.bottom >= b.top;
}

using GetFontRoutine = void(VELM_STDCALL*)(ObjectRecord* object, void* font);

}  // namespace

int32_t InstanceCountOf(RunFrame* run, uint16_t reference) {
  int32_t total = 0;
  if (run) ForEachDefinition(run, reference, [&](RunObjectInfo* info) { total += info->InstanceCount > 0 ? info->InstanceCount : 0; });
  return total;
}

uint16_t ObjectParamReference(EventParam* param) {
  // A parameter too short to hold the 16-bit reference is refused before its data is read.
  if (!param || ParamCode(param) != kParamObject || ParamSize(param) < 6) return kNoReference;
  return ReadU16At(ParamData(param));
}

bool IsSingleValueToken(EventParam* param) {
  if (!param || !events::IsExpressionCode(ParamCode(param))) return false;
  const uint8_t* token = FirstToken(param);
  const int32_t code = TokenCode(token);
  if (code != kTokenIntConstant && code != kTokenDoubleConstant && code != kTokenValueOf) return false;
  // The token after the first must be the end code 0, so "5" passes and "5 + 1" does not.
  return TokenCode(token + TokenSize(token)) == 0;
}

bool TestValueFilter(const uint8_t* filter, size_t size, ObjectRecord* object, bool localOnly) {
  const ValuesPart* values = object ? object->Values() : nullptr;
  if (!filter || size < kValueFilterSize || !values) return false;
  const uint32_t flags = U32(filter), mask = U32(filter + 4), wanted = U32(filter + 8);
  // Every masked bit must match: mask 5 with wanted value 1 needs bit 0 set and bit 2 clear. A
  // zero mask skips this test.
  if (mask && (values->Flags & mask) != wanted) return false;
  struct Test {
    uint32_t present, global, isDouble;
  };
  const Test tests[4] = {{kFilterTest1, kFilterTest1Global, kFilterTest1Double},
                         {kFilterTest2, kFilterTest2Global, kFilterTests23Double},
                         {kFilterTest3, kFilterTest3Global, kFilterTests23Double},
                         {kFilterTest4, kFilterTest4Global, kFilterTest4Double}};
  for (int i = 0; i < 4; ++i) {
    // The tests run in order and end at the first absent one, so a record that flags tests 1 and 3
    // checks test 1 alone.
    if (!(flags & tests[i].present)) return true;
    // Tests are 16 bytes each after the 12 bytes of flags, so the third starts at byte 44 and the
    // fourth ends at 76, the size checked above.
    const uint8_t* test = filter + 12 + 16 * i;
    const int32_t index = static_cast<int32_t>(U32(test));
    const int op = static_cast<int32_t>(U32(test + 4));
    const RunValue own = (!localOnly && (flags & tests[i].global)) ? GlobalValue(index) : GetObjectValue(values, index);
    if (!CompareRunValues(own, FilterValue(test, (flags & tests[i].isDouble) != 0), op)) return false;
  }
  return true;
}

bool TestValueFilterParam(EventParam* param, ObjectRecord* object, bool localOnly) {
  if (!param || ParamCode(param) != kParamValueFilter) return true;
  const int16_t size = ParamSize(param);
  // Checked while still signed: the subtraction below is done in size_t, where a size under the
  // header would wrap to a huge length.
  if (size < static_cast<int16_t>(events::kParamHeader)) return false;
  return TestValueFilter(ParamData(param), static_cast<size_t>(size) - events::kParamHeader, object, localOnly);
}

int32_t CountObjectsOfList(EventItem* item, int32_t compareWith) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return 0;
  const uint16_t reference = ItemReference(item);
  const int32_t count = InstanceCountOf(run, reference);
  if (!(reference & kQualifierBit)) return count == 0;
  return count == compareWith;
}

int32_t PickRandomObject(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return 0;
  const uint16_t reference = ItemReference(item);
  uint32_t count = 0;
  // This first call only fetches the count; with nothing selected the routine leaves before the
  // frame's generator is advanced.
  NthSelected(reference, 0, &count);
  if (!count) return 0;
  const uint32_t r = NextRandom(&run->RandomSeed, count);
  ObjectRecord* object = NthSelected(reference, r, &count);
  if (!object) return 0;
  EventParam* filter = FirstParam(item);
  // The filter judges the object already drawn; there is no second draw, and on failure SelectOnly
  // is not reached.
  if (filter && ParamCode(filter) == kParamValueFilter && !TestValueFilterParam(filter, object)) return 0;
  SelectOnly(reference, object);
  return 1;
}

int32_t AreObjectsOverlapping(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  CommonObjectState* state = CommonStateOf(run);
  if (!run || !state) return 0;
  const uint16_t other = ObjectParamReference(FirstParam(item));
  const bool negate = ItemNegated(item);
  const uint32_t table = run->MaxObjects;
  // One mark byte per object number. The buffer outlives the call, so the marks are cleared each
  // time.
  if (!GrowArray(reinterpret_cast<void**>(&state->Touched), &state->TouchedSize, table, 1)) return 0;
  std::memset(state->Touched, 0, table);

  // The candidates of one layer: the instances of B's definitions, those
  // with a sprite first (for the sprite search), then those without.
  uint32_t spriteCount = 0, boxCount = 0;
  int32_t candidatesLayer = 0;
  bool built = false;
  auto build = [&](int32_t layer) -> bool {
    spriteCount = boxCount = 0;
    uint32_t total = 0;
    ForEachDefinition(run, other, [&](RunObjectInfo* info) {
      total += info->InstanceCount > 0 ? static_cast<uint32_t>(info->InstanceCount) : 0;
    });
    // Sprites from the start, boxes from the end; one more entry for the
    // sprite list's end and one for the copy the search writes into.
    const uint32_t wanted = 2 * (total + 1);
    // With 5 instances this asks for 12 entries: at most 6 for the sprites, their end entry and
    // the boxes, and at most 6 for the copy of the sprites and end entry.
    if (!GrowArray(reinterpret_cast<void**>(&state->Candidates), &state->CandidateCapacity, wanted,
                   sizeof(CollidingSprite)))
      return false;
    ForEachDefinition(run, other, [&](RunObjectInfo* info) {
      uint32_t steps = 0;
      // The step count bounds the walk by the object table, so a chain that loops back on itself
      // still ends.
      for (ObjectRecord* c = ObjectNumbered(run, info->FirstInstance); c && steps++ < table;
           c = ObjectNumbered(run, c->NextInstance)) {
        // The limit on the total keeps the sprites growing up and the boxes growing down from
        // crossing.
        if (BeingDestroyed(c) || c->Layer != layer || spriteCount + boxCount >= total) continue;
        if (SpriteRec* sprite = SpriteOf(c))
          state->Candidates[spriteCount++] = {sprite, reinterpret_cast<uintptr_t>(c)};
        else
          state->Candidates[total - ++boxCount] = {nullptr, reinterpret_cast<uintptr_t>(c)};
      }
    });
    // The boxes follow the sprites' end entry.
    std::memmove(state->Candidates + spriteCount + 1, state->Candidates + total - boxCount,
                 boxCount * sizeof(CollidingSprite));
    // Written after the move, because the slot may still hold a box: with 2 sprites and 3 boxes,
    // the boxes lie at 2 to 4 and move to 3 to 5, which frees slot 2.
    state->Candidates[spriteCount] = {nullptr, 0};
    candidatesLayer = layer;
    built = true;
    return true;
  };

  bool kept = false, dropped = false;
  for (ObjectRecord* x = FirstSelected(ItemReference(item)); x; x = NextSelected()) {
    // The list holds one layer only, so it is rebuilt whenever the walk reaches an object of
    // another layer.
    if ((!built || x->Layer != candidatesLayer) && !build(x->Layer)) return 0;
    CollidingSprite* sprites = state->Candidates;
    CollidingSprite* boxes = sprites + spriteCount + 1;
    CollidingSprite* found = boxes + boxCount;
    bool overlaps = false;
    auto touch = [&](ObjectRecord* c) {
      // Both sides may name the same kind of object, so the object itself can be among its
      // candidates and must not count.
      if (c == x || BeingDestroyed(c)) return;
      overlaps = true;
      if (c->Number < table) state->Touched[c->Number] = 1;
    };
    MotionArea* motion = x->Motion();
    SpriteRec* own = SpriteOf(x);
    const Box xBox = BoxOf(x);
    if (own && motion) {
      if (spriteCount) {
        // The search writes its hits over the list it is given, so each object gets a fresh copy
        // and the candidates stay whole for the next one.
        std::memcpy(found, sprites, (spriteCount + 1) * sizeof(CollidingSprite));
        const int hits = GetCollidingSprites(run->Display, own, found, motion->Image, x->X - run->ScrollX,
                                             x->Y - run->ScrollY, motion->Angle, motion->ScaleX, motion->ScaleY,
                                             kCollideGivenList);
        for (int i = 0; i < hits && found[i].sprite; ++i) touch(reinterpret_cast<ObjectRecord*>(found[i].userValue));
      }
      // Boxes are tested for a drawn object only when its interest flag asks for them.
      if (x->ListFlags & kInterestBoxPartners)
        for (uint32_t i = 0; i < boxCount; ++i) {
          auto* c = reinterpret_cast<ObjectRecord*>(boxes[i].userValue);
          if (BoxesMeet(xBox, BoxOf(c))) touch(c);
        }
    } else {
      // An object drawn without a sprite meets the others by boxes.
      for (uint32_t i = 0; i < spriteCount; ++i) {
        auto* c = reinterpret_cast<ObjectRecord*>(sprites[i].userValue);
        if (BoxesMeet(xBox, BoxOf(c))) touch(c);
      }
      for (uint32_t i = 0; i < boxCount; ++i) {
        auto* c = reinterpret_cast<ObjectRecord*>(boxes[i].userValue);
        if (BoxesMeet(xBox, BoxOf(c))) touch(c);
      }
    }
    // Without negation the overlapping objects stay; with it, those that overlap nothing stay.
    if (overlaps != negate) {
      kept = true;
    } else {
      DropSelected();
      dropped = true;
    }
  }
  // Negated, a single overlapping object fails the whole condition. An empty first selection fails
  // the plain form but lets the negated one go on to the second selection.
  if (negate ? dropped : !kept) return 0;
  // B keeps the objects touched (with negation, none was).
  bool any = false;
  for (ObjectRecord* b = FirstSelected(other); b; b = NextSelected()) {
    const bool touched = b->Number < table && state->Touched[b->Number];
    if (touched != negate)
      any = true;
    else
      DropSelected();
  }
  return any;
}

bool GetObjectFont(ObjectRecord* object, LOGFONTW* font) {
  // Zeroed first, so each failing return below leaves a blank font.
  std::memset(font, 0, sizeof *font);
  if (!object) return false;
  const int type = object->ObjectType;
  if (type == 3 || (type >= 5 && type <= 7)) return CommonSeams.GetKindFont(object, font) != 0;
  if (type < kTypeFirstExtension) return false;
  RunFrame* run = object->Frame;
  PlayerApp* app = run ? run->App : nullptr;
  ExtensionRoutines* routines = ExtensionRoutinesOfType(app, type);
  ExtensionRecord* record = ExtensionRecordOfType(app, type);
  if (!routines || !record || !routines->GetRunObjectFont) return false;
  auto get = reinterpret_cast<GetFontRoutine>(routines->GetRunObjectFont);
  // The record tells which font structure the plug-in fills. The narrow and wide ones differ in
  // size, so a narrow answer goes to a local structure and is widened afterwards.
  if (record->WideStrings) {
    get(object, font);
    return true;
  }
  LOGFONTA ansi{};
  get(object, &ansi);
  WidenLogFont(app, ansi, font);
  return true;
}

}  // namespace velm
