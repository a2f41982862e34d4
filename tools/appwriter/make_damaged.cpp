// velm_make_damaged OUT_FOLDER COUNT [SEED]
// Writes COUNT damaged applications OUT_FOLDER/NNNN.dat for runs of the whole
// player (the folder is made when it is missing), and prints one line per
// file: "NNNN BASE WHAT". COUNT and SEED are decimal numbers. Each starts from one
// of seven valid applications (the demo; the demo with every chunk packed; the
// demo enciphered and the moving objects below packed and enciphered, after
// the key material, with a data check; ANSI texts, questions, counters, scores
// and rich text; objects of every movement type with animations, values and
// an event program; shader effects on a definition, the frame and two layers,
// with a palette) and is
// damaged inside a body before it is packed or enciphered: one to three
// stored fields of a chunk, a sub-chunk or a definition's data (a byte, a word
// or a long set to a random, large or sign-bit value, or the body cut short),
// one to three header fields of a bank item (an image's mode, flags, size and
// data size; a font record's fields and its compressed form's words; a sound's
// or music's sizes, flags and name length, a base without one given one that
// its first frame plays) in one of the banks' stored forms, or the item cut
// short, or one of the writer's catalogued damaged forms. The same seed writes the
// same files; seed 0 writes the bases undamaged.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// A value for a damaged field: 0, 1, a sign bit, all ones, the field's own
// value a little off, or a random one.
uint32_t FieldValue(uint32_t own, uint32_t bits, Random& random) {
  const uint32_t top = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  const uint32_t values[] = {0, 1, 1u << (bits - 1), top, (own - 1) & top, (own + 1) & top, own / 2, random.Next() & top};
  return values[random.Below(8)];
}

// A damaged width or height: most often far more than the data holds.
uint16_t Grown(uint16_t own, Random& random) {
  const uint32_t values[] = {own * 16u, own * 256u, 0x7FFF, 0xFFFF, FieldValue(own, 16, random)};
  return static_cast<uint16_t>(std::min<uint32_t>(values[random.Below(5)], 0xFFFF));
}

// A sound or music the base lacks, played by an event of its first frame so
// that the frame loads it: handle 1 (0 names none).
template <typename Items>
uint16_t PlayedItem(Application& app, Items& items, bool music) {
  for (uint16_t h = 1; h < items.size(); ++h)
    if (items[h]) return h;
  SoundItem item;
  item.name = music ? u"Tune" : u"Ring";
  // A little WAVE, or the start of a MIDI file.
  item.data = music ? Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}
                    : Bytes{'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0,
                            1, 0, 0x22, 0x56, 0, 0, 0x22, 0x56, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0,
                            0x80, 0x90, 0x70, 0x80};
  if (items.empty()) items.emplace_back();
  const uint16_t handle = music ? app.AddMusic(item) : app.AddSound(item);
  if (app.frames.empty()) return handle;
  std::optional<EventProgram>& events = app.frames[0].events;
  if (!events) events = EventProgram{};
  const std::string text = std::string("event\n  if keyboard 0 eachpass\n    14 'M'\n  do sound ") +
                           (music ? "2\n    7 \"Tune\"" : "0\n    6 \"Ring\"") + " handle=" +
                           std::to_string(handle) + "\nend\n";
  for (EventGroup& group : AssembleEvents(text).events) events->events.push_back(group);
  return handle;
}

// One to three stored fields of a bank item's header, or the item cut short,
// after its bank's stored form is chosen: as it is, the image data deflated,
// a compressed bank, or the compressed bank's images behind a size word. The
// item is an image (twice as often as each other kind), a font (of a base that
// has them), a sound or a music (added to a base that has none). A
// description of each change.
std::string DamageBankItem(Application& app, Random& random) {
  const uint32_t form = random.Below(4);
  const char* const forms[] = {"plain bank", "deflated images", "compressed bank", "images behind a size word"};
  if (form >= 2) app.header.flags1 |= AppHeader::kCompressedBanks;
  for (std::optional<ImageItem>& image : app.images)
    if (image) {
      image->deflateData = form == 1;
      image->storedInCompressedBank = form == 3;
    }
  auto pick = [&](auto& items) {
    std::vector<uint16_t> handles;
    for (size_t h = 0; h < items.size(); ++h)
      if (items[h]) handles.push_back(static_cast<uint16_t>(h));
    return handles.empty() ? uint16_t{0xFFFF} : handles[random.Below(static_cast<uint32_t>(handles.size()))];
  };
  // Images, whose headers the library reads most of, twice as often.
  std::vector<uint16_t> banks;
  if (pick(app.images) != 0xFFFF) banks.insert(banks.end(), {0, 0});
  if (pick(app.fonts) != 0xFFFF) banks.push_back(1);
  banks.push_back(2);
  banks.push_back(3);
  const uint16_t bank = banks[random.Below(static_cast<uint32_t>(banks.size()))];
  const uint16_t handle = bank == 0   ? pick(app.images)
                          : bank == 1 ? pick(app.fonts)
                          : bank == 2 ? PlayedItem(app, app.sounds, false)
                                      : PlayedItem(app, app.musics, true);
  const char* const kinds[] = {"image", "font", "sound", "music"};
  std::string what = std::string("bank ") + kinds[bank] + " " + std::to_string(handle) + " (" + forms[form] + ")";
  const uint32_t changes = 1 + random.Below(3);
  for (uint32_t c = 0; c < changes; ++c) {
    // Of an image, its mode and flags (what the library reads of its data
    // by) twice as often as its other fields.
    const uint32_t draw = random.Below(bank == 0 ? 8 : 6);
    const uint32_t field = bank == 0 ? (draw < 4 ? draw / 2 : draw - 2) : draw;
    char text[64];
    if (field == 5) {
      // The item's bytes cut short.
      const uint32_t seed = random.Next();
      const uint16_t cutBank = bank;
      const uint16_t cutHandle = handle;
      auto previous = app.editItems;
      app.editItems = [previous, seed, cutBank, cutHandle](uint16_t b, uint16_t h, Bytes& bytes) {
        if (previous) previous(b, h, bytes);
        if (b == cutBank && h == cutHandle && !bytes.empty()) bytes.resize(seed % bytes.size());
      };
      std::snprintf(text, sizeof text, " cut (%u)", seed);
      what += text;
      continue;
    }
    if (bank == 0) {
      ImageItem& image = *app.images[handle];
      const uint32_t size = static_cast<uint32_t>(image.data.size());
      switch (field) {
        case 0: {
          // 0 is the display's mode, 2 and 5 sixteen colours, 9 and above none.
          const uint32_t modes[] = {0, 0, 1, 2, 5, 9, 0xFF, random.Next() & 0xFF};
          image.mode = static_cast<uint8_t>(modes[random.Below(8)]);
          std::snprintf(text, sizeof text, " mode=%u", image.mode);
          break;
        }
        case 1:
          image.flags = static_cast<uint8_t>(random.Below(2) ? image.flags ^ (1u << random.Below(8)) : random.Next());
          std::snprintf(text, sizeof text, " flags=0x%X", image.flags);
          break;
        case 2:
          image.width = Grown(image.width, random);
          std::snprintf(text, sizeof text, " width=%u", image.width);
          break;
        case 3:
          image.height = Grown(image.height, random);
          std::snprintf(text, sizeof text, " height=%u", image.height);
          break;
        default:
          image.dataSizeField = FieldValue(size, 32, random);
          std::snprintf(text, sizeof text, " size=%u of %u", *image.dataSizeField, size);
          break;
      }
    } else if (bank == 1) {
      FontItem& font = *app.fonts[handle];
      switch (field) {
        case 0:
          font.dataSize = FieldValue(font.dataSize, 32, random);
          std::snprintf(text, sizeof text, " data size=%u", font.dataSize);
          break;
        case 1:
          font.font.height = static_cast<int32_t>(FieldValue(static_cast<uint32_t>(font.font.height), 32, random));
          std::snprintf(text, sizeof text, " height=%d", font.font.height);
          break;
        case 2:
          font.font.charSet = static_cast<uint8_t>(random.Next());
          font.font.weight = static_cast<int32_t>(FieldValue(400, 32, random));
          std::snprintf(text, sizeof text, " character set=%u weight=%d", font.font.charSet, font.font.weight);
          break;
        case 3:
          font.font.face = std::u16string(32, static_cast<char16_t>('A' + random.Below(26)));
          std::snprintf(text, sizeof text, " face without end");
          break;
        default:
          if (random.Below(2)) {
            font.packedSizeField = FieldValue(60, 32, random);
            std::snprintf(text, sizeof text, " packed size=%u", *font.packedSizeField);
          } else {
            font.recordSizeField = FieldValue(104, 32, random);
            std::snprintf(text, sizeof text, " record size=%u", *font.recordSizeField);
          }
          break;
      }
    } else {
      SoundItem& sound = bank == 2 ? *app.sounds[handle] : *app.musics[handle];
      const uint32_t size = static_cast<uint32_t>(sound.data.size() + 2 * (sound.name.size() + 1));
      switch (field) {
        case 0:
          sound.dataSizeField = FieldValue(size, 32, random);
          std::snprintf(text, sizeof text, " size=%u of %u", *sound.dataSizeField, size);
          break;
        case 1: {
          const uint32_t bits[] = {0x10, 0x20, 0x4000, random.Next()};
          sound.flags ^= bits[random.Below(4)];
          std::snprintf(text, sizeof text, " flags=0x%X", sound.flags);
          break;
        }
        case 2:
          sound.nameLengthField = FieldValue(static_cast<uint32_t>(sound.name.size() + 1), 32, random);
          std::snprintf(text, sizeof text, " name length=%u", *sound.nameLengthField);
          break;
        case 3:
          sound.packedSizeField = FieldValue(size, 32, random);
          std::snprintf(text, sizeof text, " packed size=%u", *sound.packedSizeField);
          break;
        default:
          sound.unpackedSizeField = FieldValue(size + 24, 32, random);
          std::snprintf(text, sizeof text, " unpacked size=%u", *sound.unpackedSizeField);
          break;
      }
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

// A whole decimal number that fits `limit`, or false.
bool ReadNumber(const char* text, uint64_t limit, uint64_t* value) {
  if (!text[0] || std::strspn(text, "0123456789") != std::strlen(text)) return false;
  errno = 0;
  *value = std::strtoull(text, nullptr, 10);
  return errno == 0 && *value <= limit;
}

int main(int argc, char** argv) {
  uint64_t count = 0, seed = 1;
  if (argc < 3 || argc > 4 || !ReadNumber(argv[2], 0xFFFFFFFFu, &count) ||
      (argc > 3 && !ReadNumber(argv[3], UINT64_MAX, &seed))) {
    std::fprintf(stderr, "usage: velm_make_damaged OUT_FOLDER COUNT [SEED] (COUNT and SEED decimal numbers)\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) {
    std::fprintf(stderr, "velm_make_damaged: cannot make the folder %s: %s\n", folder.c_str(), made.message().c_str());
    return 1;
  }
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
    const uint32_t pick = random.Below(8);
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
    } else if (pick >= 6) {
      // A bank item's header, or the item cut.
      what = DamageBankItem(app, random);
      bytes = WriteApplication(app).bytes;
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
