// velm_make_damaged OUT_FOLDER COUNT [SEED]
// Writes COUNT damaged applications OUT_FOLDER/NNNN.dat for runs of the whole
// player, and prints one line per file: "NNNN BASE WHAT". Each starts from one
// of seven valid applications (the demo; the demo with every chunk packed; the
// demo enciphered and the moving objects below packed and enciphered, after
// the key material, with a data check; ANSI texts, questions, counters, scores
// and rich text; objects of every movement type with animations, values and
// an event program; shader effects on a definition, the frame and two layers,
// with a palette) and is
// damaged inside a body before it is packed or enciphered: one to three
// stored fields of a chunk, a sub-chunk or a definition's data (a byte, a word
// or a long set to a random, large or sign-bit value, or the body cut short),
// or one of the writer's catalogued damaged forms. The same seed writes the
// same files; seed 0 writes the bases undamaged.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app.h"
#include "chunk_ids.h"
#include "damage.h"
#include "demo.h"
#include "event_text.h"
#include "kinds.h"

namespace {

using namespace velm::appwriter;

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint32_t>(state_ >> 11);
  }
  uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }

 private:
  uint64_t state_;
};

// One to three stored fields of `body` changed; a description of each.
std::string DamageBody(Bytes& body, Random& random) {
  std::string what;
  const uint32_t changes = 1 + random.Below(3);
  for (uint32_t c = 0; c < changes && !body.empty(); ++c) {
    const uint32_t at = random.Below(static_cast<uint32_t>(body.size()));
    const uint32_t room = static_cast<uint32_t>(body.size()) - at;
    const uint32_t kind = random.Below(8);
    char text[64];
    if (kind == 7) {
      body.resize(at);
      std::snprintf(text, sizeof text, " cut@%u", at);
    } else if (room >= 4 && kind >= 4) {
      const uint32_t values[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, random.Below(4096)};
      const uint32_t value = values[kind - 4];
      SetU32(body, at, value);
      std::snprintf(text, sizeof text, " u32@%u=0x%X", at, value);
    } else if (room >= 2 && kind >= 2) {
      const uint16_t value = kind == 2 ? 0xFFFF : 0x8000;
      SetU16(body, at, value);
      std::snprintf(text, sizeof text, " u16@%u=0x%X", at, value);
    } else {
      body[at] = kind == 0 ? 0xFF : static_cast<uint8_t>(random.Next());
      std::snprintf(text, sizeof text, " u8@%u=0x%X", at, body[at]);
    }
    what += text;
  }
  return what;
}

Animation TwoFrames(uint16_t first, uint16_t second) {
  AnimationDirection rolling;
  rolling.minSpeed = 10;
  rolling.maxSpeed = 60;
  rolling.frames = {first, second, first};
  Animation animation;
  animation.directions[0] = rolling;
  animation.directions[8] = rolling;
  return animation;
}

// The frames' sub-chunks and the chunks the player reads with the key
// material (made at the editor path, before them) in `form`, with a key text
// and a data check.
void Encipher(Application& app, BodyForm form) {
  app.keyText = u"damaged";
  app.buildPath = u"C:\\Build\\game.exe";
  app.copyright = u"(c) nobody";
  app.globalValues = {{false, 7, 0}};
  app.globalStrings = {u"left"};
  app.dataCheck = DataCheck::kValid;
  app.editChunks = [form](std::vector<ChunkToWrite>& chunks) {
    for (ChunkToWrite& c : chunks) {
      for (ChunkToWrite& sub : c.children)
        if (sub.id != chunk::kEnd) sub.form = form;
      if (c.id == chunk::kFrameHandles || c.id == chunk::kGlobalValues || c.id == chunk::kGlobalStrings ||
          c.id == chunk::kCopyright || c.id == chunk::kDataCheck)
        c.form = form;
    }
  };
}

Application Packed() {
  Application app = MakeDemo().app;
  app.editChunks = [](std::vector<ChunkToWrite>& chunks) {
    for (ChunkToWrite& c : chunks) {
      for (ChunkToWrite& sub : c.children)
        if (sub.id != chunk::kEnd) sub.form = BodyForm::Compressed;
      const bool inPlace = (c.id >= chunk::kBankData && c.id <= chunk::kBankData + 3) ||
                           c.id == chunk::kDefinitionData || c.id == chunk::kEmbeddedFiles;
      if (c.children.empty() && !inPlace && c.id != chunk::kEnd && c.id != chunk::kHeader)
        c.form = BodyForm::Compressed;
    }
  };
  return app;
}

Application Kinds() {
  Application app;
  app.name = u"Kinds";
  app.text = TextForm::Ansi;
  FontItem font;
  font.font.face = u"Courier";
  const uint16_t face = app.AddFont(font);
  Frame frame;
  auto place = [&](uint16_t type, ObjectData data, int32_t x, int32_t y) {
    frame.Place(app.AddDefinition(type, u"Kind", data.Encode(app.text)), x, y);
  };
  TextBlock text;
  for (const char16_t* item : {u"Hello", u"World", u"Again"}) {
    Paragraph paragraph;
    paragraph.font = face;
    paragraph.text = item;
    text.paragraphs.push_back(paragraph);
  }
  ObjectData shown;
  shown.kindData = text.Encode(app.text);
  place(kText, shown, 10, 10);
  place(kQuestion, shown, 100, 100);
  CounterDisplay display;
  display.type = CounterDisplay::kText;
  display.font = face;
  display.width = 80;
  display.height = 20;
  ObjectData counter;
  counter.kindData = display.Encode();
  CounterBlock values;
  values.initial = 12;
  counter.counterBlock = values.Encode();
  place(kCounter, counter, 300, 10);
  display.player = 1;
  ObjectData score;
  score.kindData = display.Encode();
  place(kScore, score, 300, 40);
  place(kLives, score, 300, 70);
  RichTextBlock rich;
  rich.text = "{\\rtf1\\ansi{\\fonttbl{\\f0 Courier;}}\\f0\\fs20 Rich {\\b text}\\par}";
  ObjectData richData;
  richData.kindData = rich.Encode();
  place(kRichText, richData, 10, 200);
  app.frames.push_back(frame);
  return app;
}

Application Movers() {
  Application app;
  app.name = u"Movers";
  const uint16_t a = app.AddImage(ImageItem::FromPicture(Picture(16, 16, 0x0000FF), kMode24, 8, 8));
  const uint16_t b = app.AddImage(ImageItem::FromPicture(Picture(16, 16, 0x00FF00), kMode24, 8, 8));
  PathMovement path;
  path.loop = 1;
  for (int i = 0; i < 4; ++i) {
    PathNode node;
    node.dx = static_cast<int16_t>(i % 2 ? 40 : -40);
    node.dy = 12;
    node.speed = 40;
    node.pause = static_cast<int16_t>(i == 2 ? 5 : 0);
    path.nodes.push_back(node);
  }
  const Movement movements[] = {Movement::BouncingBall(20, 0xFFFFFFFF, 40, 2, 50, 2),
                                Movement::RaceCar(60, 20, 20, 50),
                                Movement::EightDirections(60, 20, 20),
                                Movement::Platform(60, 20, 20, 1, 20, 30),
                                Movement::Mouse(-40, 40, -40, 40),
                                Movement::Path(path)};
  Frame frame;
  int32_t x = 60;
  for (const Movement& movement : movements) {
    ObjectData data;
    data.movements = {movement, Movement::BouncingBall(10, 1)};
    data.animations = {TwoFrames(a, b), TwoFrames(b, a)};
    data.values = {1, 2, 3};
    data.strings = {u"one"};
    frame.Place(app.AddDefinition(kAnimatedObject, u"Mover", data.Encode(app.text)), x, 200);
    x += 90;
  }
  frame.events = AssembleEvents(R"(
define first active@0
event
  if keyboard 0                 ; key X pressed
    14 'X'
  do first 32                   ; add to a value
    22 e(first, 80) + 1
end
)");
  app.frames.push_back(frame);
  return app;
}

Application Effects() {
  Application app;
  app.name = u"Effects";
  Effect effect;
  effect.name = "Tint";
  effect.data = Bytes(32, 0x5C);
  effect.params = {{"amount", kParamFloat}, {"texture", kParamImage}, {"steps", kParamInt}};
  EffectBank bank;
  bank.effects = {effect, effect};
  app.effectBank = bank;
  const uint16_t image = app.AddImage(ImageItem::FromPicture(Picture(16, 16, 0x336699), kMode24, 8, 8));
  EffectParams params;
  params.effect = 1;
  params.values = {EffectParams::Float(0.5f), image, 3};
  ObjectData shaded;
  shaded.movements = {Movement::BouncingBall(12, 1)};
  shaded.animations = {TwoFrames(image, image)};
  const uint16_t def = app.AddDefinition(kAnimatedObject, u"Shaded", shaded.Encode(app.text));
  app.definitions[def].inkEffect = kInkShader;
  app.definitions[def].effectParams = params;
  Frame frame;
  Palette palette;
  for (uint32_t i = 0; i < 256; ++i) palette.colours[i] = i * 0x010101u;
  frame.palette = palette;
  FrameEffect whole;
  whole.params = params;
  frame.effect = whole;
  Layer back, front;
  back.effect = LayerEffect{kInkShader, 0, params, std::nullopt};
  front.name = u"Front";
  front.effect = LayerEffect{kInkShader, 0, params, std::nullopt};
  frame.layers = {back, front};
  frame.Place(def, 100, 100);
  frame.Place(def, 200, 150, 1);
  app.frames.push_back(frame);
  return app;
}

struct Base {
  const char* name;
  std::function<Application()> make;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: velm_make_damaged OUT_FOLDER COUNT [SEED]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const uint32_t count = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  const Base bases[] = {
      {"demo", [] { return MakeDemo().app; }},
      {"packed", Packed},
      {"enciphered",
       [] {
         Application app = MakeDemo().app;
         Encipher(app, BodyForm::Enciphered);
         return app;
       }},
      {"packed-enciphered",
       [] {
         Application app = Movers();
         Encipher(app, BodyForm::CompressedEnciphered);
         return app;
       }},
      {"kinds", Kinds},
      {"movers", Movers},
      {"effects", Effects},
  };
  constexpr uint32_t kBases = sizeof bases / sizeof bases[0];
  std::vector<std::vector<Variant>> catalogued(kBases);
  Random random(seed);
  for (uint32_t n = 0; n < count; ++n) {
    const uint32_t b = n % kBases;
    Application app = bases[b].make();
    std::string what;
    Bytes bytes;
    const uint32_t pick = random.Below(6);
    if (seed == 0) {
      // Seed 0: the bases as they are.
      what = "undamaged";
      bytes = WriteApplication(app).bytes;
    } else if (pick == 0) {
      // One of the writer's catalogued damaged forms.
      if (catalogued[b].empty()) catalogued[b] = DamagedVariants(app);
      const Variant& v = catalogued[b][random.Below(static_cast<uint32_t>(catalogued[b].size()))];
      what = "variant " + v.name;
      bytes = v.bytes;
    } else if (pick <= 2 && !app.definitions.empty()) {
      // A definition's data, before it is packed.
      const uint32_t d = random.Below(static_cast<uint32_t>(app.definitions.size()));
      what = "definition " + std::to_string(d) + DamageBody(app.definitions[d].data, random);
      bytes = WriteApplication(app).bytes;
    } else {
      // A chunk's or sub-chunk's body, before it is packed or enciphered.
      const uint32_t choice = random.Next();
      auto previous = app.editChunks;
      app.editChunks = [&, previous, choice](std::vector<ChunkToWrite>& chunks) {
        if (previous) previous(chunks);
        std::vector<ChunkToWrite*> bodies;
        for (ChunkToWrite& c : chunks) {
          if (!c.body.empty()) bodies.push_back(&c);
          for (ChunkToWrite& sub : c.children)
            if (!sub.body.empty()) bodies.push_back(&sub);
        }
        if (bodies.empty()) return;
        ChunkToWrite* target = bodies[choice % bodies.size()];
        char id[16];
        std::snprintf(id, sizeof id, "0x%04X", target->id);
        what = std::string("chunk ") + id + DamageBody(target->body, random);
      };
      bytes = WriteApplication(app).bytes;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%04u", n);
    if (!SaveBytes(folder + "/" + name + ".dat", bytes)) {
      std::fprintf(stderr, "velm_make_damaged: cannot write %s/%s.dat\n", folder.c_str(), name);
      return 1;
    }
    std::printf("%s %s %s\n", name, bases[b].name, what.c_str());
  }
  return 0;
}
