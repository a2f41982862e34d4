/*
 * Turns a frame's event program, held as plain structs, into its stored bytes, and offers small
 * builders for the items, tokens and parameters that fill those structs. Encode writes the counts
 * and the qualifier table first, both gathered by scanning the events, and then takes the program
 * bytes from EncodeEvents and cuts them into blocks at event starts. EncodeEvents works out the
 * flags of all events before writing, then goes down from event to item to parameter to token.
 * Each level writes a placeholder for its size and patches it once its content is out. Offsets to
 * labelled events are filled in last, when every event has its place.
 */
#include "events.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

namespace velm::appwriter {

namespace {

// Width 0 pads to an even size after the terminator. Any other width gives a field of constant
// size: the text is cut to the width first, then the bytes are zero-filled, so width 32 takes 64
// bytes in the wide form and 32 in the other, however long the text is.
Bytes EncodeField(const TextField& field, TextForm form) {
  if (field.width == 0) {
    Bytes bytes = EncodeText(field.text, form);
    if (bytes.size() % 2) bytes.push_back(0);
    return bytes;
  }
  const std::u16string_view cut = std::u16string_view(field.text).substr(0, field.width);
  Bytes bytes = EncodeTextBare(cut, form);
  bytes.resize(static_cast<size_t>(field.width) * (form == TextForm::Wide ? 2 : 1), 0);
  return bytes;
}

// The stored size counts the whole token, its own code and size field included: a token without
// data has size 6, an integer constant 10. The size sits at offset 4, behind the i32 code, which
// is why the patch goes to at + 4.
void EncodeToken(const ExprToken& token, TextForm form, ByteWriter& out) {
  const size_t at = out.Size();
  out.I32(token.code);
  out.I16(0);
  out.Raw(token.data);
  if (token.text) out.Raw(EncodeField(TextField{*token.text, 0}, form));
  out.PatchU16(at + 4, static_cast<uint16_t>(token.sizeField.value_or(static_cast<int16_t>(out.Size() - at))));
}

// An offset still to be filled in: the parameter that holds it, by its place from the start of the
// output, and the label of the event it leads to.
struct Target {
  size_t paramAt;
  std::string label;
};

// Writes one parameter and patches its size, which includes the four bytes of size and code. A
// label is only noted in `targets`, since the event it names may not be written yet; the caller
// decides what to do with the list.
void EncodeParam(const EventParam& param, TextForm form, ByteWriter& out, std::vector<Target>& targets) {
  const size_t at = out.Size();
  out.I16(0);
  out.I16(param.code);
  out.Raw(param.head);
  for (const TextField& field : param.texts) out.Raw(EncodeField(field, form));
  out.Raw(param.tail);
  for (const ExprToken& token : param.tokens) EncodeToken(token, form, out);
  out.PatchU16(at, static_cast<uint16_t>(param.sizeField.value_or(static_cast<int16_t>(out.Size() - at))));
  // The offset later overwrites the first four bytes of the head, so a shorter head gets no entry;
  // the patch would otherwise run into whatever follows it.
  if (param.target && param.head.size() >= 4) targets.push_back({at, *param.target});
}

// Writes the header, 16 bytes for a condition and 14 for an action, which has no identifier, then
// the parameters, noting in `place` where each one starts.
void EncodeItem(const EventItem& item, uint16_t identifier, TextForm form, ByteWriter& out, ItemPlace& place,
                std::vector<Target>& targets) {
  const size_t at = out.Size();
  place.at = at;
  out.U16(0);
  out.I16(item.type);
  // Conditions store the complement of their number: condition 41 becomes -42. The structs keep
  // the plain number, which the scans for flags and counts rely on.
  out.I16(item.numberField.value_or(item.condition ? static_cast<int16_t>(~item.number) : item.number));
  out.U16(item.handle);
  out.I16(item.resolved);
  out.U8(item.flags);
  out.U8(item.modifiers);
  out.U8(item.paramCountField.value_or(static_cast<uint8_t>(item.params.size())));
  out.U8(item.byte13);
  if (item.condition) out.U16(item.identifier.value_or(identifier));
  for (const EventParam& param : item.params) {
    place.params.push_back(out.Size());
    EncodeParam(param, form, out, targets);
  }
  out.PatchU16(at, item.sizeField.value_or(static_cast<uint16_t>(out.Size() - at)));
}

// Compares the plain number, so a given `numberField` changes the stored word but not how the
// program's structure is read.
bool IsSystemCondition(const EventItem& item, int16_t number) {
  return item.condition && item.type == evt::kSystem && item.number == number;
}

bool RunsBlock(const EventGroup& event) {
  return std::any_of(event.actions.begin(), event.actions.end(), [](const EventItem& a) {
    return !a.condition && a.type == evt::kSystem && a.number == evt::kRunBlock;
  });
}

// Only the first condition counts; the same marker further down the list does not close a block.
bool ClosesBlock(const EventGroup& event) {
  return !event.conditions.empty() && IsSystemCondition(event.conditions[0], evt::kBlockEnd);
}

// The flags of every event, computed or given.
std::vector<uint16_t> AllFlags(const std::vector<EventGroup>& events) {
  // Flags depend on the blocks opened by earlier events, so they are computed in one pass over the
  // whole program. An opener, an inner event, a closer and a following event get 0x0040, 0x8000,
  // 0x8000 and 0.
  std::vector<uint16_t> flags;
  size_t depth = 0;
  for (const EventGroup& event : events) {
    uint16_t f = 0;
    for (const EventItem& c : event.conditions) {
      if (!IsSystemCondition(c, evt::kOrMarker) && !IsSystemCondition(c, evt::kLogicalOrMarker)) continue;
      // Must come before kOr is set: a clear kOr is what shows that this is the event's first
      // marker.
      if (!(f & evt::kOr) && c.number == evt::kLogicalOrMarker) f |= evt::kLogicalOr;
      f |= evt::kOr;
    }
    if (RunsBlock(event)) f |= evt::kBlockOpen;
    // Tested before the depth changes, so an opener is not inside its own block while a closer
    // still is.
    if (depth > 0) f |= evt::kInBlock;
    if (RunsBlock(event)) ++depth;
    // A closer without an open block leaves the depth at 0, which as an unsigned value must not
    // drop below it.
    if (ClosesBlock(event) && depth > 0) --depth;
    // Given flags replace the computed ones and `extraFlags` alike, but the depth still follows
    // the event's actions and conditions.
    flags.push_back(event.flags.value_or(f | event.extraFlags));
  }
  return flags;
}

// Keeps handles with bit 15 set, except 0xFFFF. A qualifier met again keeps the type of its first
// use, and the linear search preserves that order in the table.
void AddQualifier(std::vector<std::pair<uint16_t, uint16_t>>& out, uint16_t handle, int32_t type) {
  if (!(handle & 0x8000) || handle == 0xFFFF) return;
  for (const auto& q : out)
    if (q.first == handle) return;
  out.emplace_back(handle, static_cast<uint16_t>(type));
}

// A head too short for the word reads as 0, which has bit 15 clear and so never enters the table
// as a qualifier.
int16_t HeadI16(const EventParam& p, size_t at) {
  return at + 2 <= p.head.size() ? static_cast<int16_t>(GetU16(p.head, at)) : 0;
}

}  // namespace

// Types outside -7 to 9 give 0; the others map to slots 0 to 16 by adding 7. With no given count
// the highest number used decides: system condition 41 needs 43, an object condition 85 needs 6,
// and object conditions below 80 add nothing.
uint16_t EventProgram::ConditionCount(int16_t type) const {
  if (type < -7 || type > 9) return 0;
  if (const auto& given = conditionCounts[static_cast<size_t>(type + 7)]) return *given;
  int need = 0;
  for (const EventGroup& event : events)
    for (const EventItem& c : event.conditions) {
      if (c.type != type) continue;
      if (type < 0)
        need = std::max(need, c.number + 2);
      else if (c.number >= 80)
        need = std::max(need, c.number - 79);
    }
  return static_cast<uint16_t>(std::min(need, 0xFFFF));
}

std::vector<std::pair<uint16_t, uint16_t>> EventProgram::Qualifiers() const {
  if (qualifiers) return *qualifiers;
  std::vector<std::pair<uint16_t, uint16_t>> out;
  // Takes the item's own handle first, then those in its parameters, so the table follows the
  // order of first use.
  auto scanItem = [&out](const EventItem& item) {
    if (item.type >= 0) AddQualifier(out, item.handle, item.type);
    for (const EventParam& p : item.params) {
      // The offsets match ObjectParam: index at 0, handle at 2, type at 4.
      if (p.code == evt::kObject) AddQualifier(out, static_cast<uint16_t>(HeadI16(p, 2)), HeadI16(p, 4));
      // FormOfParam keeps out code-17 parameters that hold a plain i16, whose value could look
      // like a qualifier. An absolute position is skipped because its word at 16 is a layer, not a
      // type.
      if (FormOfParam(p) == ParamForm::kPosition && static_cast<uint16_t>(HeadI16(p, 0)) != 0xFFFF)
        AddQualifier(out, static_cast<uint16_t>(HeadI16(p, 0)), HeadI16(p, 16));
      for (const ExprToken& t : p.tokens) {
        // The low half of a code is the type: constants give -1 and operators 0, so only object
        // operands pass, whose data starts with the handle.
        const int16_t type = static_cast<int16_t>(t.code & 0xFFFF);
        if (type >= 1 && t.data.size() >= 2) AddQualifier(out, GetU16(t.data, 0), type);
      }
    }
  };
  for (const EventGroup& event : events) {
    for (const EventItem& c : event.conditions) scanItem(c);
    for (const EventItem& a : event.actions) scanItem(a);
  }
  return out;
}

// Recomputes the whole program's flags on each call, and throws std::out_of_range for an index
// past the last event.
uint16_t EventProgram::Flags(size_t event) const { return AllFlags(events).at(event); }

// Writes the events back to back and then resolves the labels. `places` is filled only on success,
// with offsets from the start of the program.
Bytes EventProgram::EncodeEvents(TextForm form, std::vector<EventPlace>* places) const {
  const std::vector<uint16_t> flags = AllFlags(events);
  std::vector<EventPlace> where(events.size());
  std::vector<Target> targets;
  std::map<std::string, size_t> labels;
  uint16_t identifier = 0;
  ByteWriter out;
  for (size_t e = 0; e < events.size(); ++e) {
    const EventGroup& event = events[e];
    const size_t at = out.Size();
    where[e].at = at;
    // The first event with a label keeps it, as emplace ignores a key already present.
    if (!event.label.empty()) labels.emplace(event.label, at);
    out.I16(0);
    out.U8(event.conditionCountField.value_or(static_cast<uint8_t>(event.conditions.size())));
    out.U8(event.actionCountField.value_or(static_cast<uint8_t>(event.actions.size())));
    out.U16(flags[e]);
    out.U16(event.word6);
    out.U32(event.wordA);
    out.U32(event.wordB);
    for (const EventItem& c : event.conditions) {
      where[e].conditions.emplace_back();
      // The identifier counts on through all events, starting at 1, and also advances for a
      // condition that brings its own, so the others keep their numbers.
      EncodeItem(c, ++identifier, form, out, where[e].conditions.back(), targets);
    }
    for (const EventItem& a : event.actions) {
      where[e].actions.emplace_back();
      EncodeItem(a, 0, form, out, where[e].actions.back(), targets);
    }
    // An event stores its size negated: one without conditions or actions is just its 16-byte
    // header and stores -16.
    out.PatchU16(at, static_cast<uint16_t>(event.sizeField.value_or(static_cast<int16_t>(at - out.Size()))));
  }
  out.Raw(trailing);
  Bytes bytes = out.Take();
  // Done after the last event because a pointer may lead forward. A label that no event carries
  // throws std::invalid_argument.
  for (const Target& t : targets) {
    auto it = labels.find(t.label);
    if (it == labels.end()) throw std::invalid_argument("no event is labelled \"" + t.label + "\"");
    // The offset counts from the parameter's start but is stored behind its size and code. A
    // parameter at 340 pointing to an event at 100 stores -240.
    SetU32(bytes, t.paramAt + 4,
           static_cast<uint32_t>(static_cast<int64_t>(it->second) - static_cast<int64_t>(t.paramAt)));
  }
  if (places) *places = std::move(where);
  return bytes;
}

Bytes EventProgram::Encode(uint16_t defaultObjectInfoCount, TextForm form) const {
  ByteWriter out;
  out.Tag("ER>>");
  out.U16(maxObjects);
  out.U16(objectInfoCount.value_or(defaultObjectInfoCount));
  out.U16(playerCount);
  // Writes exactly 17 counts, from type -7 up to 9, with no type words between them.
  for (int16_t type = -7; type <= 9; ++type) out.U16(ConditionCount(type));
  const auto table = Qualifiers();
  out.U16(static_cast<uint32_t>(table.size()));
  for (const auto& [qualifier, type] : table) {
    out.U16(qualifier);
    out.U16(type);
  }
  std::vector<EventPlace> places;
  const Bytes program = EncodeEvents(form, &places);
  out.Tag("ERes");
  out.U32(reservedSize.value_or(static_cast<uint32_t>(program.size())));
  // Blocks of `eventsPerBlock` events; the trailing bytes go with the last.
  std::vector<size_t> cuts;
  // Blocks begin only at event starts: five events at two per block are cut before events 0, 2 and
  // 4.
  const size_t perBlock = eventsPerBlock ? eventsPerBlock : std::max<size_t>(places.size(), 1);
  for (size_t e = 0; e < places.size(); e += perBlock) cuts.push_back(places[e].at);
  // Without events there is no start to cut at, yet trailing bytes still need a block to hold
  // them.
  if (cuts.empty() && !program.empty()) cuts.push_back(0);
  for (size_t i = 0; i < cuts.size(); ++i) {
    const size_t end = i + 1 < cuts.size() ? cuts[i + 1] : program.size();
    out.Tag("ERev");
    out.U32(static_cast<uint32_t>(end - cuts[i]));
    out.Raw(program.data() + cuts[i], end - cuts[i]);
  }
  out.Tag("<<ER");
  return out.Take();
}

// Expects the plain number; the complement is taken only in encoding.
EventItem Condition(int16_t type, int16_t number, uint16_t handle, std::vector<EventParam> params) {
  EventItem item;
  item.condition = true;
  item.type = type;
  item.number = number;
  item.handle = handle;
  item.params = std::move(params);
  return item;
}

EventItem Action(int16_t type, int16_t number, uint16_t handle, std::vector<EventParam> params) {
  EventItem item = Condition(type, number, handle, std::move(params));
  item.condition = false;
  return item;
}

EventGroup Event(std::vector<EventItem> conditions, std::vector<EventItem> actions) {
  EventGroup event;
  event.conditions = std::move(conditions);
  event.actions = std::move(actions);
  return event;
}

// A default token already has the end code.
ExprToken EndToken() { return ExprToken{}; }

ExprToken IntToken(int32_t value) {
  ExprToken t;
  t.code = evt::kIntConstant;
  ByteWriter data;
  data.I32(value);
  t.data = data.Take();
  return t;
}

// The bit pattern is copied and written low half first: 1.0 gives 0, then 0x3FF00000.
ExprToken DoubleToken(double value) {
  ExprToken t;
  t.code = evt::kDoubleConstant;
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  ByteWriter data;
  data.U32(static_cast<uint32_t>(bits));
  data.U32(static_cast<uint32_t>(bits >> 32));
  t.data = data.Take();
  return t;
}

// The text stays outside `data`, because its bytes depend on the text form, known only in
// encoding.
ExprToken StringToken(std::u16string s) {
  ExprToken t;
  t.code = evt::kStringConstant;
  t.text = std::move(s);
  return t;
}

ExprToken OperatorToken(int32_t code) {
  ExprToken t;
  t.code = code;
  return t;
}

// For types below 1 the handle and index are ignored. For the others the handle has to come first
// in the data, where Qualifiers looks for it.
ExprToken OperandToken(int16_t type, int16_t number, uint16_t handle, Bytes own, uint16_t index) {
  ExprToken t;
  t.code = evt::Code(type, number);
  ByteWriter data;
  if (type >= 1) {
    data.U16(handle);
    data.U16(index);
  }
  data.Raw(own);
  t.data = data.Take();
  return t;
}

// All the bytes go into the head; most other builders start from this one and add texts, a tail or
// tokens.
EventParam RawParam(int16_t code, Bytes data) {
  EventParam p;
  p.code = code;
  p.head = std::move(data);
  return p;
}

EventParam ObjectParam(uint16_t handle, int16_t type, uint16_t index) {
  ByteWriter data;
  data.U16(index);
  data.U16(handle);
  data.I16(type);
  return RawParam(evt::kObject, data.Take());
}

EventParam IntParam(int16_t code, int32_t value) {
  ByteWriter data;
  data.I32(value);
  return RawParam(code, data.Take());
}

EventParam ShortParam(int16_t code, int16_t value) {
  ByteWriter data;
  data.I16(value);
  return RawParam(code, data.Take());
}

EventParam ShortTextParam(int16_t value, std::u16string text) {
  EventParam p = ShortParam(evt::kShortText, value);
  p.texts.push_back({std::move(text), 0});
  return p;
}

EventParam SoundParam(int16_t code, std::u16string name, uint16_t handle, uint16_t flags) {
  ByteWriter data;
  data.U16(handle);
  data.U16(flags);
  EventParam p = RawParam(code, data.Take());
  p.texts.push_back({std::move(name), 64});
  return p;
}

EventParam PositionParam(int16_t code, const Position& pos) {
  ByteWriter data;
  data.U16(pos.parent);
  data.U16(pos.flags);
  data.I16(pos.x);
  data.I16(pos.y);
  data.I16(pos.distance);
  data.I16(pos.angle);
  data.U32(pos.directions);
  // One slot with two meanings: the layer for an absolute position, otherwise the parent's type.
  data.I16(pos.parent == 0xFFFF ? pos.layer : pos.parentType);
  data.U16(pos.parentIndex);
  data.U16(pos.word20);
  // Only the record's shape follows `layout`; the parameter keeps its own code. Code 17 with
  // layout 16 thus writes 22 bytes instead of 28.
  const int16_t layout = pos.layout ? pos.layout : code;
  const bool shoot = layout == evt::kShoot || layout == evt::kShortOrShoot;
  if (layout == evt::kCreate9 || layout == evt::kCreate21 || shoot) {
    data.U16(pos.placement);
    data.U16(pos.definition);
  }
  if (shoot) data.I16(pos.speed);
  Bytes record = data.Take();
  // Only shortens; a value at or above the record's size changes nothing. Code 17 cut below 20
  // bytes is then taken by FormOfParam for a short.
  if (pos.bytes && pos.bytes < record.size()) record.resize(pos.bytes);
  return RawParam(code, std::move(record));
}

// Adds the end token itself, so the tokens passed in should not include one.
EventParam ExpressionParam(int16_t code, std::vector<ExprToken> tokens, uint16_t word) {
  ByteWriter data;
  data.U16(word);
  EventParam p = RawParam(code, data.Take());
  p.tokens = std::move(tokens);
  p.tokens.push_back(EndToken());
  return p;
}

EventParam CounterStateParam(uint16_t first, uint16_t second) {
  ByteWriter data;
  data.U16(first);
  data.U16(second);
  return RawParam(evt::kCounterState, data.Take());
}

EventParam ProgramParam(std::u16string path, std::u16string commandLine, uint16_t flags) {
  ByteWriter data;
  data.U16(flags);
  EventParam p = RawParam(evt::kProgram, data.Take());
  p.texts = {{std::move(path), 260}, {std::move(commandLine), 108}};
  return p;
}

// `last` goes into the tail because the texts are written between head and tail.
EventParam GroupParam(std::u16string name, uint16_t flags, uint16_t id, std::u16string password, uint32_t last) {
  ByteWriter data;
  data.U16(flags);
  data.U16(id);
  EventParam p = RawParam(evt::kGroup, data.Take());
  p.texts = {{std::move(name), 80}, {std::move(password), 16}};
  ByteWriter tail;
  tail.U32(last);
  p.tail = tail.Take();
  return p;
}

// The four zero bytes reserve room for the offset that EncodeEvents fills in.
EventParam GroupPointerParam(std::string target) {
  EventParam p = RawParam(evt::kGroupPointer, Bytes(4, 0));
  p.target = std::move(target);
  return p;
}

EventParam FileNameParam(int16_t code, std::u16string name) {
  EventParam p = RawParam(code, {});
  p.texts.push_back({std::move(name), 260});
  return p;
}

// The operator is stored last, after `word4`, unlike the order of the arguments.
EventParam TimeComparisonParam(int32_t value, uint16_t op, int32_t word4) {
  ByteWriter data;
  data.I32(value);
  data.I32(word4);
  data.U16(op);
  return RawParam(evt::kTimeComparison, data.Take());
}

EventParam NameParam(std::u16string name, uint16_t word) {
  ByteWriter data;
  data.U16(word);
  EventParam p = RawParam(evt::kName, data.Take());
  p.texts.push_back({std::move(name), 32});
  return p;
}

EventParam TextParam(std::u16string text) {
  EventParam p = RawParam(evt::kText, {});
  p.texts.push_back({std::move(text), 0});
  return p;
}

// Each handle is followed by a zero index, while the end mark stands alone: two handles make 4 + 8
// + 2 = 14 bytes.
EventParam ObjectListParam(const std::vector<uint16_t>& handles, uint32_t words) {
  ByteWriter data;
  data.U32(words);
  for (uint16_t h : handles) {
    data.U16(h);
    data.U16(0);
  }
  data.U16(0xFFFF);
  return RawParam(evt::kObjectList, data.Take());
}

EventParam EveryParam(uint32_t interval, uint32_t countdown) {
  ByteWriter data;
  data.U32(interval);
  data.U32(countdown);
  return RawParam(evt::kEvery, data.Take());
}

EventParam ZoneParam(int16_t code, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  ByteWriter data;
  for (int16_t v : {x1, y1, x2, y2}) data.I16(v);
  return RawParam(code, data.Take());
}

// All four tests are written whatever the flags say, so the record is always 12 + 4 * 16 = 76
// bytes.
EventParam ValueFilterParam(const ValueFilter& filter) {
  ByteWriter data;
  data.U32(filter.flags);
  data.U32(filter.flagMask);
  data.U32(filter.flagValue);
  for (const ValueTest& test : filter.tests) {
    data.I32(test.index);
    data.I32(test.op);
    data.U32(static_cast<uint32_t>(test.value));
    data.U32(static_cast<uint32_t>(test.value >> 32));
  }
  return RawParam(evt::kValueFilter, data.Take());
}

// The noted targets are dropped here, so a group pointer keeps the bytes of its head.
Bytes EncodeParam(const EventParam& param, TextForm form) {
  ByteWriter out;
  std::vector<Target> targets;
  EncodeParam(param, form, out, targets);
  return out.Take();
}

// Judges by the code alone, so 17 counts as a short here; FormOfParam also looks at the data.
// Codes not listed, among them 13 and 68 with builders of their own, give kNone.
ParamForm FormOfCode(int16_t code) {
  switch (code) {
    case 1: return ParamForm::kObject;
    case 2: case 24: case 29: return ParamForm::kInt;
    case 3: case 4: case 5: case 12: case 14: case 17: case 26: case 32: case 34: return ParamForm::kShort;
    case 10: return ParamForm::kShortText;
    case 6: case 7: case 35: case 36: return ParamForm::kSound;
    case 9: case 16: case 18: case 21: return ParamForm::kPosition;
    case 15: case 22: case 23: case 27: case 28: case 45: case 46: case 52: case 53: case 54: case 59: case 62:
      return ParamForm::kExpression;
    case 25: return ParamForm::kCounterState;
    case 33: return ParamForm::kProgram;
    case 38: return ParamForm::kGroup;
    case 39: return ParamForm::kGroupPointer;
    case 40: case 63: return ParamForm::kFileName;
    case 42: return ParamForm::kTimeComparison;
    case 55: return ParamForm::kRaw;
    case 57: return ParamForm::kName;
    case 64: return ParamForm::kText;
    case 69: return ParamForm::kObjectList;
    default: return ParamForm::kNone;
  }
}

ParamForm FormOfParam(const EventParam& param) {
  if (param.code == evt::kShortOrShoot)
    return param.head.size() >= kPositionFields ? ParamForm::kPosition : ParamForm::kShort;
  return FormOfCode(param.code);
}

}  // namespace velm::appwriter
