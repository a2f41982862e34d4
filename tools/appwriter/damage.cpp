/*
 * Makes a list of named, deliberately damaged copies of an application file, each with one kind of
 * damage. DamagedVariants builds a Catalogue, which writes the undamaged file once and keeps it
 * for comparison. Its groups then work at three levels: they patch the finished bytes, change a
 * copy of the Application and write it again, or edit the chunks through the editChunks hook
 * before they are encoded. Results pass through Add, which drops those equal to the undamaged
 * file, and Try leaves out those that cannot be written. Every group starts from the undamaged
 * application or file, so damage does not pile up from one variant to the next.
 */
#include "damage.h"

#include <algorithm>
#include <set>

#include "chunk_ids.h"
#include "event_damage.h"

namespace velm::appwriter {

// A size beyond the file gives the whole file, since the cut is limited to its length.
Bytes Truncated(const Bytes& file, size_t size) {
  return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(size, file.size())));
}

// The change is made on a copy and the copy is written in full, so app stays as it was and can
// serve for the next variant.
Variant Changed(const std::string& name, const Application& app, const std::function<void(Application&)>& change) {
  Application copy = app;
  change(copy);
  return {name, WriteApplication(copy).bytes};
}

// The edit is stored as a hook and runs while the copy is written, when the chunk list exists but
// its bodies are not yet encoded. That way the envelope's sizes follow the edited body, unless the
// edit sets one of the optional fields.
Variant ChunkEdited(const std::string& name, const Application& app, uint16_t id, int nth,
                    const std::function<void(ChunkToWrite&)>& edit) {
  return Changed(name, app, [&](Application& a) {
    auto previous = a.editChunks;
    // Everything is captured by value because the hook is run after this lambda has returned. An
    // earlier hook of the application runs first, so the edit sees its result. When no chunk
    // matches, the list stays as it is.
    a.editChunks = [previous, id, nth, edit](std::vector<ChunkToWrite>& chunks) {
      if (previous) previous(chunks);
      if (ChunkToWrite* c = FindChunk(chunks, id, nth)) edit(*c);
    };
  });
}

namespace {

// Writes the highest digit first: with 4 digits the shift runs 12, 8, 4, 0, so 0x2223 gives
// "0x2223". Bits above the requested digits are left out.
std::string HexDigits(uint32_t v, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s = "0x";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) s += kDigits[v >> shift & 0xF];
  return s;
}
std::string Hex(uint32_t v) { return HexDigits(v, 4); }
std::string Hex32(uint32_t v) { return HexDigits(v, 8); }

// Collects the variants of one application. Each group of damage is a method that appends to
// variants_ and reads app_ and file_ without changing them.
class Catalogue {
 public:
  // This first writing is not inside Try: an application that cannot be written at all throws to
  // the caller.
  explicit Catalogue(const Application& app) : app_(app), file_(WriteApplication(app)) {}

  // Moves the list out, so it belongs after the last group.
  std::vector<Variant> Take() { return std::move(variants_); }

  // Compares with the undamaged file only. Two variants with the same bytes under different names
  // both stay in the list.
  void Add(Variant v) {
    if (v.bytes != file_.bytes) variants_.push_back(std::move(v));
  }
  // Variants whose writing fails (a change the writer refuses) are left out.
  void Try(const std::function<Variant()>& make) {
    // The edits rely on this. SetU16, GetU32 and their kin use at(), so an edit that reaches past
    // a short body throws std::out_of_range and simply yields no variant.
    try {
      Add(make());
    } catch (const std::exception&) {
    }
  }
  // nth counts the chunks with this id from 0. The check against the undamaged file saves writing
  // a copy in which the edit would find nothing.
  void Edit(const std::string& name, uint16_t id, const std::function<void(ChunkToWrite&)>& edit, int nth = 0) {
    if (!Has(id, nth)) return;
    Try([&] { return ChunkEdited(name + " in " + Hex(id), app_, id, nth, edit); });
  }
  void Change(const std::string& name, const std::function<void(Application&)>& change) {
    Try([&] { return Changed(name, app_, change); });
  }
  bool Has(uint16_t id, int nth = 0) const { return file_.Find(id, nth) != nullptr; }

  // An edit that removes the body's last n bytes.
  static std::function<void(ChunkToWrite&)> Drop(size_t n) {
    // A body shorter than n is left alone, which avoids a wrapping subtraction; the file then
    // equals the undamaged one and Add drops it.
    return [n](ChunkToWrite& c) {
      if (c.body.size() >= n) c.body.resize(c.body.size() - n);
    };
  }

  // Cuts the file before a header, inside it and inside the body. For a header at 100 and a stored
  // size of 10 the body starts at 108, and the cuts fall at 100, 101, 104, 107, 109, 113 and 117.
  // The set sorts them and merges equal ones, such as those of very small bodies.
  void Truncations() {
    std::set<size_t> cuts = {0, 3, 4, 15, file_.bytes.size() - 1};
    for (const ChunkRecord& r : file_.chunks) {
      for (size_t d : {size_t{0}, size_t{1}, size_t{4}, size_t{7}}) cuts.insert(r.headerPos + d);
      if (r.size > 0) {
        cuts.insert(r.bodyPos + 1);
        cuts.insert(r.bodyPos + r.size / 2);
        cuts.insert(r.End() - 1);
      }
    }
    // A stored size can reach past the end of the file, so positions at or beyond the end are
    // passed over here.
    for (size_t cut : cuts)
      if (cut < file_.bytes.size()) Add({"cut at " + std::to_string(cut), Truncated(file_.bytes, cut)});
  }

  // Patches the finished bytes directly. Nothing else is computed again, so the one changed word
  // disagrees with everything around it.
  void SizeFields() {
    for (const ChunkRecord& r : file_.chunks) {
      const std::string where = " of " + Hex(r.id) + " at " + std::to_string(r.headerPos);
      // One byte too many, a larger excess, the largest signed 32-bit value, and the value that
      // reads as -1 when taken as signed.
      for (uint32_t size : {r.size + 1, r.size + 4096, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Bytes b = file_.bytes;
        SetU32(b, r.headerPos + 4, size);
        Add({"size " + std::to_string(size) + where, b});
      }
      if (r.size > 1) {
        Bytes b = file_.bytes;
        SetU32(b, r.headerPos + 4, r.size - 1);
        Add({"size one short" + where, b});
      }
      // The unpacked size word of a compressed body is stored in the clear.
      if ((r.flags & 1) && r.size >= 8) {
        // The test for 8 bytes makes sure that both the unpacked and the packed size word are
        // there.
        const uint32_t unpacked = GetU32(file_.bytes, r.bodyPos);
        // An unpacked size of 0 has no smaller neighbour: 0 - 1 would wrap to 0xFFFFFFFF, which is
        // in the list already, so 2 is used.
        for (uint32_t wrong : {unpacked + 1, unpacked ? unpacked - 1 : 2u, 0xFFFFFFFFu}) {
          Bytes b = file_.bytes;
          SetU32(b, r.bodyPos, wrong);
          Add({"unpacked size " + std::to_string(wrong) + where, b});
        }
      }
      if (r.flags & 2) {
        Bytes b = file_.bytes;
        // A compressed body has its unpacked size in the clear, so the first enciphered byte lies
        // 4 bytes in and is the low byte of the packed size. RC4 XORs byte by byte, so inverting
        // the stored byte inverts the deciphered one and leaves the others intact.
        b[r.bodyPos + (r.flags & 1 ? 4 : 0)] ^= 0xFF;
        Add({"enciphered byte changed" + where, b});
      }
    }
  }

  // Gathers the ids first, so that an id that occurs in several chunks is damaged once, in its
  // first chunk. The sizes are changed through the optional fields, which EncodeBody stores before
  // it enciphers; patching the finished bytes could not set a chosen packed size under the cipher.
  void CompressedSizes() {
    std::set<uint16_t> ids;
    for (const ChunkRecord& r : file_.chunks)
      if (r.flags & 1) ids.insert(r.id);
    for (uint16_t id : ids) {
      Edit("packed size beyond the body", id, [](ChunkToWrite& c) { c.packedField = 0x10000000; });
      Edit("packed size one beyond the body", id, [](ChunkToWrite& c) {
        // Deflates the body at the chunk's own level, as EncodeBody will, to learn the true packed
        // size before going one beyond it.
        c.packedField = static_cast<uint32_t>(Deflate(c.body, c.level).size() + 1);
      });
      Edit("packed size one short", id, [](ChunkToWrite& c) {
        c.packedField = static_cast<uint32_t>(Deflate(c.body, c.level).size() - 1);
      });
      Edit("stream shorter than stated", id, [](ChunkToWrite& c) {
        c.unpackedField = static_cast<uint32_t>(c.body.size() + 16);
      });
      Edit("stream longer than stated", id, [](ChunkToWrite& c) {
        // An empty body keeps 0, because 0 - 1 would wrap to a huge size instead of one just below
        // the truth.
        c.unpackedField = static_cast<uint32_t>(c.body.empty() ? 0 : c.body.size() - 1);
      });
    }
    std::set<uint16_t> enciphered;
    for (const ChunkRecord& r : file_.chunks)
      if (r.flags & 2) enciphered.insert(r.id);
    for (uint16_t id : enciphered) {
      // Replaces the key for this chunk alone; the others keep the application's key.
      Edit("enciphered with another key", id, [](ChunkToWrite& c) { c.key = Bytes{'o', 't', 'h', 'e', 'r'}; });
    }
    // Moves a chunk to the very front, ahead of the name, key text and editor path from which the
    // key is derived. The set is ordered, so the lowest enciphered id is taken.
    if (!enciphered.empty()) {
      const uint16_t id = *enciphered.begin();
      Change("enciphered chunk before the header", [id](Application& a) {
        auto previous = a.editChunks;
        a.editChunks = [previous, id](std::vector<ChunkToWrite>& chunks) {
          if (previous) previous(chunks);
          // Searches the top level only. A chunk that lies inside a frame is not found, and the
          // file stays unchanged.
          auto it = std::find_if(chunks.begin(), chunks.end(), [id](const ChunkToWrite& c) { return c.id == id; });
          if (it == chunks.end()) return;
          // Copied out before erase, which destroys the element and invalidates the iterator.
          ChunkToWrite moved = *it;
          chunks.erase(it);
          chunks.insert(chunks.begin(), moved);
        };
      });
    }
  }

  // Texts without their terminator: the last character (or byte) removed.
  void Unterminated() {
    // A terminator takes two bytes in wide text and one in ANSI text.
    const size_t unit = app_.text == TextForm::Wide ? 2 : 1;
    for (uint16_t id : {chunk::kName, chunk::kEditorPath, chunk::kKeyText, chunk::kBuildPath, chunk::kCopyright,
                        chunk::kGlobalStrings, chunk::kFrameName, chunk::kFramePassword, chunk::kFrameLayers})
      Edit("text without its terminator", id, Drop(unit));
    Edit("names without their terminator", chunk::kDefinitionNames, Drop(2));
  }

  // Makes counts, offsets and sizes disagree with the data they describe. The chunk edits act on
  // the plain body before it is encoded, so the envelope around it stays consistent and a reader
  // gets as far as the wrong count. Each count is set once just above the truth and, for many
  // blocks, once far above it.
  void Counts() {
    Edit("global values counted beyond the block", chunk::kGlobalValues,
         [](ChunkToWrite& c) { SetU16(c.body, 0, GetU16(c.body, 0) + 1); });
    Edit("global values counted far beyond the block", chunk::kGlobalValues,
         [](ChunkToWrite& c) { SetU16(c.body, 0, 0xFFFF); });
    Edit("global strings counted beyond the block", chunk::kGlobalStrings,
         [](ChunkToWrite& c) { SetU32(c.body, 0, GetU32(c.body, 0) + 1); });
    Edit("global strings counted far beyond the block", chunk::kGlobalStrings,
         [](ChunkToWrite& c) { SetU32(c.body, 0, 0x7FFFFFFF); });
    Edit("definition headers shorter than one entry", chunk::kDefinitionHeaders,
         [](ChunkToWrite& c) { c.body.resize(15); });
    Edit("definition offsets beyond the data", chunk::kDefinitionOffsets, [](ChunkToWrite& c) {
      // 0x7FFFFFF0 is still positive as a signed value, but adding 0x10 already takes it to
      // 0x80000000. Trailing bytes that do not fill a whole word are left alone.
      for (size_t at = 0; at + 4 <= c.body.size(); at += 4) SetU32(c.body, at, 0x7FFFFFF0);
    });
    Edit("definition offsets cut short", chunk::kDefinitionOffsets, [](ChunkToWrite& c) {
      if (!c.body.empty()) c.body.pop_back();
    });
    // Two zero bytes remain, which read as a single empty wide text.
    Edit("definition names missing", chunk::kDefinitionNames, [](ChunkToWrite& c) { c.body.assign(2, 0); });
    // The ids 0x5555 to 0x5558 stand for images, fonts, sounds and musics. A bank that the file
    // does not have yields no variant.
    for (uint16_t bank = 0; bank < 4; ++bank)
      Edit("bank offsets beyond the data", chunk::kBankOffsets + bank, [](ChunkToWrite& c) {
        for (size_t at = 0; at + 4 <= c.body.size(); at += 4) SetU32(c.body, at, 0x7FFFFF00);
      });
    Change("definition data unpacked size larger than its stream", [](Application& a) {
      for (ObjectDef& def : a.definitions) def.unpackedField = static_cast<uint32_t>(def.data.size() + 64);
    });
    Change("definition data packed size beyond the chunk", [](Application& a) {
      for (ObjectDef& def : a.definitions) def.packedField = 0x00FFFFFF;
    });
    Change("definition data blocks cut to their header", [](Application& a) {
      // The minimum keeps a block that is already shorter than 8 bytes from being filled up with
      // zeros.
      for (ObjectDef& def : a.definitions) def.data.resize(std::min<size_t>(def.data.size(), 8));
    });
    // Only the stored size changes; the image's data stays as it is. Empty slots of the bank are
    // passed over, here and in the next variant.
    Change("image data size beyond the item", [](Application& a) {
      for (auto& image : a.images)
        if (image) image->dataSizeField = static_cast<uint32_t>(image->data.size() + 4096);
    });
    Change("images of width and height 0", [](Application& a) {
      for (auto& image : a.images)
        if (image) image->width = image->height = 0;
    });
    // The damage is repeated for each frame. The lambdas take f by value and index the copy's
    // frames with it, while Edit receives the same number as nth.
    for (size_t f = 0; f < app_.frames.size(); ++f) {
      const int nth = static_cast<int>(f);
      const std::string frame = " (frame " + std::to_string(f) + ")";
      Edit("layers counted beyond the block" + frame, chunk::kFrameLayers,
           [](ChunkToWrite& c) { SetU32(c.body, 0, GetU32(c.body, 0) + 1); }, nth);
      Edit("layers counted far beyond the block" + frame, chunk::kFrameLayers,
           [](ChunkToWrite& c) { SetU32(c.body, 0, 0x10000000); }, nth);
      Edit("placements counted beyond the block" + frame, chunk::kFramePlacements,
           [](ChunkToWrite& c) { SetU16(c.body, 0, GetU16(c.body, 0) + 1); }, nth);
      Edit("placements counted far beyond the block" + frame, chunk::kFramePlacements,
           [](ChunkToWrite& c) { SetU16(c.body, 0, 0xFFFF); }, nth);
      Change("layer placement ranges beyond the placements" + frame, [f](Application& a) {
        for (Layer& layer : a.frames[f].layers) {
          // First and count are chosen for their sum: 0x7FFFFFF0 + 0x20 = 0x80000010, which is
          // past the signed 32-bit range although both are positive.
          layer.firstPlacement = 0x7FFFFFF0;
          layer.placementCount = 0x20;
        }
      });
      Change("placements check word wrong" + frame, [f](Application& a) {
        // One more than the checksum of the encoded header, and so certain to differ from it.
        a.frames[f].placementCheck = Checksum(a.header.Encode(static_cast<uint32_t>(a.frames.size()))) + 1;
      });
      Change("placements of unknown definitions" + frame, [f](Application& a) {
        for (Placement& p : a.frames[f].placements) p.definition = 0xFFF0;
      });
      Change("event program reserved smaller than its blocks" + frame, [f](Application& a) {
        if (a.frames[f].events) a.frames[f].events->reservedSize = 0;
      });
      Edit("event blocks without their end" + frame, chunk::kFrameEvents,
           [](ChunkToWrite& c) { c.body.resize(c.body.size() - 4); }, nth);
      Edit("event block sizes beyond the chunk" + frame, chunk::kFrameEvents, [](ChunkToWrite& c) {
        // Tries every byte position, since the blocks need not be aligned. The size word follows
        // the four-letter tag, so 8 bytes must be left. The patched bytes FF FF FF 7F cannot form
        // a tag themselves, so the scan can run on over them.
        for (size_t at = 0; at + 8 <= c.body.size(); ++at)
          if (std::equal(c.body.begin() + at, c.body.begin() + at + 4, "ERes") ||
              std::equal(c.body.begin() + at, c.body.begin() + at + 4, "ERev"))
            SetU32(c.body, at + 4, 0x7FFFFFFF);
      }, nth);
      Edit("qualifiers counted beyond the block" + frame, chunk::kFrameEvents,
           [](ChunkToWrite& c) { SetU16(c.body, 44, 0x7FFF); }, nth);
      // A few damaged programs through the whole file; event_damage.h has them all.
      static const std::set<std::string> kProgramDamage = {
          "event size beyond the program", "event size positive", "a cut event after the last",
          "condition size 65535", "parameter size 32767", "expression without its end", "block left open",
          "300 nested parentheses", "condition counts 0", "condition counts 0xFFFF"};
      // The names have to match those from DamagedEventPrograms letter for letter; one that
      // matches nothing is passed over without an error.
      if (app_.frames[f].events)
        for (const EventVariant& v : DamagedEventPrograms(*app_.frames[f].events))
          if (kProgramDamage.count(v.name))
            Change("event program: " + v.name + frame, [f, &v](Application& a) { a.frames[f].events = v.program; });
      Edit("frame header cut short" + frame, chunk::kFrameHeader, [](ChunkToWrite& c) { c.body.resize(8); }, nth);
      Edit("frame palette cut short" + frame, chunk::kFramePalette, [](ChunkToWrite& c) { c.body.resize(100); }, nth);
      // A frame's body is its children, the last of which is the end chunk, so the list is
      // shortened and not the body.
      Edit("frame without its end" + frame, chunk::kFrame, [](ChunkToWrite& c) { c.children.pop_back(); }, nth);
    }
  }

  // The plug-in lists and the embedded files.
  void PluginsAndFiles() {
    const size_t unit = app_.text == TextForm::Wide ? 2 : 1;
    // An empty list is skipped as a whole, because several of the changes below reach for
    // entries[0].
    if (app_.extensions && !app_.extensions->entries.empty()) {
      // The list is asked for its id, since extensions have two possible chunk ids, kExtensionsOld
      // and kExtensions.
      const uint16_t id = app_.extensions->ChunkId();
      const uint16_t entries = static_cast<uint16_t>(app_.extensions->entries.size());
      Change("plug-in entries counted beyond the list",
             [entries](Application& a) { a.extensions->entryCountField = static_cast<uint16_t>(entries + 1); });
      Change("plug-in entries counted far beyond the list",
             [](Application& a) { a.extensions->entryCountField = 0xFFFF; });
      Change("plug-in entry size beyond the list",
             [](Application& a) { a.extensions->entries[0].sizeField = 0x7FFF; });
      // With a count of 0 every slot number lies beyond it, whatever the entries say.
      Change("plug-in slot beyond the plug-in count", [](Application& a) { a.extensions->pluginCount = 0; });
      Edit("plug-in names without their terminator", id, Drop(unit));
    }
    if (app_.movementPlugins && !app_.movementPlugins->entries.empty()) {
      const uint16_t entries = static_cast<uint16_t>(app_.movementPlugins->entries.size());
      Change("movement plug-ins counted beyond the list", [entries](Application& a) {
        a.movementPlugins->countField = static_cast<uint16_t>(entries + 1);
      });
      Change("movement plug-ins counted far beyond the list",
             [](Application& a) { a.movementPlugins->countField = 0xFFFF; });
      Change("movement plug-in entry size beyond the list",
             [](Application& a) { a.movementPlugins->entries[0].sizeField = 0x7FFF; });
      Change("movement plug-in name offset beyond its entry",
             [](Application& a) { a.movementPlugins->entries[0].nameOffsetField = 0xFFF0; });
      Edit("movement plug-in names without their terminator", chunk::kMovementPlugins, Drop(unit));
    }
    if (!app_.embeddedFiles.empty()) {
      const uint32_t files = static_cast<uint32_t>(app_.embeddedFiles.size());
      Change("embedded files counted beyond the chunk",
             [files](Application& a) { a.embeddedCountField = files + 1; });
      Change("embedded files counted far beyond the chunk", [](Application& a) { a.embeddedCountField = 0xFFFFFFFF; });
      Change("embedded file name longer than the chunk",
             [](Application& a) { a.embeddedFiles[0].nameLengthField = 0xFFFF; });
      // The last two values wrap when a little is added in 32 bits: 0xFFFFFFFC + 4 gives 0, so a
      // sum of position and size can look small.
      for (uint32_t size : {0x7FFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFCu})
        Change("embedded file size " + Hex32(size), [size](Application& a) { a.embeddedFiles[0].sizeField = size; });
    }
  }

  // The effect bank, the definitions' effect parameters and the frames' effect records.
  void Effects() {
    if (app_.effectBank) {
      const uint32_t count = static_cast<uint32_t>(app_.effectBank->effects.size());
      Change("effects counted beyond the bank", [count](Application& a) { a.effectBank->countField = count + 1; });
      Change("effects counted far beyond the bank", [](Application& a) { a.effectBank->countField = 0x7FFFFFFF; });
      Edit("effect offsets beyond the bank", chunk::kEffectBank, [](ChunkToWrite& c) {
        // The offsets follow the count word: with 3 effects they lie at 4, 8 and 12. The count is
        // widened to size_t before the multiplication, and the test on the body's size ends the
        // loop when the count is larger than the table.
        const uint32_t n = GetU32(c.body, 0);
        for (size_t at = 4; at + 4 <= c.body.size() && at < 4 + 4 * size_t{n}; at += 4) SetU32(c.body, at, 0x7FFFFFF0);
      });
      Edit("effect names without their terminator", chunk::kEffectBank, Drop(1));
      const auto& effects = app_.effectBank->effects;
      for (size_t i = 0; i < effects.size(); ++i) {
        // Empty slots are passed over, and the break at the end of the loop stops after the first
        // effect that is present; one is enough for these fields.
        if (!effects[i]) continue;
        auto effect = [this, i](const std::string& name, const std::function<void(Effect&)>& change) {
          // Captured by value along with its index, so the change is applied to the copy's effect
          // and not to the one tested here.
          Change("effect " + std::to_string(i) + ": " + name,
                 [i, change](Application& a) { change(*a.effectBank->effects[i]); });
        };
        effect("name offset beyond the bank", [](Effect& e) { e.nameOffsetField = 0x7FFFFFF0; });
        effect("data offset beyond the bank", [](Effect& e) { e.dataOffsetField = 0x7FFFFFF0; });
        effect("data size beyond the bank", [](Effect& e) { e.dataSizeField = 0x7FFFFFF0; });
        effect("data size 0xFFFFFFFF", [](Effect& e) { e.dataSizeField = 0xFFFFFFFF; });
        effect("parameter block beyond the bank", [](Effect& e) { e.paramsOffsetField = 0x7FFFFFF0; });
        if (!effects[i]->params.empty()) {
          effect("parameters counted far beyond the bank", [](Effect& e) { e.paramCountField = 0x7FFFFFFF; });
          effect("parameter types beyond the bank", [](Effect& e) { e.typesOffsetField = 0x7FFFFFF0; });
          effect("parameter names beyond the bank", [](Effect& e) { e.namesOffsetField = 0x7FFFFFF0; });
        }
        break;
      }
    }
    for (size_t d = 0; d < app_.definitions.size(); ++d) {
      // As with the effects, just the first definition that has effect parameters is damaged.
      if (!app_.definitions[d].effectParams) continue;
      const std::string def = "definition " + std::to_string(d) + ": ";
      Change(def + "effect parameters beyond the chunk",
             [d](Application& a) { a.definitions[d].effectSizeField = 0x7FFFFFF0; });
      Change(def + "effect parameter size 0xFFFFFFFF",
             [d](Application& a) { a.definitions[d].effectSizeField = 0xFFFFFFFF; });
      Change(def + "effect parameters counted beyond their block",
             [d](Application& a) { a.definitions[d].effectParams->countField = 0x7FFFFFFF; });
      break;
    }
    for (size_t f = 0; f < app_.frames.size(); ++f) {
      const int nth = static_cast<int>(f);
      const std::string frame = " (frame " + std::to_string(f) + ")";
      Edit("layer effect values beyond the block" + frame, chunk::kFrameLayerEffects, [](ChunkToWrite& c) {
        // Records are 20 bytes long, with the offset of the values at 16 and their count at 12.
        // For two records this loop writes at 16 and 36, and the next one at 12 and 32.
        for (size_t at = 16; at + 4 <= c.body.size(); at += 20) SetU32(c.body, at, 0x7FFFFFF0);
      }, nth);
      Edit("layer effect values counted far beyond the block" + frame, chunk::kFrameLayerEffects,
           [](ChunkToWrite& c) {
             for (size_t at = 12; at + 4 <= c.body.size(); at += 20) SetU32(c.body, at, 0x7FFFFFFF);
           }, nth);
      Edit("layer effects fewer than the layers" + frame, chunk::kFrameLayerEffects, [](ChunkToWrite& c) {
        // Takes away the length of one record. A body below 20 bytes becomes empty, as the
        // subtraction would wrap.
        c.body.resize(c.body.size() >= 20 ? c.body.size() - 20 : 0);
      }, nth);
      Edit("layer effects cut inside a record" + frame, chunk::kFrameLayerEffects, Drop(6), nth);
      Edit("frame effect values counted far beyond the record" + frame, chunk::kFrameEffect,
           [](ChunkToWrite& c) {
             if (c.body.size() >= 16) SetU32(c.body, 12, 0x7FFFFFFF);
           }, nth);
      Edit("frame effect cut inside its values" + frame, chunk::kFrameEffect, Drop(2), nth);
    }
  }

  // Items of the font, sound and music banks.
  void BankItems() {
    Edit("font records cut short", chunk::kBankData + 1, Drop(10));
    if (!app_.fonts.empty())
      Change("font items' packed size beyond the bank", [](Application& a) {
      // Packed sizes exist only in the compressed form of the items, so the flag is switched on
      // even when the application does not use it.
      a.header.flags1 |= AppHeader::kCompressedBanks;
      auto previous = a.editChunks;
      a.editChunks = [previous](std::vector<ChunkToWrite>& chunks) {
        if (previous) previous(chunks);
        // The first item lies behind the bank's count word: {u32, u32 packed size, stream}.
        if (ChunkToWrite* c = FindChunk(chunks, chunk::kBankData + 1, 0))
          if (c->body.size() >= 12) SetU32(c->body, 8, 0x7FFFFFF0);
      };
    });
    const size_t unit = app_.text == TextForm::Wide ? 2 : 1;
    using Bank = std::vector<std::optional<SoundItem>> Application::*;
    // Pointers to members let the helper below run the same change over both banks, as the two
    // share SoundItem.
    const std::pair<const char*, Bank> banks[] = {{"sound", &Application::sounds}, {"music", &Application::musics}};
    // Applies a change to every item of a bank and passes it the bytes that the name takes in the
    // file, terminator included: 6 for a wide "ab", 0 for an empty name, which is stored without
    // one.
    auto sound = [&](const std::string& name, const std::function<void(SoundItem&, size_t nameBytes)>& change) {
      for (const auto& [label, bank] : banks) {
        if ((app_.*bank).empty()) continue;
        // A structured binding cannot be captured by name in C++17, hence the copy made with bank
        // = bank.
        Change(std::string(label) + " items: " + name, [bank = bank, change, unit](Application& a) {
          for (auto& item : a.*bank)
            if (item) change(*item, item->name.empty() ? 0 : (item->name.size() + 1) * unit);
        });
      }
    };
    sound("name longer than the item", [](SoundItem& s, size_t) { s.nameLengthField = 0x7FFFFFFF; });
    sound("data size below the name's bytes", [](SoundItem& s, size_t name) {
      // A name of 6 bytes gives a data size of 5. Without a name there is nothing below 0, and
      // 0xFFFFFFFF is stored instead.
      s.dataSizeField = name ? static_cast<uint32_t>(name - 1) : 0xFFFFFFFF;
    });
    sound("data size beyond the bank", [](SoundItem& s, size_t) { s.dataSizeField = 0x7FFFFFF0; });
    sound("data size 0xFFFFFFFF", [](SoundItem& s, size_t) { s.dataSizeField = 0xFFFFFFFF; });
    sound("deflated, packed size beyond the bank", [](SoundItem& s, size_t) {
      s.flags |= SoundItem::kDeflated;
      s.packedSizeField = 0x7FFFFFF0;
    });
    sound("deflated, stream shorter than the data size", [](SoundItem& s, size_t name) {
      s.flags |= SoundItem::kDeflated;
      // The true size is name plus data; the stream inflates to just that, 64 bytes less than
      // stated.
      s.dataSizeField = static_cast<uint32_t>(name + s.data.size() + 64);
    });
    if (!app_.musics.empty()) {
      // The unpacked size is stored only in a compressed bank, so the flag is set here as well.
      Change("music items' unpacked size beyond their stream", [](Application& a) {
        a.header.flags1 |= AppHeader::kCompressedBanks;
        for (auto& item : a.musics)
          if (item) item->unpackedSizeField = 0x00FFFFFF;
      });
    }
  }

  // Frame fades: the offsets inside their records.
  void Fades() {
    for (size_t f = 0; f < app_.frames.size(); ++f) {
      const std::string frame = " (frame " + std::to_string(f) + ")";
      for (bool in : {true, false}) {
        // A frame without this fade has no record to damage.
        if (!(in ? app_.frames[f].fadeIn : app_.frames[f].fadeOut)) continue;
        const std::string fade = in ? "fade-in" : "fade-out";
        auto change = [&](const std::string& name, const std::function<void(TransitionRecord&)>& edit) {
          Change(fade + " " + name + frame,
                 [f, in, edit](Application& a) { edit(*(in ? a.frames[f].fadeIn : a.frames[f].fadeOut)); });
        };
        change("module name beyond the record", [](TransitionRecord& t) { t.nameOffsetField = 0x7FFFFFF0; });
        change("parameters beyond the record", [](TransitionRecord& t) { t.paramsOffsetField = 0x7FFFFFF0; });
        change("parameter size 0xFFFFFFFF", [](TransitionRecord& t) { t.paramsSizeField = 0xFFFFFFFF; });
      }
      // A module name runs to the end of its record when the parameter block is empty.
      const size_t unit = app_.text == TextForm::Wide ? 2 : 1;
      for (uint16_t id : {chunk::kFrameFadeIn, chunk::kFrameFadeOut})
        Edit("module name without its terminator" + frame, id, [unit](ChunkToWrite& c) {
          // The word at 28 is the size of the parameter block. If it is not 0, cutting the end
          // would shorten the parameters and leave the name's terminator in place.
          if (c.body.size() >= 32 && GetU32(c.body, 28) == 0) c.body.resize(c.body.size() - unit);
        }, static_cast<int>(f));
    }
  }

  // The blocks inside definition data: offsets beyond the data, counts beyond
  // their blocks, texts without terminators and sizes that wrap. The blocks of
  // a kind are damaged in the first definition of that type, the movements in
  // the first movement of each movement type.
  void DefinitionData() {
    // Both sets last over all definitions, so a kind met before is not damaged again.
    std::set<uint16_t> types;
    std::set<uint16_t> movementTypes;
    for (size_t i = 0; i < app_.definitions.size(); ++i) {
      const ObjectDef& def = app_.definitions[i];
      const Bytes& d = def.data;
      const std::string prefix = "definition " + std::to_string(i) + ": ";
      // The damage goes straight into the definition's data block, whose inner offsets and counts
      // are not computed again.
      auto patch = [&](const std::string& name, const std::function<void(Bytes&)>& edit) {
        Change(prefix + name, [i, edit](Application& a) { edit(a.definitions[i].data); });
      };
      // Whether n bytes from `at` lie inside the data (without wrapping on 32-bit hosts).
      auto fits = [&d](size_t at, size_t n) { return at <= d.size() && d.size() - at >= n; };
      // Reading outside the data gives 0, the value that also means "no such block", so the
      // callers need one test for both cases.
      auto word = [&](size_t at) -> uint32_t { return fits(at, 2) ? GetU16(d, at) : 0; };
      auto dword = [&](size_t at) -> uint32_t { return fits(at, 4) ? GetU32(d, at) : 0; };
      auto set16 = [](size_t at, uint32_t v) { return [at, v](Bytes& b) { SetU16(b, at, v); }; };
      auto set32 = [](size_t at, uint32_t v) { return [at, v](Bytes& b) { SetU32(b, at, v); }; };
      // Fills [from, to) with 'a' (0x6161 in wide text), so that texts run on.
      auto fill = [](size_t from, size_t to) {
        return [from, to](Bytes& b) {
          if (from < b.size()) std::fill(b.begin() + from, b.begin() + std::min(to, b.size()), 0x61);
        };
      };
      if (d.size() < 8) continue;
      // insert tells whether the type is new. It has to run once per definition, as a second call
      // would report the type as known.
      const bool firstOfType = types.insert(def.type).second;

      // Types below kAnimatedObject have a simple layout without the table of block offsets, so
      // they are finished here.
      if (def.type < kAnimatedObject) {
        if (!firstOfType) continue;
        patch("size beyond the data", set32(0, static_cast<uint32_t>(d.size() + 4096)));
        if (d.size() >= 18) patch("image or motif handle beyond the bank", set16(16, 0xFFFE));
        if (def.type == kShapeBackdrop && d.size() >= 28) patch("motif handle beyond the bank", set16(26, 0xFFFE));
        continue;
      }
      // The table read below ends within these bytes: u16 offsets at 4 to 40 and u32 offsets at 54
      // and 58, the last one ending at 62.
      constexpr size_t kHeader = 64;
      if (d.size() < kHeader) continue;
      // The end of the block that starts at `at`: the next block or the data's end.
      auto blockEnd = [&](size_t at) {
        size_t end = d.size();
        for (size_t w : {4, 6, 12, 14, 36, 38, 40})
          if (word(w) > at) end = std::min<size_t>(end, word(w));
        for (size_t w : {54, 58})
          if (dword(w) > at) end = std::min<size_t>(end, dword(w));
        return end;
      };

      // The movement block holds a u32 count and then entries of 16 bytes, so entry 1 lies at m +
      // 20. An entry has its name offset at 0, its data offset at 8 and its data size at 12, both
      // offsets counted from m.
      if (const size_t m = word(6); m && fits(m, 4)) {
        const uint32_t count = dword(m);
        // The count comes from the data and may be too large; fits ends the loop at the last entry
        // that is really there.
        for (uint32_t j = 0; j < count && fits(m + 4 + 16 * size_t{j}, 16); ++j) {
          const size_t entry = m + 4 + 16 * size_t{j};
          const size_t offset = dword(entry + 8);
          // Compared as a difference, so that a huge offset cannot wrap the sum m + offset on a
          // 32-bit host.
          if (offset > d.size() - m) continue;
          const size_t data = m + offset;
          const uint32_t type = word(data + 2);
          // fits is tested before insert, so a movement that is too short does not use up its
          // type, and a later one of the same type can still be damaged.
          if (!fits(data, 12) || !movementTypes.insert(static_cast<uint16_t>(type)).second) continue;
          const std::string mv = "movement of type " + std::to_string(type) + ": ";
          patch(mv + "name offset beyond the data", set32(entry, 0x7FFFFFF0));
          patch(mv + "data offset beyond the data", set32(entry + 8, 0x7FFFFFF0));
          for (uint32_t size : {0xFFFFFFFFu, 0x7FFFFFFFu, 25u, 0u})
            patch(mv + "data size " + Hex32(size), set32(entry + 12, size));
          if (type == Movement::kPath && fits(data, 24)) {
            // The node count is at 12 and the first node at 22, with its size in the node's second
            // byte. A size of 0 would keep a reader that steps by it on the same node.
            patch(mv + "nodes counted far beyond the data", set16(data + 12, 0xFFFF));
            patch(mv + "first node of size 0", [at = data + 23](Bytes& b) { b[at] = 0; });
            patch(mv + "first node larger than the data", [at = data + 23](Bytes& b) { b[at] = 0xFF; });
            // The name starts 16 bytes into the first node. Filling up to the end of the block
            // also overwrites the nodes after it, so no zero is left to end the name.
            patch(mv + "node names without terminator", fill(data + 22 + 16, blockEnd(m)));
          }
        }
      }
      // This comes after the movements on purpose: a second object of a known type can still bring
      // a movement type not seen before.
      if (!firstOfType) continue;

      patch("size beyond the data", set32(0, static_cast<uint32_t>(d.size() + 4096)));
      for (size_t at : {4, 6, 12, 14, 36, 38, 40}) {
        if (!word(at)) continue;
        patch("offset at " + std::to_string(at) + " beyond the data", set16(at, 0xFFF0));
        // The offset field has 16 bits, so data longer than 65536 bytes has no last byte that it
        // could name. A block placed there has one byte, less than a single count word.
        if (d.size() - 1 <= 0xFFFF)
          patch("offset at " + std::to_string(at) + " on the data's last byte",
                set16(at, static_cast<uint32_t>(d.size() - 1)));
      }
      for (size_t at : {54, 58}) {
        // A transition record starts with 32 bytes; its name offset is at 20, its parameter offset
        // at 24 and its parameter size at 28.
        const size_t r = dword(at);
        if (!r) continue;
        const std::string fade = "transition at " + std::to_string(at) + ": ";
        patch(fade + "offset beyond the data", set32(at, 0x7FFFFFF0));
        if (!fits(r, 32)) continue;
        patch(fade + "module name beyond the data", set32(r + 20, 0x7FFFFFF0));
        patch(fade + "parameters beyond the data", set32(r + 24, 0x7FFFFFF0));
        patch(fade + "parameter size 0xFFFFFFFF", set32(r + 28, 0xFFFFFFFF));
      }
      if (const size_t m = word(6); m && fits(m, 4))
        patch("movements counted far beyond the data", set32(m, 0x7FFFFFFF));
      if (const size_t a = word(4); a && fits(a, 6)) {
        patch("animations counted far beyond the data", set16(a + 2, 0x7FFF));
        patch("animation offset beyond the data", set16(a + 4, 0x7FFF));
        // Offsets inside the animation block are signed 16-bit values. The first animation's is at
        // 4, counted from a, and record is used only when it is positive.
        const int16_t first = static_cast<int16_t>(word(a + 4));
        const size_t record = a + first;
        if (first > 0 && fits(record, 64)) {
          patch("direction offset beyond the data", set16(record, 0x7FFF));
          // The animation's 64 bytes are 32 direction offsets of two bytes, counted from the
          // record. The first direction present is damaged, in the frame count at 6, and then the
          // loop stops.
          for (size_t dir = 0; dir < 32; ++dir) {
            const int16_t offset = static_cast<int16_t>(word(record + 2 * dir));
            if (offset <= 0 || !fits(record + offset, 8)) continue;
            patch("frames counted far beyond the data", set16(record + offset + 6, 0x7FFF));
            break;
          }
        }
      }
      if (const size_t v = word(38); v && fits(v, 2)) patch("values counted far beyond the data", set16(v, 0xFFFF));
      if (const size_t t = word(40); t && fits(t, 2)) {
        patch("strings counted far beyond the data", set16(t, 0xFFFF));
        // The texts start after the u16 count. The fill stops where the next block starts, so that
        // block keeps its contents.
        patch("strings without terminators", fill(t + 2, blockEnd(t)));
      }
      if (const size_t e = word(12); e && def.type >= kFirstExtension && fits(e, 12)) {
        // 0xFFFFFFFC is the size that wraps to 0 when 4 is added, and the last value is moderately
        // too large for the data.
        for (uint32_t size : {0xFFFFFFFFu, 0xFFFFFFFCu, static_cast<uint32_t>(d.size() + 4096)})
          patch("edit data size " + Hex32(size), set32(e, size));
      }
      // The block at this offset has a layout that depends on the type, so the same distance from
      // k means something else in each case below.
      const size_t k = word(36);
      if (!k) continue;
      switch (def.type) {
        case kText:
        case kQuestion:
          if (!fits(k, 20)) break;
          patch("paragraphs counted far beyond the data", set32(k + 12, 0x7FFFFFFF));
          patch("paragraph offset beyond the data", set32(k + 16, 0x7FFFFFF0));
          // The first paragraph's offset is counted from k, and its text starts 8 bytes in. Both
          // words are tested first, so that the fill starts at a paragraph that exists.
          if (dword(k + 12) > 0 && dword(k + 16) < d.size())
            patch("paragraphs without terminators", fill(k + dword(k + 16) + 8, blockEnd(k)));
          break;
        case kScore:
        case kLives:
        case kCounter:
          if (fits(k, 22)) patch("display images counted far beyond the data", set16(k + 20, 0xFFFF));
          break;
        case kRichText:
          if (!fits(k, 32)) break;
          patch("text length beyond the data", set32(k + 28, 0x7FFFFFFF));
          patch("text length 0xFFFFFFFF", set32(k + 28, 0xFFFFFFFF));
          break;
        case kSubApplication: {
          if (!fits(k, 28)) break;
          // The name field has a fixed number of characters, so its length in bytes depends on the
          // text form. The whole field is filled, which leaves no zero inside it.
          const size_t field = SubApplicationRecord::kNameField * (app_.text == TextForm::Wide ? 2 : 1);
          patch("trailing data beyond the data", set32(k + 20, 0x7FFFFFF0));
          patch("file name without terminator", fill(k + 28, k + 28 + field));
          break;
        }
        default: break;
      }
    }
  }

  void HeaderFields() {
    Change("magic PAMX", [](Application& a) { a.magic = std::array<char, 4>{'P', 'A', 'M', 'X'}; });
    Change("format version 0x0301", [](Application& a) { a.formatVersion = 0x0301; });
    Edit("header chunk larger than 112 bytes", chunk::kHeader, [](ChunkToWrite& c) { c.body.resize(200, 0); });
    if (!app_.frames.empty()) {
      Change("frame chunks beyond the header's count", [](Application& a) {
        // The stated count changes while the frames themselves are still written. With a single
        // frame this is 0, and the next variant has the same bytes.
        a.header.frameCount = static_cast<uint32_t>(a.frames.size() - 1);
      });
      Change("frame chunks and no frame counted", [](Application& a) { a.header.frameCount = 0; });
      Change("frame handles beyond the frames", [](Application& a) {
        a.frameHandles = std::vector<uint16_t>{0xFFFF, 0x7FFF, 1000};
      });
    }
    Change("data check wrong", [](Application& a) { a.dataCheck = DataCheck::kWrong; });
    Change("data check missing", [](Application& a) { a.dataCheck = DataCheck::kMissing; });
    Change("no end chunk", [](Application& a) {
      auto previous = a.editChunks;
      a.editChunks = [previous](std::vector<ChunkToWrite>& chunks) {
        if (previous) previous(chunks);
        // Takes off whatever stands last after an earlier hook has run.
        chunks.pop_back();
      };
    });
  }

 private:
  // A reference, so the application has to outlive the Catalogue.
  const Application& app_;
  AppFile file_;
  std::vector<Variant> variants_;
};

}  // namespace

// The order of the calls is the order of the variants in the result. The groups do not depend on
// each other, but Take has to come last, because it empties the Catalogue.
std::vector<Variant> DamagedVariants(const Application& app) {
  Catalogue c(app);
  c.HeaderFields();
  c.Truncations();
  c.SizeFields();
  c.CompressedSizes();
  c.Unterminated();
  c.Counts();
  c.PluginsAndFiles();
  c.Effects();
  c.BankItems();
  c.Fades();
  c.DefinitionData();
  return c.Take();
}

}  // namespace velm::appwriter
