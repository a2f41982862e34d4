// The stored blocks of the built-in kinds, read as the player reads them: a
// definition's data loaded by the definition loader (inflated, its header
// rearranged, ANSI texts widened), then the text block of text and question
// objects with every paragraph, the display and value blocks of counters,
// scores and lives, the shape record of a shape backdrop, the
// sub-application record with its name and icon bitmap, or (last case) an
// icon bitmap alone, as the application's icon chunk holds it.
//
// The first byte picks the case: bits 0-2 the kind (text, question, score,
// lives, counter, shape backdrop, sub-application, icon), bit 3 ANSI data,
// bit 4 a Direct3D display. The rest is the definition data as stored
// (unpacked; the target packs it as the file holds it).
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "application/sub_application/sub_app_record.h"
#include "data/reader/byte_source.h"
#include "data/reader/object_def_data.h"
#include "definitions.h"
#include "ground/records/stored_app.h"
#include "kinds.h"
#include "scene/frames/icon_dib.h"
#include "scene/frames/shape_record.h"
#include "scene/kinds/kind_blocks.h"
#include "support.h"

namespace aw = velm::appwriter;

namespace {

const uint16_t kKinds[] = {velm::kTypeText,    velm::kTypeQuestion,       velm::kTypeScore,         velm::kTypeLives,
                           velm::kTypeCounter, velm::kTypeShapeBackdrop, velm::kTypeSubApplication};
constexpr uint8_t kIconCase = 7, kAnsi = 0x08, kDirect3D = 0x10;

// Whether [at, at + bytes) lies inside the definition's data.
bool Within(const velm::DefBytes& def, const void* at, uint64_t bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(at);
  return p >= def.Data && static_cast<uint64_t>(p - def.Data) + bytes <= def.Size;
}

// Every paragraph the block counts, and the first past it: their texts end
// inside the data; the count never claims more offsets than the data holds.
void CheckText(const velm::DefBytes& def) {
  const velm::TextBlockView block = velm::ReadTextBlock(def);
  if (!block.At) {
    if (block.Count) std::abort();
    return;
  }
  if (static_cast<uint64_t>(block.At) + 16 + 4ull * block.Count > def.Size) std::abort();
  for (uint32_t i = 0; i <= block.Count && i < 4096; ++i) {
    velm::TextParagraph paragraph;
    const bool found = velm::ReadParagraph(def, block, i, &paragraph);
    if (!paragraph.Text || (i == block.Count && found)) std::abort();
    // Read by bytes: a damaged offset may put a text at an odd address.
    const uint8_t* text = reinterpret_cast<const uint8_t*>(paragraph.Text);
    if (!velm::ReadU16(text) && !Within(def, text, 2)) continue;  // the empty text of a missing one
    if (!found || !Within(def, text, 2)) std::abort();
    const uint8_t* end = def.Data + def.Size;
    while (end - text >= 2 && velm::ReadU16(text)) text += 2;
    if (end - text < 2) std::abort();
  }
}

void CheckCounter(const velm::DefBytes& def) {
  const velm::CounterDisplayBlock block = velm::ReadCounterDisplay(def);
  if (block.At && static_cast<uint64_t>(block.At) + 20 > def.Size) std::abort();
  if (block.At) {
    const uint32_t images = velm::CounterAnimationImageCount(def, block);
    if (images && static_cast<uint64_t>(block.At) + 22 + 2ull * images > def.Size) std::abort();
    uint32_t sum = 0;
    for (uint32_t i = 0; i < images || i < 14; ++i) sum += velm::CounterBlockImage(def, block, i);
    volatile uint32_t touched = sum;
    (void)touched;
  }
  velm::CounterValues values;
  if (velm::ReadCounterValues(def, &values)) {
    if (static_cast<uint64_t>(def.U16(velm::kDefCounterOffset)) + 14 > def.Size) std::abort();
  } else if (values.Initial || values.Minimum || values.Maximum) {
    std::abort();
  }
}

// A record read is one whose fill's fields all lie inside the data.
void CheckShape(const velm::ObjectDef& def) {
  velm::ShapeRecord shape;
  if (!velm::ReadShapeRecord(&def, velm::kBackdropImage, &shape)) return;
  uint32_t needs = 10;
  if (shape.fill == velm::kShapeFillSolid || (shape.fill == velm::kShapeFillNone && shape.shape == velm::kShapeLine))
    needs += 4;
  else if (shape.fill == velm::kShapeFillGradient)
    needs += 12;
  else if (shape.fill == velm::kShapeFillMotif)
    needs += 2;
  if (velm::kBackdropImage + needs > def.DataSize) std::abort();
}

void CheckIcon(const uint8_t* bitmap, uint32_t size) {
  velm::IconDibLayout icon;
  if (!velm::ReadIconDib(bitmap, size, &icon)) return;
  if (icon.Width < 1 || icon.Width > 256 || icon.Height < 1 || icon.Height > 256) std::abort();
  if (icon.BitsAt != 40 + 4 * icon.Colours || icon.MaskAt <= icon.BitsAt || icon.End <= icon.MaskAt) std::abort();
  if (icon.End > size || velm::ReadU32(bitmap + 16) != 0 || velm::ReadU32(bitmap + 32) > icon.Colours) std::abort();
  // The colour table, the last colour row and the last mask row are read.
  volatile uint8_t touched = bitmap[icon.BitsAt - 1] ^ bitmap[icon.MaskAt - 1] ^ bitmap[icon.End - 1];
  (void)touched;
}

void CheckSubApp(velm::ObjectDef& def, const velm::DefBytes& bytes) {
  const velm::SubAppRecord record = velm::ReadSubAppRecord(&def);
  if (!record) return;
  if (!Within(bytes, record.at, velm::kSubAppRecordSize) || record.room != def.DataSize - (record.at - def.Data))
    std::abort();
  const int32_t length = record.NameLength();
  if (length < -1 || length >= static_cast<int32_t>(velm::kSubAppRecordNameUnits)) std::abort();
  if (length >= 0 && velm::ReadU16(record.Name() + length) != 0) std::abort();
  // The loader's name field is the record's.
  if (velm::SubAppFileName(&def) != record.Name()) std::abort();
  uint32_t size = 0;
  if (const uint8_t* icon = record.Icon(&size)) {
    if (!size || !Within(bytes, icon, size) || icon + size != def.Data + def.DataSize) std::abort();
    CheckIcon(icon, size);
  }
  record.SetOptions(record.Options() ^ 1);
  volatile uint32_t touched =
      static_cast<uint32_t>(record.Width()) ^ static_cast<uint32_t>(record.Height()) ^ record.StartFrame();
  (void)touched;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t flags = data[0];
  const uint8_t kind = flags & 7;
  const uint8_t* stored = data + 1;
  const uint32_t storedSize = static_cast<uint32_t>(size - 1);
  if (kind == kIconCase) {
    // The bytes in a block of their own, so that a read past them shows.
    std::vector<uint8_t> icon(stored, stored + storedSize);
    CheckIcon(icon.empty() ? nullptr : icon.data(), storedSize);
    return 0;
  }
  // The file: the definition's unpacked and packed sizes, then its packed
  // bytes, four bytes in.
  uLongf packed = compressBound(storedSize);
  std::vector<uint8_t> file(12 + packed);
  if (compress2(file.data() + 12, &packed, stored, storedSize, 1) != Z_OK) return 0;
  file.resize(12 + packed);
  velm::WriteU32(file.data() + 4, storedSize);
  velm::WriteU32(file.data() + 8, static_cast<uint32_t>(packed));
  velm::MemorySource source(file.data(), static_cast<uint32_t>(file.size()));

  velm::StoredApp app;
  std::memset(&app, 0, sizeof app);
  app.WideData = (flags & kAnsi) ? 0 : 1;
  velm::ObjectDef def;
  std::memset(&def, 0, sizeof def);
  def.Type = kKinds[kind];
  def.DataPosition = 4;
  if (velm::LoadObjectDefData(&app, &def, source, (flags & kDirect3D) != 0) != 0) {
    if (def.Data) std::abort();
    return 0;
  }
  const velm::DefBytes bytes{def.Data, def.DataSize};
  switch (def.Type) {
    case velm::kTypeText:
    case velm::kTypeQuestion:
      CheckText(bytes);
      break;
    case velm::kTypeScore:
    case velm::kTypeLives:
    case velm::kTypeCounter:
      CheckCounter(bytes);
      break;
    case velm::kTypeShapeBackdrop:
      CheckShape(def);
      break;
    default:
      CheckSubApp(def, bytes);
      break;
  }
  velm::FreeObjectDefData(&def);
  return 0;
}

namespace velmfuzz {

namespace {

// A 16 x 16 icon of `bits` bits a pixel, its mask below its colours.
Bytes Icon(uint16_t bits) {
  const uint32_t colours = bits == 4 ? 16 : 256, colourRow = bits == 4 ? 8 : 16;
  Bytes icon(40 + 4 * colours + 16 * colourRow + 16 * 4, 0);
  aw::SetU32(icon, 0, 40);
  aw::SetU32(icon, 4, 16);
  aw::SetU32(icon, 8, 32);
  aw::SetU16(icon, 12, 1);
  aw::SetU16(icon, 14, bits);
  icon[40 + 4] = 0xFF;
  return icon;
}

Bytes Seed(uint8_t flags, const aw::Bytes& data) {
  Bytes seed = {flags};
  seed.insert(seed.end(), data.begin(), data.end());
  return seed;
}

}  // namespace

std::vector<Bytes> Seeds() {
  std::vector<Bytes> seeds;
  for (const aw::TextForm form : {aw::TextForm::Wide, aw::TextForm::Ansi}) {
    const uint8_t ansi = form == aw::TextForm::Ansi ? kAnsi : 0;
    aw::TextBlock text;
    text.width = 120;
    text.height = 40;
    text.paragraphs = {{3, aw::Paragraph::kCentred, 0x00FF00, u"Score: none"}, {4, 0, 0x0000FF, u"second"}};
    aw::ObjectData object;
    object.flags = 0;
    object.kindData = text.Encode(form);
    seeds.push_back(Seed(0 | ansi, object.Encode(form)));
    aw::TextBlock question = text;
    question.paragraphs = {{3, 0, 0, u"Which?"},
                           {4, aw::Paragraph::kRelief, 0xFFFFFF, u"this one"},
                           {4, aw::Paragraph::kRightAnswer, 0xFFFFFF, u"that one"}};
    object.kindData = question.Encode(form);
    seeds.push_back(Seed(1 | ansi, object.Encode(form)));

    aw::SubApplicationRecord sub;
    sub.file = u"C:\\Work\\child.vln";
    sub.options = aw::SubApplicationRecord::kDocked;
    sub.trailing = Icon(8);
    object.kindData = sub.Encode(form);
    seeds.push_back(Seed(6 | ansi, object.Encode(form)));
  }
  // Counters of every display, scores and lives.
  aw::CounterDisplay digits;
  digits.width = 60;
  digits.height = 16;
  digits.type = aw::CounterDisplay::kDigits;
  digits.images.assign(aw::CounterDisplay::kDigitImages, 5);
  aw::CounterDisplay bar = digits;
  bar.type = aw::CounterDisplay::kHorizontalBar;
  bar.images.clear();
  bar.fillStyle = 3;
  bar.motif = 9;
  bar.gradientFlags = 1;
  aw::CounterDisplay animation = digits;
  animation.type = aw::CounterDisplay::kAnimation;
  animation.images = {1, 2, 3, 4};
  aw::CounterDisplay text = digits;
  text.type = aw::CounterDisplay::kText;
  text.images.clear();
  text.font = 2;
  text.colour1 = 0x123456;
  aw::CounterBlock values;
  values.initial = 5;
  values.minimum = -10;
  values.maximum = 10;
  for (const aw::CounterDisplay& display : {digits, bar, animation, text}) {
    aw::ObjectData object;
    object.flags = 0;
    object.kindData = display.Encode();
    object.counterBlock = values.Encode();
    seeds.push_back(Seed(4, object.Encode(aw::TextForm::Wide)));
    aw::CounterDisplay player = display;
    player.player = 2;
    object.kindData = player.Encode();
    object.counterBlock.clear();
    seeds.push_back(Seed(2, object.Encode(aw::TextForm::Wide)));
    seeds.push_back(Seed(3 | kDirect3D, object.Encode(aw::TextForm::Wide)));
  }
  // Shape backdrops of every fill.
  for (uint16_t fill = 0; fill <= 3; ++fill) {
    aw::ShapeBackdrop shape;
    shape.width = 40;
    shape.height = 20;
    shape.shape = fill == 0 ? aw::ShapeBackdrop::kLine : aw::ShapeBackdrop::kEllipse;
    shape.fill = fill;
    shape.borderThickness = 2;
    shape.colour = 0xFF0000;
    shape.secondColour = 0x0000FF;
    shape.motif = 7;
    seeds.push_back(Seed(5, shape.Encode()));
  }
  seeds.push_back(Seed(kIconCase, Icon(4)));
  seeds.push_back(Seed(kIconCase, Icon(8)));
  return seeds;
}

}  // namespace velmfuzz
