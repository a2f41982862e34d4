// A model frame for the reading of position files, without Windows: the
// fuzzing harness and the damaged-input tests load files into it. It holds
// what the reader asks of a frame (16 object slots, 2 layers, 3 definitions:
// an animated object with a path and one animation, a text object and a
// plug-in object whose own data is a u32 size and that many bytes) and the
// blocks the reader hands over, freed with it. ModelFile writes a whole,
// valid file for it with the position writers; its options damage one part.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "application/position/position_format.h"
#include "ground/records/player_memory.h"

namespace velmtest {

using PositionBytes = std::vector<uint8_t>;

constexpr uint32_t kModelTable = 16, kModelLayers = 2, kModelDefs = 3, kModelWord = 7;
constexpr uint16_t kModelFrame = 3;
constexpr char16_t kModelName[] = u"Model";
// Object flags of the three definitions: motion area, movement, animation,
// sprite and values; sprite and values; none.
constexpr uint32_t kModelFlags[kModelDefs] = {0x330, 0x300, 0};
constexpr int16_t kModelTypes[kModelDefs] = {2, 3, 40};

// The animated definition's data: the animations block at 64 (one
// animation at 72, its direction 0 at 136 with two frames) and the path
// data (two nodes of 18 bytes from byte 10).
inline const std::vector<uint8_t>& ModelDefinition() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(152, 0);
    d[6] = 64;
    d[64 + 2] = 1;
    d[64 + 4] = 8;
    d[72] = 64;
    d[136 + 6] = 2;
    return d;
  }();
  return data;
}
inline const std::vector<uint8_t>& ModelPath() {
  static const std::vector<uint8_t> path = [] {
    std::vector<uint8_t> p(46, 0);
    p[0] = 2;
    p[10 + 1] = 18;
    p[28 + 1] = 18;
    return p;
  }();
  return path;
}
// The event program: two events of one condition and one action.
inline std::vector<uint8_t> ModelProgram() {
  std::vector<uint8_t> program;
  for (int e = 0; e < 2; ++e) {
    const size_t at = program.size();
    program.resize(at + 46, 0);
    program[at] = static_cast<uint8_t>(-46);
    program[at + 1] = 0xFF;
    program[at + 2] = program[at + 3] = 1;
    program[at + 16] = 16;
    program[at + 32] = 14;
  }
  program.push_back(0);
  program.push_back(0);
  return program;
}

class ModelTarget final : public velm::PositionTarget {
 public:
  // When set, the objects' values and strings as handed over, in order.
  std::string* seen = nullptr;
  struct Object {
    bool live = false;
    uint16_t def = 0;
  };
  Object objects[kModelTable];
  std::vector<uint8_t> program = ModelProgram();
  std::vector<uint8_t*> entries;
  int textEntries = 0;

  ~ModelTarget() { FreeStore(); }

  bool SameApplication(const uint8_t* name, uint32_t bytes, uint32_t word) override {
    return bytes == sizeof kModelName && !memcmp(name, kModelName, bytes) && word == kModelWord;
  }
  uint16_t FrameNumber() override { return kModelFrame; }
  bool EmptyFrame() override { return true; }
  void FrameRun(const velm::FrameRunRecord&) override {}
  void Frame(const velm::FrameRecord&) override {}
  uint32_t LayerCount() override { return kModelLayers; }
  void Layer(uint32_t index, const velm::LayerRecord&) override { Check(index < kModelLayers); }
  void Players(const int32_t*, const int32_t*) override {}
  uint32_t GlobalValueCount() override { return 3; }
  void GlobalValue(uint32_t index, const velm::RunValue&) override { Check(index < 3); }
  void GlobalValuesEnd(uint32_t) override {}
  uint32_t GlobalStringCount() override { return 2; }
  void GlobalString(uint32_t index, uint16_t* text) override {
    Check(index < 2);
    velm::FreeBlock(text);
  }
  void GlobalStringsEnd(uint32_t) override {}
  uint32_t UsedDefinitions() override { return kModelDefs; }
  uint32_t ObjectTableSize() override { return kModelTable; }

  int CreateObject(const velm::CommonRecord& c, const velm::MotionRecord*) override {
    Check(c.Number < kModelTable);
    if (objects[c.Number].live) return velm::kPositionReadError;
    if (c.DefHandle >= kModelDefs) return velm::kPositionAppVersion;
    if ((c.ObjectFlags ^ kModelFlags[c.DefHandle]) & 0x330) return velm::kPositionReadError;
    objects[c.Number] = {true, c.DefHandle};
    return velm::kPositionOk;
  }
  int ObjectList(uint16_t number, const uint8_t* bytes, uint32_t size) override {
    Live(number);
    Check(!size || (bytes && size % 4 == 0));
    return velm::kPositionOk;
  }
  int Motion(uint16_t number, const velm::MotionRecord&) override {
    Check(kModelFlags[Live(number).def] & 0x230);
    return velm::kPositionOk;
  }
  int Movement(uint16_t number, const velm::MovementRecord& r, velm::PositionReader&) override {
    Check(kModelFlags[Live(number).def] & 0x10);
    uint32_t node, last;
    memcpy(&node, r.Own + 36, 4);
    memcpy(&last, r.Own + 68, 4);
    const std::vector<uint8_t>& path = ModelPath();
    if (!velm::IsPathNodeOffset(path.data(), static_cast<uint32_t>(path.size()), node) ||
        (last && !velm::IsPathNodeOffset(path.data(), static_cast<uint32_t>(path.size()), last - 1)))
      return velm::kPositionReadError;
    return velm::kPositionOk;
  }
  int Animation(uint16_t number, const velm::AnimationRecord& r) override {
    Check(kModelFlags[Live(number).def] & 0x20);
    const std::vector<uint8_t>& d = ModelDefinition();
    const uint32_t size = static_cast<uint32_t>(d.size());
    const uint32_t record = static_cast<uint32_t>(r.Words[velm::kAnimationRecordWord]);
    const uint32_t direction = static_cast<uint32_t>(r.Words[velm::kDirectionRecordWord]);
    if (!velm::IsAnimationOffset(d.data(), size, record) || !velm::IsDirectionOffset(d.data(), size, record, direction) ||
        !velm::AnimationFramesFit(r, velm::DirectionFrameCount(d.data(), size, record, direction)))
      return velm::kPositionReadError;
    // What the player then reads through the pointers: inside the data.
    if (record) Check(record + 64 <= size);
    if (direction) Check(record + direction + 8 + 2 * static_cast<uint32_t>(r.Words[17]) + 2 <= size);
    return velm::kPositionOk;
  }
  int Sprite(uint16_t number, const velm::SpriteRecord&, const velm::ShaderBlock* shader) override {
    Check(kModelFlags[Live(number).def] & 0x200);
    Check(!shader || (shader->Count >= 0 && shader->Count <= static_cast<int32_t>(velm::kMaxShaderParams)));
    return velm::kPositionOk;
  }
  int Values(uint16_t number, const velm::RunValue* values, uint32_t valueCount, const uint16_t* const* strings,
             uint32_t stringCount, uint32_t flags) override {
    Check(kModelFlags[Live(number).def] & 0x100);
    // Each string ends within its stored size (a read past it faults on a guard page).
    for (uint32_t i = 0; i < stringCount; ++i) {
      uint32_t length = 0;
      while (strings[i] && strings[i][length]) ++length;
      Check(length < 0x8000);
      if (seen) {
        *seen += strings[i] ? "'" : "-";
        for (uint32_t k = 0; k < length; ++k) *seen += static_cast<char>(strings[i][k]);
      }
    }
    if (seen) {
      for (uint32_t i = 0; i < valueCount; ++i)
        *seen += " " + std::to_string(values[i].Type) + ":" +
                 (values[i].Type == velm::kValueDouble ? std::to_string(values[i].Double) : std::to_string(values[i].Int));
      *seen += " flags " + std::to_string(flags) + ";";
    }
    return velm::kPositionOk;
  }
  int KindData(uint16_t number, int16_t type, const uint8_t*, uint16_t* text) override {
    Check(kModelTypes[Live(number).def] == type);
    velm::FreeBlock(text);
    return velm::kPositionOk;
  }
  int OwnData(uint16_t number, int16_t type, uint8_t flag, uint32_t identifier, velm::PositionReader& in) override {
    Check(kModelTypes[Live(number).def] == type && type >= 32);
    if (identifier != 0x4C444F4D) return velm::kPositionOtherApp;
    uint32_t size = 0;
    if (flag && (!in.U32(&size) || size > in.Remaining() || !in.Skip(size))) return velm::kPositionReadError;
    return velm::kPositionOk;
  }
  int16_t ObjectType(uint16_t number) override { return kModelTypes[Live(number).def]; }
  int FinishObject(uint16_t number, const velm::MotionRecord*) override {
    Live(number);
    return velm::kPositionOk;
  }
  bool IsLive(uint16_t number) override { return number < kModelTable && objects[number].live; }
  void LayerOrder(uint32_t layer, const uint16_t* numbers, uint32_t count) override {
    Check(layer < kModelLayers);
    for (uint32_t i = 0; i < count; ++i) Live(numbers[i]);
  }
  uint32_t ObjectInfoCount() override { return kModelDefs; }
  bool InstanceList(uint32_t info, const uint16_t* numbers, uint32_t count) override {
    Check(info < kModelDefs);
    for (uint32_t i = 0; i < count; ++i)
      if (Live(numbers[i]).def != info) return false;
    return true;
  }
  void LinksDone() override {}
  bool NewGlobalStore(uint32_t count) override {
    FreeStore();
    if (!count) return false;
    entries.assign(count, nullptr);
    return true;
  }
  void GlobalEntry(uint32_t index, uint8_t* entry) override {
    Check(index < entries.size() && !entries[index]);
    entries[index] = entry;
  }
  uint8_t* EventProgram(uint32_t* size) override {
    *size = static_cast<uint32_t>(program.size());
    return program.data();
  }
  void EventStatesDone() override {}
  bool FrameEffect(uint32_t, uint32_t, const velm::ShaderBlock*) override { return true; }

  // A reading that breaks the model's rules is a fault of the reader.
  static void Check(bool ok) {
    if (!ok) __builtin_trap();
  }

 private:
  Object& Live(uint16_t number) {
    Check(number < kModelTable && objects[number].live);
    return objects[number];
  }
  void FreeStore() {
    for (uint8_t* entry : entries) {
      if (!entry) continue;
      // Text entries own their texts (at the player's stride).
      uint32_t count, stride;
      memcpy(&count, entry, 4);
      memcpy(&stride, entry + 4, 4);
      if (stride == sizeof(void*) + 8) {
        uint32_t key = 8;
        while (entry[key] || entry[key + 1]) key += 2;
        for (uint32_t r = 0; r < count; ++r) {
          void* text;
          memcpy(&text, entry + key + 2 + static_cast<size_t>(r) * stride, sizeof text);
          velm::FreeBlock(text);
        }
      }
      velm::FreeBlock(entry);
    }
    entries.clear();
  }
};

// Options of ModelFile: each one damages one part of the file.
struct ModelDamage {
  uint16_t objectNumber = 0;      // of the first object
  uint32_t objectCount = 4;       // as stored
  uint16_t listSize = 8;          // the first object's list: 8 bytes, ending with 0
  uint32_t animationRecord = 8;   // offset of the animation record, from the animations block
  uint32_t pathNode = 10;         // the path's current node
  uint32_t shownFrame = 1;
  bool selectionTwice = false;    // an object in the selection lists twice
  uint32_t textEntrySize = 0;     // 0: right
  int32_t shaderCount = 2;
  uint16_t textSize = 6;          // the text object's text, bytes with its NUL
  uint32_t pluginSize = 5;        // the plug-in's own data
  uint16_t version = 0x8014;
  int32_t frameWidth = 0, frameHeight = 0;  // of the frame record
  uint32_t effectCode = 13;       // the frame effect's code word; its shader block follows for 13
};

class PositionMemoryWriter : public velm::PositionWriter {
 public:
  explicit PositionMemoryWriter(PositionBytes* out) : PositionWriter(Append, out) {}

 private:
  static bool Append(void* context, const uint8_t* data, uint32_t n) {
    auto* out = static_cast<PositionBytes*>(context);
    out->insert(out->end(), data, data + n);
    return true;
  }
};

// A whole file for the model: objects 0 (animated), 1 (text), 2 (plug-in)
// and 5 (animated).
inline PositionBytes ModelFile(const ModelDamage& damage = {}) {
  PositionBytes file;
  PositionMemoryWriter out(&file);
  out.Write(velm::kPositionMagic, sizeof velm::kPositionMagic);
  out.U16(damage.version);
  out.U16(sizeof kModelName);
  out.Write(kModelName, sizeof kModelName);
  out.U32(kModelWord);
  out.U16(kModelFrame);
  velm::WriteFrameRunRecord(out, velm::FrameRunRecord{});
  velm::FrameRecord frame{};
  frame.Width = damage.frameWidth;
  frame.Height = damage.frameHeight;
  velm::WriteFrameRecord(out, frame);
  for (uint32_t i = 0; i < kModelLayers; ++i) velm::WriteLayerRecord(out, velm::LayerRecord{});
  for (int i = 0; i < 8; ++i) out.I32(~i);
  out.U32(4);  // one global value more than the frame has
  for (int i = 0; i < 4; ++i) velm::WriteRunValue(out, velm::RunValue{static_cast<uint32_t>(i % 3), 0, {i}});
  out.U32(2);
  velm::WriteSizedText(out, reinterpret_cast<const uint16_t*>(u"ab"), 2);
  velm::WriteSizedText(out, nullptr, 0);
  out.U32(kModelDefs);
  out.U32(damage.objectCount);
  const uint16_t numbers[] = {damage.objectNumber, 1, 2, 5};
  const uint16_t defs[] = {0, 1, 2, 0};
  for (int k = 0; k < 4; ++k) {
    velm::CommonRecord c{};
    c.Number = numbers[k];
    c.DefHandle = defs[k];
    c.CreationNumber = static_cast<uint16_t>(k + 1);
    c.ObjectFlags = kModelFlags[defs[k]];
    velm::WriteCommonRecord(out, c);
    if (k == 0) {
      out.U16(damage.listSize);
      for (uint32_t b = 0; b + 4 < damage.listSize; b += 4) out.U32(0x11111111);
      if (damage.listSize >= 4) out.U32(0);
    } else {
      out.U16(0);
    }
    if (c.ObjectFlags & 0x230) velm::WriteMotionRecord(out, velm::MotionRecord{});
    if (c.ObjectFlags & 0x10) {
      velm::MovementRecord m{};
      const uint32_t node = damage.pathNode, last = 29;
      memcpy(m.Own + 36, &node, 4);
      memcpy(m.Own + 68, &last, 4);
      velm::WriteMovementRecord(out, m);
    }
    if (c.ObjectFlags & 0x20) {
      velm::AnimationRecord a{};
      a.Words[velm::kAnimationRecordWord] = static_cast<int32_t>(64 + damage.animationRecord);
      a.Words[velm::kDirectionRecordWord] = 64;
      a.Words[17] = static_cast<int32_t>(damage.shownFrame);
      a.Words[18] = 2;
      velm::WriteAnimationRecord(out, a);
    }
    if (c.ObjectFlags & 0x200) {
      velm::SpriteRecord s{};
      s.InkEffect = k == 3 ? 13 : 0;
      velm::WriteSpriteRecord(out, s);
      if (k == 3) {
        velm::ShaderBlock b{};
        b.Count = damage.shaderCount;
        velm::WriteShaderBlock(out, b);
      }
    }
    if (c.ObjectFlags & 0x100) {
      velm::RunValue real{};
      real.Type = velm::kValueDouble;
      real.Double = 2.5;
      out.U32(3);
      velm::WriteRunValue(out, velm::RunValue{0, 0, {5}});
      velm::WriteRunValue(out, velm::RunValue{1, 0, {0}});
      velm::WriteRunValue(out, real);
      // Absent strings before and after one.
      out.U32(4);
      velm::WriteSizedText(out, nullptr, 0);
      velm::WriteSizedText(out, reinterpret_cast<const uint16_t*>(u"v"), 1);
      velm::WriteSizedText(out, nullptr, 0);
      velm::WriteSizedText(out, nullptr, 0);
      out.U32(0x80);
    }
    if (kModelTypes[defs[k]] == 3) {
      uint8_t kind[80] = {};
      out.Write(kind, 80);
      out.U16(damage.textSize);
      const char16_t text[] = u"hello";
      out.Write(text, damage.textSize <= sizeof text ? damage.textSize : sizeof text);
    }
    if (kModelTypes[defs[k]] >= 32) {
      out.U32(0x4C444F4D);
      out.U8(1);
      out.U32(damage.pluginSize);
      for (uint32_t b = 0; b < 5; ++b) out.U8(static_cast<uint8_t>(b));
    }
  }
  // Stacking order: layer 0 holds objects 5 and 0 (0 in front); layer 1 none.
  out.U32(4);
  out.U16(5);
  out.U16(damage.objectNumber);
  out.U32(0);
  // Selection lists: definition 0 holds 5 and 0, 1 holds 1, 2 holds 2.
  const uint16_t lists[] = {5, damage.objectNumber, 0xFFFF, damage.selectionTwice ? uint16_t{5} : uint16_t{1}, 0xFFFF,
                            2, 0xFFFF};
  out.U32(sizeof lists);
  out.Write(lists, sizeof lists);
  // Global objects: a text entry (two records) and a values entry.
  out.U32(2);
  const char16_t key[] = u"T::3";
  out.U32(damage.textEntrySize ? damage.textEntrySize : 2 * 12 + 2 * 4 + 14);
  out.U32(2);
  out.U32(velm::kFileTextStride);
  out.Write(key, sizeof key);
  for (int r = 0; r < 2; ++r) {
    out.U32(0);
    out.U32(r ? 4 : 0);
    out.I32(r);
  }
  out.U32(0);
  out.U32(0);
  out.U32(2);
  out.Write(u"hi", 4);
  const char16_t values[] = u"V::2";
  out.U32(424 + 2 * 4 + 14);
  out.U32(1);
  out.U32(424);
  out.Write(values, sizeof values);
  std::vector<uint8_t> record(424, 0);
  record[0] = 2;
  record[8] = 1;  // a string value: its pointer is not taken
  out.Write(record.data(), 424);
  out.U32(0);
  // Event states, then the frame's shader effect.
  const std::vector<uint8_t> program = ModelProgram();
  out.U32(static_cast<uint32_t>(program.size()));
  for (int e = 0; e < 2; ++e) {
    out.U16(0x10);
    out.U32(1);
    out.U32(2);
    out.U8(1);
    out.U8(0);
    out.U8(1);
    out.U8(0);
  }
  out.U32(1);
  out.U32(damage.effectCode);
  out.U32(0);
  if ((damage.effectCode & 0xFFFF) == 13) {
    velm::ShaderBlock b{};
    b.Count = 1;
    velm::WriteShaderBlock(out, b);
  }
  out.Flush();
  return file;
}

// Reads a position file into a model frame: 0 or the load's code. The
// source gives at most `piece` bytes at a time; `seen`, when given, gets
// the objects' values and strings.
inline int LoadModel(const uint8_t* data, size_t size, uint32_t piece = UINT32_MAX, std::string* seen = nullptr) {
  struct Source {
    const uint8_t* p;
    size_t n;
    uint32_t piece;
  } source{data, size, piece};
  velm::PositionReader in(
      [](void* context, uint8_t* out, uint32_t n) -> int32_t {
        auto* s = static_cast<Source*>(context);
        if (n > s->piece) n = s->piece;
        const uint32_t take = s->n < n ? static_cast<uint32_t>(s->n) : n;
        memcpy(out, s->p, take);
        s->p += take;
        s->n -= take;
        return static_cast<int32_t>(take);
      },
      &source);
  in.SetSize(size);
  ModelTarget target;
  target.seen = seen;
  uint16_t frame = 0;
  if (int code = velm::ReadPositionHeader(in, target, &frame)) return code;
  if (frame != kModelFrame) return velm::kPositionOtherFrame;
  return velm::ReadPositionBody(in, target);
}

}  // namespace velmtest
