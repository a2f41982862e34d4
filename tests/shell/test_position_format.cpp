// The reading of position files on a model frame (tests/support/
// position_model.h): a whole file loads; each damaged part gives its code;
// damaged files read in guard-page mode end without reading or writing
// beyond a block and without hanging. The fixed records and the typed values
// read back wherever the reader's buffer ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "core/seams.h"
#include "support/position_model.h"

namespace {

using velmtest::LoadModel;
using velmtest::ModelDamage;
using velmtest::ModelFile;

int Load(const velmtest::PositionBytes& file) { return LoadModel(file.data(), file.size()); }

TEST(PositionReading, AWholeFileLoads) {
  EXPECT_EQ(Load(ModelFile()), velm::kPositionOk);
  // Read from a source that gives a few bytes at a time, every part crosses
  // the buffer's end somewhere: the same values and strings come out.
  const velmtest::PositionBytes file = ModelFile();
  std::string whole;
  ASSERT_EQ(LoadModel(file.data(), file.size(), UINT32_MAX, &whole), velm::kPositionOk);
  EXPECT_NE(whole.find("-'v-- 0:5 1:0 2:2.5"), std::string::npos) << whole;
  for (uint32_t piece : {1u, 2u, 3u, 5u, 7u, 64u}) {
    std::string pieces;
    EXPECT_EQ(LoadModel(file.data(), file.size(), piece, &pieces), velm::kPositionOk) << piece;
    EXPECT_EQ(pieces, whole) << piece;
  }
  // The frame effect's shader block follows a code whose low 16 bits are 13,
  // whatever its higher bits; bit 12 makes another code, without the block.
  for (uint32_t code : {0x0001000Du, 0x0000100Du, 0x00000001u}) {
    ModelDamage effect;
    effect.effectCode = code;
    EXPECT_EQ(Load(ModelFile(effect)), velm::kPositionOk) << std::hex << code;
  }
  // The version's high bit is not compared.
  ModelDamage old;
  old.version = 0x0014;
  EXPECT_EQ(Load(ModelFile(old)), velm::kPositionOk);
}

TEST(PositionReading, DamagedPartsGiveTheirCode) {
  struct Case {
    const char* what;
    void (*damage)(ModelDamage&);
    int code;
  };
  const Case cases[] = {
      {"object number beyond the table", [](ModelDamage& d) { d.objectNumber = 16; }, velm::kPositionReadError},
      {"more objects than the table holds", [](ModelDamage& d) { d.objectCount = 17; }, velm::kPositionReadError},
      {"list size not in words", [](ModelDamage& d) { d.listSize = 6; }, velm::kPositionReadError},
      {"list without its closing 0", [](ModelDamage& d) { d.listSize = 2; }, velm::kPositionReadError},
      {"animation offset inside the data but no record", [](ModelDamage& d) { d.animationRecord = 10; },
       velm::kPositionReadError},
      {"animation offset beyond the data", [](ModelDamage& d) { d.animationRecord = 0x10000; },
       velm::kPositionReadError},
      {"frame shown beyond the direction's frames", [](ModelDamage& d) { d.shownFrame = 2; }, velm::kPositionReadError},
      {"path node inside a node", [](ModelDamage& d) { d.pathNode = 11; }, velm::kPositionReadError},
      {"path node beyond the path", [](ModelDamage& d) { d.pathNode = 46; }, velm::kPositionReadError},
      {"object twice in the selection lists", [](ModelDamage& d) { d.selectionTwice = true; },
       velm::kPositionReadError},
      {"global entry size that is not its records'", [](ModelDamage& d) { d.textEntrySize = 40; },
       velm::kPositionReadError},
      {"global entry larger than the file", [](ModelDamage& d) { d.textEntrySize = 0x7FFFFFFF; },
       velm::kPositionReadError},
      {"shader parameter count", [](ModelDamage& d) { d.shaderCount = 100000; }, velm::kPositionReadError},
      {"negative shader parameter count", [](ModelDamage& d) { d.shaderCount = -1; }, velm::kPositionReadError},
      {"odd text size", [](ModelDamage& d) { d.textSize = 5; }, velm::kPositionReadError},
      {"plug-in data larger than the file", [](ModelDamage& d) { d.pluginSize = 1000; }, velm::kPositionReadError},
      {"frame size beyond 32 bits of zone cells",
       [](ModelDamage& d) {
         d.frameWidth = 33554432;
         d.frameHeight = 33553408;
       },
       velm::kPositionReadError},
      {"negative frame height", [](ModelDamage& d) { d.frameHeight = -1; }, velm::kPositionReadError},
      {"version of another runtime", [](ModelDamage& d) { d.version = 0x8015; }, velm::kPositionRuntimeVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelDamage damage;
    c.damage(damage);
    EXPECT_EQ(Load(ModelFile(damage)), c.code);
  }
  // A text of size 0 is no text.
  ModelDamage none;
  none.textSize = 0;
  const velmtest::PositionBytes file = ModelFile(none);
  EXPECT_EQ(Load(file), velm::kPositionOk);
}

// Every fixed record, its bytes drawn from `random`, the shader block with
// `shaderCount` parameters.
struct RandomRecords {
  velm::FrameRunRecord frameRun;
  velm::FrameRecord frame;
  velm::LayerRecord layer;
  velm::CommonRecord common;
  velm::MotionRecord motion;
  velm::MovementRecord movement;
  velm::AnimationRecord animation;
  velm::SpriteRecord sprite;
  velm::ShaderBlock shader;
  RandomRecords(std::mt19937& random, int32_t shaderCount) {
    const auto fill = [&](auto& r) {
      auto* bytes = reinterpret_cast<uint8_t*>(&r);
      for (size_t i = 0; i < sizeof r; ++i) bytes[i] = static_cast<uint8_t>(random());
    };
    fill(frameRun), fill(frame), fill(layer), fill(common), fill(motion), fill(movement), fill(animation),
        fill(sprite), fill(shader);
    shader.Count = shaderCount;
  }
};

// The fixed records and the typed values are decoded where the reader's
// buffer holds them and read piece by piece where they cross its end: read
// from sources that give their bytes a few at a time, after pads that move
// each record across the buffer's end, every record written again from what
// was read gives the bytes the file holds, and the reader stands right after
// them.
TEST(PositionReading, RecordsReadBackWhereverTheBufferEnds) {
  std::mt19937 random(118);
  RandomRecords records(random, 5);
  auto& [frameRun, frame, layer, common, motion, movement, animation, sprite, shader] = records;
  velm::RunValue values[3] = {};
  values[0].Type = velm::kValueInteger;
  values[0].Int = -7;
  values[1].Type = velm::kValueDouble;
  values[1].Double = 1e300;
  values[2].Type = velm::kValueString;
  // Each part written, and read back and written again.
  using Write = std::function<bool(velm::PositionWriter&)>;
  using ReadWrite = std::function<bool(velm::PositionReader&, velm::PositionWriter&)>;
  struct Part {
    const char* what;
    Write write;
    ReadWrite again;
  };
  const auto record = [](const char* what, const auto& r, auto write, auto read) {
    using R = std::decay_t<decltype(r)>;
    return Part{what, [&r, write](velm::PositionWriter& out) { return write(out, r); },
                [write, read](velm::PositionReader& in, velm::PositionWriter& out) {
                  R back;
                  return read(in, &back) && write(out, back);
                }};
  };
  std::vector<Part> parts = {
      record("frame run", frameRun, velm::WriteFrameRunRecord, velm::ReadFrameRunRecord),
      record("frame", frame, velm::WriteFrameRecord, velm::ReadFrameRecord),
      record("layer", layer, velm::WriteLayerRecord, velm::ReadLayerRecord),
      record("common", common, velm::WriteCommonRecord, velm::ReadCommonRecord),
      record("motion", motion, velm::WriteMotionRecord, velm::ReadMotionRecord),
      record("movement", movement, velm::WriteMovementRecord, velm::ReadMovementRecord),
      record("animation", animation, velm::WriteAnimationRecord, velm::ReadAnimationRecord),
      record("sprite", sprite, velm::WriteSpriteRecord, velm::ReadSpriteRecord),
      record("shader", shader, velm::WriteShaderBlock, velm::ReadShaderBlock),
  };
  for (const velm::RunValue& v : values)
    parts.push_back(record("value", v, velm::WriteRunValue, [](velm::PositionReader& in, velm::RunValue* back) {
      return velm::ReadRunValue(in, back);
    }));
  // A run of values as an object's: the types mixed, doubles where the
  // longest record could cross the buffer's end.
  std::vector<velm::RunValue> run(29);
  for (size_t i = 0; i < run.size(); ++i) {
    run[i].Type = i % 3 == 1 ? velm::kValueDouble : i % 5 == 4 ? velm::kValueString : velm::kValueInteger;
    if (run[i].Type == velm::kValueDouble) run[i].Double = -1.5 * static_cast<double>(i);
    if (run[i].Type == velm::kValueInteger) run[i].Int = static_cast<int32_t>(random());
  }
  parts.push_back(Part{"a run of values",
                       [&run](velm::PositionWriter& out) {
                         for (const velm::RunValue& v : run)
                           if (!velm::WriteRunValue(out, v)) return false;
                         return true;
                       },
                       [&run](velm::PositionReader& in, velm::PositionWriter& out) {
                         std::vector<velm::RunValue> back(run.size());
                         if (!velm::ReadRunValues(in, back.data(), static_cast<uint32_t>(back.size()))) return false;
                         for (const velm::RunValue& v : back)
                           if (!velm::WriteRunValue(out, v)) return false;
                         return true;
                       }});
  using Bytes = velmtest::PositionBytes;
  const auto written = [](const std::function<bool(velm::PositionWriter&)>& write) {
    Bytes bytes;
    velm::PositionWriter out(
        [](void* context, const uint8_t* data, uint32_t n) {
          static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), data, data + n);
          return true;
        },
        &bytes);
    EXPECT_TRUE(write(out) && out.Flush());
    return bytes;
  };
  struct Source {
    const Bytes* bytes;
    size_t at, piece;
  };
  const size_t partBytes = written([&](velm::PositionWriter& out) {
                              for (const Part& part : parts)
                                if (!part.write(out)) return false;
                              return true;
                            }).size();
  constexpr size_t kWhole = velm::PositionReader::kReadBlock;
  for (const size_t piece : {size_t{1}, size_t{3}, size_t{10}, size_t{37}, kWhole}) {
    for (size_t pad = 0; pad < 40; ++pad) {
      // The pad then every part twice (the second time after the buffer
      // has moved on by the first's bytes). Sources of whole blocks: the
      // buffer's end falls at 40 places spread over the parts.
      const size_t lead = piece == kWhole ? kWhole - 1 - pad * 2 * partBytes / 40 : pad;
      SCOPED_TRACE(testing::Message() << "pieces of " << piece << ", " << lead << " bytes before");
      const Bytes file = written([&](velm::PositionWriter& out) {
        for (size_t i = 0; i < lead; ++i)
          if (!out.U8(static_cast<uint8_t>(i))) return false;
        for (int round = 0; round < 2; ++round)
          for (const Part& part : parts)
            if (!part.write(out)) return false;
        return true;
      });
      Source source{&file, 0, piece};
      velm::PositionReader in(
          [](void* context, uint8_t* data, uint32_t n) -> int32_t {
            auto* s = static_cast<Source*>(context);
            const size_t take = std::min({static_cast<size_t>(n), s->piece, s->bytes->size() - s->at});
            memcpy(data, s->bytes->data() + s->at, take);
            s->at += take;
            return static_cast<int32_t>(take);
          },
          &source);
      ASSERT_TRUE(in.Skip(static_cast<uint32_t>(lead)));
      const Bytes again = written([&](velm::PositionWriter& out) {
        for (int round = 0; round < 2; ++round)
          for (const Part& part : parts)
            if (!part.again(in, out)) {
              ADD_FAILURE() << part.what << " not read back, round " << round;
              return false;
            }
        return true;
      });
      EXPECT_TRUE(again == Bytes(file.begin() + static_cast<ptrdiff_t>(lead), file.end()));
      EXPECT_EQ(in.Consumed(), file.size());
      uint8_t beyond = 0;
      EXPECT_FALSE(in.U8(&beyond));
    }
  }
}

// The writer encodes records, values and texts in place in its buffer and
// hands the sink whole blocks: written after pads that put a block's end
// before, at every byte inside and after each of them, they are the bytes
// written inside a block, nothing is written beyond the buffer and the sink
// takes whole blocks but the last; a sink that fails fails every write that
// needs it, and every write after.
TEST(PositionWriting, RecordsAreTheSameWhereverTheBufferEnds) {
  std::mt19937 random(46);
  const RandomRecords r(random, 7);
  // Values of each type, and of a type unknown (written as an integer).
  std::vector<velm::RunValue> values(121);
  for (size_t i = 0; i < values.size(); ++i) {
    const uint32_t types[] = {velm::kValueInteger, velm::kValueDouble, velm::kValueString};
    values[i].Type = i % 8 == 7 ? 7 : types[i % 3];
    values[i].Int = static_cast<int32_t>(random());
    if (values[i].Type == velm::kValueDouble) values[i].Double = -0.75 * static_cast<double>(random());
  }
  // Texts present and absent, absent ones in long rows, one whose end falls
  // at every place around the room's end (units after its NUL stay out), one
  // longer than the buffer and one longer than its size word allows (its
  // first 0x7FFE units go).
  const std::u16string cut = std::u16string(300, u'c') + u'\0' + u"after its end";
  const std::u16string page(5000, u'p'), tooLong(0x8000, u'x');
  std::vector<const char16_t*> texts = {nullptr, u"", u"ab", cut.c_str(), u"z"};
  for (int i = 0; i < 600; ++i) texts.push_back(i % 200 == 199 ? u"row" : nullptr);
  texts.push_back(page.c_str());
  texts.push_back(nullptr);
  const auto units = [](const std::vector<const char16_t*>& t) {
    return reinterpret_cast<const uint16_t* const*>(t.data());
  };
  struct Part {
    const char* what;
    std::function<bool(velm::PositionWriter&)> write;
  };
  const Part parts[] = {
      {"frame run", [&](velm::PositionWriter& out) { return velm::WriteFrameRunRecord(out, r.frameRun); }},
      {"frame", [&](velm::PositionWriter& out) { return velm::WriteFrameRecord(out, r.frame); }},
      {"layer", [&](velm::PositionWriter& out) { return velm::WriteLayerRecord(out, r.layer); }},
      {"common", [&](velm::PositionWriter& out) { return velm::WriteCommonRecord(out, r.common); }},
      {"motion", [&](velm::PositionWriter& out) { return velm::WriteMotionRecord(out, r.motion); }},
      {"movement", [&](velm::PositionWriter& out) { return velm::WriteMovementRecord(out, r.movement); }},
      {"animation", [&](velm::PositionWriter& out) { return velm::WriteAnimationRecord(out, r.animation); }},
      {"sprite", [&](velm::PositionWriter& out) { return velm::WriteSpriteRecord(out, r.sprite); }},
      {"shader", [&](velm::PositionWriter& out) { return velm::WriteShaderBlock(out, r.shader); }},
      {"values",
       [&](velm::PositionWriter& out) {
         return velm::WriteRunValues(out, values.data(), static_cast<uint32_t>(values.size()));
       }},
      {"texts",
       [&](velm::PositionWriter& out) {
         return velm::WriteTexts(out, units(texts), static_cast<uint32_t>(texts.size()));
       }},
      {"a text too long for its size word",
       [&](velm::PositionWriter& out) {
         return velm::WriteText(out, reinterpret_cast<const uint16_t*>(tooLong.c_str()));
       }},
  };
  using Bytes = velmtest::PositionBytes;
  struct Sink {
    Bytes bytes;
    std::vector<uint32_t> takes;
    bool fails = false;
  };
  const auto sink = [](void* context, const uint8_t* data, uint32_t n) {
    auto* s = static_cast<Sink*>(context);
    if (s->fails) return false;
    s->bytes.insert(s->bytes.end(), data, data + n);
    s->takes.push_back(n);
    return true;
  };
  // The writer with bytes after its buffer that nothing may write.
  struct Guarded {
    velm::PositionWriter out;
    uint8_t after[16];
    Guarded(velm::PositionWriter::Sink s, void* context) : out(s, context) { memset(after, 0xA5, sizeof after); }
    bool Intact() const {
      return std::all_of(std::begin(after), std::end(after), [](uint8_t b) { return b == 0xA5; });
    }
  };
  constexpr uint32_t kBlock = velm::PositionWriter::kWriteBlock;
  for (const Part& part : parts) {
    SCOPED_TRACE(part.what);
    Sink alone;
    {
      velm::PositionWriter out(sink, &alone);
      ASSERT_TRUE(part.write(out) && out.Flush());
    }
    const size_t size = alone.bytes.size();
    for (size_t end = 0; end <= std::min<size_t>(size + 2, 1100); ++end) {
      const size_t lead = kBlock - end;
      Sink after;
      Guarded guarded(sink, &after);
      velm::PositionWriter& out = guarded.out;
      for (size_t i = 0; i < lead; ++i) ASSERT_TRUE(out.U8(static_cast<uint8_t>(i)));
      ASSERT_TRUE(part.write(out));
      ASSERT_TRUE(guarded.Intact()) << "written beyond the buffer, its end " << end << " bytes ahead";
      ASSERT_TRUE(out.Flush());
      ASSERT_EQ(after.bytes.size(), lead + size) << "buffer's end " << end << " bytes ahead";
      for (size_t i = 0; i + 1 < after.takes.size(); ++i)
        ASSERT_EQ(after.takes[i], kBlock) << "buffer's end " << end << " bytes ahead, sink's take " << i;
      const auto at = after.bytes.begin() + static_cast<ptrdiff_t>(lead);
      ASSERT_TRUE(std::equal(alone.bytes.begin(), alone.bytes.end(), at))
          << "buffer's end " << end << " bytes ahead";
    }
    // With a byte left to a block's end, the sink must take the block.
    Sink failing;
    failing.fails = true;
    velm::PositionWriter out(sink, &failing);
    for (uint32_t i = 0; i + 1 < kBlock; ++i) ASSERT_TRUE(out.U8(0));
    EXPECT_FALSE(part.write(out));
    EXPECT_FALSE(out.U8(0));
    EXPECT_FALSE(out.Flush());
  }
}

// The typed values' and the texts' bytes, as they stand in the file.
TEST(PositionWriting, ValuesAndTextsGoAsTheFileHoldsThem) {
  velm::RunValue integer{}, real{}, text{}, unknown{};
  integer.Type = velm::kValueInteger;
  integer.Int = -7;
  real.Type = velm::kValueDouble;
  real.Double = 1.0;
  text.Type = velm::kValueString;
  text.String = L"kept nowhere";
  unknown.Type = 9;
  unknown.Int = 0x01020304;
  const velm::RunValue run[] = {integer, real, text, unknown};
  const char16_t* texts[] = {nullptr, u"ab", u"", nullptr, nullptr};
  const struct {
    const char* what;
    std::function<bool(velm::PositionWriter&)> write;
    velmtest::PositionBytes bytes;
  } cases[] = {
      {"values", [&](velm::PositionWriter& out) { return velm::WriteRunValues(out, run, 4); },
       {0, 0, 0xF9, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 1, 0, 0, 0, 4, 3, 2, 1}},
      {"texts",
       [&](velm::PositionWriter& out) {
         return velm::WriteTexts(out, reinterpret_cast<const uint16_t* const*>(texts), 5);
       },
       {0, 0, 6, 0, 'a', 0, 'b', 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}},
      {"one text",
       [&](velm::PositionWriter& out) { return velm::WriteText(out, reinterpret_cast<const uint16_t*>(u"\u20ACx")); },
       {6, 0, 0xAC, 0x20, 'x', 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    velmtest::PositionBytes bytes;
    velmtest::PositionMemoryWriter out(&bytes);
    ASSERT_TRUE(c.write(out) && out.Flush());
    EXPECT_EQ(bytes, c.bytes);
  }
}

// Every prefix of a whole file is refused, and damaged files (bytes
// changed, removed or repeated) are read within their bytes: each file ends
// against a guard page. The first of them are read in guard-page mode, where
// every block the reader makes ends against one too (slower: a few thousand).
TEST(PositionReading, DamagedFilesAreReadWithinTheirBytes) {
  const velmtest::PositionBytes whole = ModelFile();
  constexpr size_t kRoom = 4096;
  ASSERT_LT(whole.size() + 16, kRoom);
  uint8_t* block = static_cast<uint8_t*>(velm::GuardAlloc(kRoom, 1));
  const auto read = [&](const uint8_t* data, size_t n) {
    uint8_t* at = block + kRoom - n;
    memcpy(at, data, n);
    return LoadModel(at, n);
  };
  for (size_t n = 0; n < whole.size(); ++n) EXPECT_NE(read(whole.data(), n), velm::kPositionOk) << n;
  std::mt19937 random(46);
  int loaded = 0;
  for (int i = 0; i < 100000; ++i) {
    if (i == 0) velm::SetGuardPageMode(true);
    if (i == 3000) velm::SetGuardPageMode(false);
    velmtest::PositionBytes file = whole;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % file.size();
      switch (random() % 4) {
        case 0: file[at] = static_cast<uint8_t>(random()); break;
        case 1: file[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        case 2: file.erase(file.begin() + static_cast<ptrdiff_t>(at)); break;
        default: file.insert(file.begin() + static_cast<ptrdiff_t>(at), file[at]); break;
      }
    }
    loaded += read(file.data(), file.size()) == velm::kPositionOk;
  }
  velm::SetGuardPageMode(false);
  velm::GuardFree(block);
  // Bytes that no check reads (reserved words, values) leave some whole.
  EXPECT_LT(loaded, 100000);
}

}  // namespace
