/*
 * Turns an Application model into the bytes of an application file. BuildChunks lists the
 * top-level chunks in file order, with each frame's sub-chunks nested as children and the banks
 * after the frames; WriteApplication lets editChunks alter that list, then writes the data header
 * and passes the chunks and the key to WriteChunks. Optional fields in the model replace computed
 * counts, sizes and checksums, so a test can store a value that disagrees with the content. The
 * checksum of the encoded application header ties the parts together, since each frame stores it
 * after its placements unless told otherwise.
 */
#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "app.h"
#include "chunk_ids.h"

namespace velm::appwriter {

// The fields add up to 112 bytes: 24 up to the lives, 8 of control types, 64 of keys and 16 for
// the rest. sizeField is written as it stands, so adding a field here means changing its default
// too.
Bytes AppHeader::Encode(uint32_t frames) const {
  ByteWriter out;
  out.U32(sizeField);
  out.U16(flags1);
  out.U16(flags2);
  out.U16(displayMode);
  out.U16(flags3);
  out.I16(windowWidth);
  out.I16(windowHeight);
  // The complement of 0 is -1 and that of the default 3 lives is -4, stored as 0xFFFFFFFC.
  out.I32(~initialScore);
  out.I32(~initialLives);
  for (uint16_t type : controlTypes) out.U16(type);
  for (const auto& player : keys)
    for (uint16_t key : player) out.U16(key);
  out.U32(borderColour);
  // An override here also changes the header checksum, because that is taken over these encoded
  // bytes.
  out.U32(frameCount.value_or(frames));
  out.U32(frameRate);
  for (uint8_t b : options) out.U8(b);
  return out.Take();
}

// Writes all 256 entries whatever count says, so a changed count alters only the stored number and
// the block stays at 1028 bytes.
Bytes Palette::Encode() const {
  ByteWriter out;
  out.U16(version);
  out.U16(count);
  for (size_t i = 0; i < colours.size(); ++i) {
    // A COLORREF keeps red in its low byte, so 0x00112233 is written as 33, 22, 11 and then the
    // flags.
    out.U8(colours[i] & 0xFF);
    out.U8(colours[i] >> 8 & 0xFF);
    out.U8(colours[i] >> 16 & 0xFF);
    out.U8(flags[i]);
  }
  return out.Take();
}

uint16_t Frame::Place(uint16_t definition, int32_t x, int32_t y, uint16_t layer) {
  Placement p;
  // The handle is the list's length before the push. It stays unique only while placements are
  // added here and none are removed; past 65536 entries the cast wraps to 0.
  p.handle = static_cast<uint16_t>(placements.size());
  p.definition = definition;
  p.x = x;
  p.y = y;
  p.layer = layer;
  placements.push_back(p);
  return p.handle;
}

// Fields without a parameter keep ObjectDef's defaults; a test changes them through definitions at
// the returned index.
uint16_t Application::AddDefinition(uint16_t type, std::u16string defName, Bytes data) {
  ObjectDef def;
  def.handle = static_cast<uint16_t>(definitions.size());
  def.type = type;
  def.name = std::move(defName);
  def.data = std::move(data);
  definitions.push_back(std::move(def));
  return definitions.back().handle;
}

namespace {

// The index counts empty entries as well: after one item and one std::nullopt in a bank, the next
// item gets handle 2.
template <typename Item>
uint16_t AddItem(std::vector<std::optional<Item>>& bank, Item item) {
  bank.emplace_back(std::move(item));
  return static_cast<uint16_t>(bank.size() - 1);
}

}  // namespace

uint16_t Application::AddImage(ImageItem item) { return AddItem(images, std::move(item)); }
uint16_t Application::AddFont(FontItem item) { return AddItem(fonts, std::move(item)); }
uint16_t Application::AddSound(SoundItem item) { return AddItem(sounds, std::move(item)); }
uint16_t Application::AddMusic(SoundItem item) { return AddItem(musics, std::move(item)); }

// An override counts even when it holds no bytes, because only its presence is tested. Otherwise
// the key depends on the name, key text, editor path and text form, so changing one of these can
// change how the file is enciphered.
Bytes Application::Key() const {
  return keyOverride ? *keyOverride : KeyText(name, keyText, editorPath, text);
}

const ChunkRecord* AppFile::Find(uint16_t id, int nth) const {
  // nth drops only on a matching id, since && skips the decrement otherwise. With nth = 1 the
  // first match lowers it to 0 and the second is returned. The pointer refers into chunks and
  // lasts only as long as that vector is left alone.
  for (const ChunkRecord& r : chunks)
    if (r.id == id && nth-- == 0) return &r;
  return nullptr;
}

Bytes EncodeDataHeader(const Application& app) {
  ByteWriter out;
  const std::array<char, 4> magic =
      app.magic.value_or(app.text == TextForm::Wide ? std::array<char, 4>{'P', 'A', 'M', 'U'}
                                                    : std::array<char, 4>{'P', 'A', 'M', 'E'});
  out.Raw(magic.data(), 4);
  out.U16(app.formatVersion);
  out.U16(app.word6);
  out.U32(app.product);
  out.U32(app.build);
  return out.Take();
}

namespace {

// A frame's own entry wins, then the application's, then Plain. An application entry for a
// sub-chunk id therefore reaches each frame that has no entry of its own.
BodyForm FormOf(const Application& app, const Frame* frame, uint16_t id) {
  if (frame) {
    auto it = frame->forms.find(id);
    if (it != frame->forms.end()) return it->second;
  }
  auto it = app.forms.find(id);
  return it != app.forms.end() ? it->second : BodyForm::Plain;
}

// Pass a null frame for top-level chunks. Chunks made with MakeChunk directly bypass this lookup,
// so a forms entry has no effect on them.
ChunkToWrite Chunk(const Application& app, const Frame* frame, uint16_t id, Bytes body) {
  return MakeChunk(id, std::move(body), FormOf(app, frame, id));
}

Bytes U16Body(uint32_t v) {
  ByteWriter out;
  out.U16(v);
  return out.Take();
}

Bytes U32Body(uint32_t v) {
  ByteWriter out;
  out.U32(v);
  return out.Take();
}

// Values come first, four bytes each whatever their type, and the type bytes follow in the same
// order: integer 7 and float 1.5 give a count of 2, the two values, then the bytes 0 and 2.
Bytes GlobalValuesBlock(const std::vector<GlobalValue>& values) {
  ByteWriter out;
  out.U16(static_cast<uint32_t>(values.size()));
  for (const GlobalValue& v : values) {
    if (v.isFloat)
      out.F32(v.real);
    else
      out.I32(v.integer);
  }
  for (const GlobalValue& v : values) out.U8(v.isFloat ? 2 : 0);
  return out.Take();
}

Bytes GlobalStringsBlock(const std::vector<std::u16string>& strings, TextForm form) {
  ByteWriter out;
  out.U32(static_cast<uint32_t>(strings.size()));
  for (const std::u16string& s : strings) out.Raw(EncodeText(s, form));
  return out.Take();
}

// The definition chunks: headers, names, effect parameters, data and offsets.
void AddDefinitionChunks(const Application& app, std::vector<ChunkToWrite>& out) {
  if (app.definitions.empty()) return;
  // Each pass of the loop adds one record to each of the five streams, so the nth record in one
  // belongs to the nth in the others. Skipping a definition in just one stream would shift all
  // that follow.
  ByteWriter headers, names, effects, data, offsets;
  for (const ObjectDef& def : app.definitions) {
    headers.U16(def.handle);
    headers.U16(def.type);
    headers.U16(def.options);
    headers.U16(def.reserved);
    headers.U32(def.inkEffect);
    headers.U32(def.inkParam);
    // Names are wide here even when the application's text form is not.
    names.Raw(EncodeText(def.name, TextForm::Wide));
    const Bytes params = def.effectParams ? def.effectParams->Encode() : Bytes{};
    // The size is written even without parameters, as 0, to keep the records in step with the
    // definitions.
    effects.U32(def.effectSizeField.value_or(static_cast<uint32_t>(params.size())));
    effects.Raw(params);
    // Taken before the record is appended, so it points at the unpacked size field. If the first
    // stream packs to 20 bytes, the offsets are 0 and 28.
    offsets.U32(static_cast<uint32_t>(data.Size()));
    const Bytes stream = Deflate(def.data);
    data.U32(def.unpackedField.value_or(static_cast<uint32_t>(def.data.size())));
    data.U32(def.packedField.value_or(static_cast<uint32_t>(stream.size())));
    data.Raw(stream);
  }
  out.push_back(Chunk(app, nullptr, chunk::kDefinitionHeaders, headers.Take()));
  out.push_back(Chunk(app, nullptr, chunk::kDefinitionNames, names.Take()));
  out.push_back(Chunk(app, nullptr, chunk::kDefinitionEffects, effects.Take()));
  out.push_back(MakeChunk(chunk::kDefinitionData, data.Take()));
  out.push_back(Chunk(app, nullptr, chunk::kDefinitionOffsets, offsets.Take()));
}

// Placements grouped by layer, keeping their order inside each layer.
std::vector<Placement> PlacementsByLayer(const Frame& frame) {
  // Sorting a copy leaves the model in the order Place built it. Handles move with their
  // placements and are not renumbered.
  std::vector<Placement> sorted = frame.placements;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Placement& a, const Placement& b) { return a.layer < b.layer; });
  return sorted;
}

// Expects placements already grouped by layer; a first index and a count can describe a layer only
// when its placements are adjacent.
Bytes LayersBlock(const Frame& frame, const std::vector<Placement>& placements, TextForm form) {
  ByteWriter out;
  out.U32(static_cast<uint32_t>(frame.layers.size()));
  for (size_t i = 0; i < frame.layers.size(); ++i) {
    const Layer& layer = frame.layers[i];
    uint32_t first = 0, count = 0;
    // With three layers and placements on layers 0, 0 and 2, the ranges (first, count) are (0, 2),
    // (3, 0) and (2, 1). A placement on a layer number the frame lacks is still written but falls
    // in no range.
    for (size_t p = 0; p < placements.size(); ++p) {
      if (placements[p].layer != i) continue;
      if (count == 0) first = static_cast<uint32_t>(p);
      ++count;
    }
    // An empty layer starts one past the last placement.
    if (count == 0) first = static_cast<uint32_t>(placements.size());
    out.U32(layer.flags);
    out.F32(layer.coefX);
    out.F32(layer.coefY);
    out.U32(layer.placementCount.value_or(count));
    out.U32(layer.firstPlacement.value_or(first));
    out.Raw(EncodeText(layer.name, form));
  }
  return out.Take();
}

Bytes PlacementsBlock(const std::vector<Placement>& placements, uint32_t check) {
  ByteWriter out;
  out.U16(static_cast<uint32_t>(placements.size()));
  for (const Placement& p : placements) {
    out.U16(p.handle);
    out.U16(p.definition);
    out.I32(p.x);
    out.I32(p.y);
    out.U16(p.parentType);
    out.U16(p.parentHandle);
    out.U16(p.layer);
    out.U16(p.reserved);
  }
  out.U32(check);
  return out.Take();
}

// Definitions of type 2 and above placed in the frame, plus one.
uint16_t ObjectInfoCount(const Application& app, const Frame& frame) {
  // The set counts a definition once however often it is placed, and a placement whose definition
  // does not exist adds nothing. Two such definitions placed five times in total give 3; an empty
  // frame gives 1.
  std::set<uint16_t> used;
  for (const Placement& p : frame.placements)
    for (const ObjectDef& def : app.definitions)
      if (def.handle == p.definition && def.type >= kAnimatedObject) used.insert(def.handle);
  return static_cast<uint16_t>(used.size() + 1);
}

ChunkToWrite FrameChunk(const Application& app, const Frame& frame, uint32_t headerChecksum) {
  const Frame* f = &frame;
  std::vector<ChunkToWrite> subs;
  ByteWriter header;
  header.I32(frame.header.width);
  header.I32(frame.header.height);
  header.U32(frame.header.background);
  header.U32(frame.header.flags);
  subs.push_back(Chunk(app, f, chunk::kFrameHeader, header.Take()));
  subs.push_back(Chunk(app, f, chunk::kFrameName, EncodeText(frame.name, app.text)));
  if (frame.password) subs.push_back(Chunk(app, f, chunk::kFramePassword, EncodeText(*frame.password, app.text)));
  if (frame.palette) subs.push_back(Chunk(app, f, chunk::kFramePalette, frame.palette->Encode()));
  // The layer ranges are indices into this sorted list, so the layers block and the placements
  // block must both be built from it, not from frame.placements.
  const std::vector<Placement> placements = PlacementsByLayer(frame);
  subs.push_back(Chunk(app, f, chunk::kFrameLayers, LayersBlock(frame, placements, app.text)));
  if (std::any_of(frame.layers.begin(), frame.layers.end(), [](const Layer& l) { return l.effect.has_value(); })) {
    std::vector<LayerEffect> effects;
    // Records carry no layer number here, so layers without an effect need an empty one to hold
    // their position.
    for (const Layer& layer : frame.layers) effects.push_back(layer.effect.value_or(LayerEffect{}));
    subs.push_back(Chunk(app, f, chunk::kFrameLayerEffects, EncodeLayerEffects(effects)));
  }
  if (frame.virtualRect) {
    ByteWriter rect;
    for (int32_t v : *frame.virtualRect) rect.I32(v);
    subs.push_back(Chunk(app, f, chunk::kFrameVirtualRect, rect.Take()));
  }
  subs.push_back(Chunk(app, f, chunk::kFramePlacements,
                       PlacementsBlock(placements, frame.placementCheck.value_or(headerChecksum))));
  if (frame.fadeIn) subs.push_back(Chunk(app, f, chunk::kFrameFadeIn, frame.fadeIn->Encode(app.text)));
  if (frame.fadeOut) subs.push_back(Chunk(app, f, chunk::kFrameFadeOut, frame.fadeOut->Encode(app.text)));
  if (frame.events)
    subs.push_back(Chunk(app, f, chunk::kFrameEvents, frame.events->Encode(ObjectInfoCount(app, frame), app.text)));
  if (frame.randomSeed) subs.push_back(Chunk(app, f, chunk::kFrameRandomSeed, U16Body(*frame.randomSeed)));
  if (frame.effect) subs.push_back(Chunk(app, f, chunk::kFrameEffect, frame.effect->Encode()));
  // Extra chunks go before the closing sub-chunk, which has to end the frame's list.
  subs.insert(subs.end(), frame.extraChunks.begin(), frame.extraChunks.end());
  subs.push_back(MakeChunk(chunk::kEnd, {}));
  ChunkToWrite c = MakeChunk(chunk::kFrame, {});
  // The frame chunk has no body of its own; its content is the list of children.
  c.children = std::move(subs);
  return c;
}

// A bank: its data chunk (a u32 item count, then the items; the count keeps
// every item off offset 0, which means "no item") and its offset table.
// Compressed banks after build 283 store every offset 256 too high.
template <typename Item, typename Encode>
void AddBank(const Application& app, uint16_t bank, const std::vector<std::optional<Item>>& items,
             const Encode& encode, std::vector<ChunkToWrite>& out) {
  // An empty bank writes neither chunk, while a bank holding only empty entries writes both.
  if (items.empty()) return;
  // Both conditions are needed: in a compressed build 290 file the first item, at offset 4, is
  // stored as 260, but in build 283 it stays 4.
  const uint32_t bias = app.CompressedBanks() && app.build > 283 ? 256 : 0;
  ByteWriter data, offsets;
  // Counts empty entries too, so it equals the number of offsets and not the number of items
  // stored.
  data.U32(static_cast<uint32_t>(items.size()));
  for (size_t handle = 0; handle < items.size(); ++handle) {
    if (!items[handle]) {
      offsets.U32(0);
      continue;
    }
    offsets.U32(static_cast<uint32_t>(data.Size()) + bias);
    Bytes bytes = encode(*items[handle]);
    // The hook runs before the bytes are appended, so an item it lengthens or shortens moves the
    // later offsets correctly.
    if (app.editItems) app.editItems(bank, static_cast<uint16_t>(handle), bytes);
    data.Raw(bytes);
  }
  out.push_back(MakeChunk(chunk::kBankData + bank, data.Take()));
  out.push_back(Chunk(app, nullptr, chunk::kBankOffsets + bank, offsets.Take()));
}

// The bank number selects the chunk ids and is what editItems receives, so it must match the list
// passed beside it.
void AddBanks(const Application& app, std::vector<ChunkToWrite>& out) {
  const bool compressed = app.CompressedBanks();
  const TextForm text = app.text;
  AddBank(app, 0, app.images, [&](const ImageItem& i) { return EncodeImageItem(i, compressed); }, out);
  AddBank(app, 1, app.fonts, [&](const FontItem& i) { return EncodeFontItem(i, text, compressed); }, out);
  // The sound encoder is not told about compression, yet the offset bias still applies to this
  // bank like the others.
  AddBank(app, 2, app.sounds, [&](const SoundItem& i) { return EncodeSoundItem(i, text); }, out);
  AddBank(app, 3, app.musics, [&](const SoundItem& i) { return EncodeMusicItem(i, text, compressed); }, out);
}

ChunkToWrite DataCheckChunk(const Application& app) {
  // The body stays empty for now: its value depends on bytes that exist only once the preceding
  // chunks have been written.
  ChunkToWrite c = Chunk(app, nullptr, chunk::kDataCheck, {});
  const bool wrong = app.dataCheck == DataCheck::kWrong;
  const uint8_t xorByte = app.dataCheckXor;
  // Captures plain values instead of app, because the function is called after this one has
  // returned.
  c.lateBody = [wrong, xorByte](const Bytes& written, const std::vector<ChunkRecord>& records) {
    const ChunkRecord* start = nullptr;
    for (const ChunkRecord& r : records)
      if (r.id == chunk::kBuildPath && r.parent < 0) {
        start = &r;
        break;
      }
    // Reached when editChunks has removed the build-path chunk or moved it behind the check.
    if (!start) throw std::logic_error("a data check needs the build-path chunk before it");
    // The range runs from the build-path chunk's header up to the last record's header, which
    // keeps the check's own bytes out of the sum.
    const size_t end = records.back().headerPos;
    uint32_t sum = Checksum(written.data() + start->headerPos, end - start->headerPos);
    if (wrong) sum += 1;
    Bytes value = U32Body(sum);
    value[0] ^= xorByte;
    return value;
  };
  return c;
}

}  // namespace

std::vector<ChunkToWrite> BuildChunks(const Application& app) {
  const uint32_t frameCount = static_cast<uint32_t>(app.frames.size());
  const Bytes headerBytes = app.header.Encode(frameCount);
  // Taken over the plain encoded header, before any enciphering. A later change to the header
  // chunk by editChunks does not update it, which leaves the frames holding the old value.
  const uint32_t headerChecksum = Checksum(headerBytes);
  // Also true for kMissing: the build path then takes its early place and is written even when
  // empty, but no check follows.
  const bool checked = app.dataCheck != DataCheck::kNone;
  const TextForm text = app.text;

  std::vector<ChunkToWrite> out;
  out.push_back(Chunk(app, nullptr, chunk::kHeader, headerBytes));
  out.push_back(Chunk(app, nullptr, chunk::kName, EncodeText(app.name, text)));
  if (!app.author.empty()) out.push_back(Chunk(app, nullptr, chunk::kAuthor, EncodeText(app.author, text)));
  if (!app.keyText.empty()) out.push_back(Chunk(app, nullptr, chunk::kKeyText, EncodeText(app.keyText, text)));
  // The data check's range opens at a build-path chunk read before the editor path.
  if (checked) out.push_back(Chunk(app, nullptr, chunk::kBuildPath, EncodeText(app.buildPath, text)));
  out.push_back(Chunk(app, nullptr, chunk::kEditorPath, EncodeText(app.editorPath, text)));
  // The other half of the choice above, so the build path is never written twice; without a data
  // check an empty one is left out.
  if (!checked && !app.buildPath.empty())
    out.push_back(Chunk(app, nullptr, chunk::kBuildPath, EncodeText(app.buildPath, text)));
  if (!app.copyright.empty())
    out.push_back(Chunk(app, nullptr, chunk::kCopyright, EncodeText(app.copyright, text)));
  if (!app.menu.empty()) out.push_back(Chunk(app, nullptr, chunk::kMenu, app.menu));
  if (!app.position.empty()) out.push_back(Chunk(app, nullptr, chunk::kPosition, app.position));
  if (!app.menuImages.empty()) out.push_back(Chunk(app, nullptr, chunk::kMenuImages, app.menuImages));
  if (!app.icon.empty()) out.push_back(Chunk(app, nullptr, chunk::kIcon, app.icon));
  if (!app.extendedOptions.empty())
    out.push_back(Chunk(app, nullptr, chunk::kExtendedOptions, app.extendedOptions));
  if (app.codePage) out.push_back(Chunk(app, nullptr, chunk::kCodePage, U32Body(*app.codePage)));
  // The list picks its own chunk id, so a forms entry must use the id that matches the list's
  // form.
  if (app.extensions)
    out.push_back(Chunk(app, nullptr, app.extensions->ChunkId(), app.extensions->Encode(text)));
  if (app.movementPlugins)
    out.push_back(Chunk(app, nullptr, chunk::kMovementPlugins, app.movementPlugins->Encode(text)));
  // Embedded files are read in place, so their chunk is always plain.
  if (!app.embeddedFiles.empty())
    out.push_back(
        MakeChunk(chunk::kEmbeddedFiles, EncodeEmbeddedFiles(app.embeddedFiles, text, app.embeddedCountField)));
  if (!app.globalValues.empty())
    out.push_back(Chunk(app, nullptr, chunk::kGlobalValues, GlobalValuesBlock(app.globalValues)));
  if (!app.globalStrings.empty())
    out.push_back(Chunk(app, nullptr, chunk::kGlobalStrings, GlobalStringsBlock(app.globalStrings, text)));
  if (!app.frames.empty() || app.frameHandles) {
    ByteWriter handles;
    // The given handles are written as they are, even if their number differs from the frames or
    // there are no frames. By default three frames get 0, 1 and 2.
    if (app.frameHandles) {
      for (uint16_t h : *app.frameHandles) handles.U16(h);
    } else {
      for (uint32_t i = 0; i < frameCount; ++i) handles.U16(i);
    }
    out.push_back(Chunk(app, nullptr, chunk::kFrameHandles, handles.Take()));
  }
  if (app.effectBank) out.push_back(Chunk(app, nullptr, chunk::kEffectBank, app.effectBank->Encode()));
  if (!app.displayShaders.empty()) {
    out.push_back(Chunk(app, nullptr, chunk::kDisplayShaders, EncodeDisplayShaderRecords(app.displayShaders)));
    out.push_back(Chunk(app, nullptr, chunk::kDisplayShaderData, EncodeDisplayShaderData(app.displayShaders)));
  }
  AddDefinitionChunks(app, out);
  // These land before the data check and so are part of its sum.
  out.insert(out.end(), app.extraChunks.begin(), app.extraChunks.end());
  // Has to follow the build-path chunk and everything it covers. Frames and banks come later and
  // stay outside the sum.
  if (checked && app.dataCheck != DataCheck::kMissing) out.push_back(DataCheckChunk(app));
  for (const Frame& frame : app.frames) out.push_back(FrameChunk(app, frame, headerChecksum));
  AddBanks(app, out);
  out.push_back(MakeChunk(chunk::kEnd, {}));
  return out;
}

AppFile WriteApplication(const Application& app) {
  std::vector<ChunkToWrite> chunks = BuildChunks(app);
  // The hook sees the whole list, closing chunk included, so a chunk appended with push_back lands
  // after the end marker; insert before the last element instead.
  if (app.editChunks) app.editChunks(chunks);
  AppFile file;
  // Derived from the model, not from the edited chunks: replacing the name chunk in editChunks
  // leaves the key as it was.
  file.key = app.Key();
  // Repeats the calculation in BuildChunks, so it matches what frames without a placementCheck
  // store.
  file.headerChecksum = Checksum(app.header.Encode(static_cast<uint32_t>(app.frames.size())));
  ByteWriter out;
  out.Raw(EncodeDataHeader(app));
  WriteChunks(chunks, file.key, out, file.chunks);
  file.bytes = out.Take();
  return file;
}

bool SaveBytes(const std::string& path, const Bytes& bytes) {
  // Binary mode keeps Windows from turning each 0x0A byte into two bytes.
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the expression so the file is closed even after a short write. Its
  // result counts because buffered bytes may fail to reach the disk only then. A failure can leave
  // a partial file behind.
  return std::fclose(f) == 0 && written;
}

}  // namespace velm::appwriter
