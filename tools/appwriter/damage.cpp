#include "damage.h"

#include <algorithm>
#include <set>

#include "chunk_ids.h"
#include "event_damage.h"

namespace velm::appwriter {

Bytes Truncated(const Bytes& file, size_t size) {
  return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(size, file.size())));
}

Variant Changed(const std::string& name, const Application& app, const std::function<void(Application&)>& change) {
  Application copy = app;
  change(copy);
  return {name, WriteApplication(copy).bytes};
}

Variant ChunkEdited(const std::string& name, const Application& app, uint16_t id, int nth,
                    const std::function<void(ChunkToWrite&)>& edit) {
  return Changed(name, app, [&](Application& a) {
    auto previous = a.editChunks;
    a.editChunks = [previous, id, nth, edit](std::vector<ChunkToWrite>& chunks) {
      if (previous) previous(chunks);
      if (ChunkToWrite* c = FindChunk(chunks, id, nth)) edit(*c);
    };
  });
}

namespace {

std::string Hex(uint32_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) s += digits[v >> shift & 0xF];
  return s;
}

class Catalogue {
 public:
  explicit Catalogue(const Application& app) : app_(app), file_(WriteApplication(app)) {}

  std::vector<Variant> Take() { return std::move(variants_); }

  void Add(Variant v) {
    if (v.bytes != file_.bytes) variants_.push_back(std::move(v));
  }
  // Variants whose writing fails (a change the writer refuses) are left out.
  void Try(const std::function<Variant()>& make) {
    try {
      Add(make());
    } catch (const std::exception&) {
    }
  }
  void Edit(const std::string& name, uint16_t id, const std::function<void(ChunkToWrite&)>& edit, int nth = 0) {
    if (!Has(id, nth)) return;
    Try([&] { return ChunkEdited(name + " in " + Hex(id), app_, id, nth, edit); });
  }
  void Change(const std::string& name, const std::function<void(Application&)>& change) {
    Try([&] { return Changed(name, app_, change); });
  }
  bool Has(uint16_t id, int nth = 0) const { return file_.Find(id, nth) != nullptr; }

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
    for (size_t cut : cuts)
      if (cut < file_.bytes.size()) Add({"cut at " + std::to_string(cut), Truncated(file_.bytes, cut)});
  }

  void SizeFields() {
    for (const ChunkRecord& r : file_.chunks) {
      const std::string where = " of " + Hex(r.id) + " at " + std::to_string(r.headerPos);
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
        const uint32_t unpacked = GetU32(file_.bytes, r.bodyPos);
        for (uint32_t wrong : {unpacked + 1, unpacked ? unpacked - 1 : 2u, 0xFFFFFFFFu}) {
          Bytes b = file_.bytes;
          SetU32(b, r.bodyPos, wrong);
          Add({"unpacked size " + std::to_string(wrong) + where, b});
        }
      }
      if (r.flags & 2) {
        Bytes b = file_.bytes;
        b[r.bodyPos + (r.flags & 1 ? 4 : 0)] ^= 0xFF;
        Add({"enciphered byte changed" + where, b});
      }
    }
  }

  void CompressedSizes() {
    std::set<uint16_t> ids;
    for (const ChunkRecord& r : file_.chunks)
      if (r.flags & 1) ids.insert(r.id);
    for (uint16_t id : ids) {
      Edit("packed size beyond the body", id, [](ChunkToWrite& c) { c.packedField = 0x10000000; });
      Edit("packed size one beyond the body", id, [](ChunkToWrite& c) {
        c.packedField = static_cast<uint32_t>(Deflate(c.body, c.level).size() + 1);
      });
      Edit("packed size one short", id, [](ChunkToWrite& c) {
        c.packedField = static_cast<uint32_t>(Deflate(c.body, c.level).size() - 1);
      });
      Edit("stream shorter than stated", id, [](ChunkToWrite& c) {
        c.unpackedField = static_cast<uint32_t>(c.body.size() + 16);
      });
      Edit("stream longer than stated", id, [](ChunkToWrite& c) {
        c.unpackedField = static_cast<uint32_t>(c.body.empty() ? 0 : c.body.size() - 1);
      });
    }
    std::set<uint16_t> enciphered;
    for (const ChunkRecord& r : file_.chunks)
      if (r.flags & 2) enciphered.insert(r.id);
    for (uint16_t id : enciphered) {
      Edit("enciphered with another key", id, [](ChunkToWrite& c) { c.key = Bytes{'o', 't', 'h', 'e', 'r'}; });
    }
    if (!enciphered.empty()) {
      const uint16_t id = *enciphered.begin();
      Change("enciphered chunk before the header", [id](Application& a) {
        auto previous = a.editChunks;
        a.editChunks = [previous, id](std::vector<ChunkToWrite>& chunks) {
          if (previous) previous(chunks);
          auto it = std::find_if(chunks.begin(), chunks.end(), [id](const ChunkToWrite& c) { return c.id == id; });
          if (it == chunks.end()) return;
          ChunkToWrite moved = *it;
          chunks.erase(it);
          chunks.insert(chunks.begin(), moved);
        };
      });
    }
  }

  // Texts without their terminator: the last character (or byte) removed.
  void Unterminated() {
    const size_t unit = app_.text == TextForm::Wide ? 2 : 1;
    auto drop = [](size_t n) {
      return [n](ChunkToWrite& c) {
        if (c.body.size() >= n) c.body.resize(c.body.size() - n);
      };
    };
    for (uint16_t id : {chunk::kName, chunk::kEditorPath, chunk::kKeyText, chunk::kBuildPath, chunk::kCopyright,
                        chunk::kGlobalStrings, chunk::kFrameName, chunk::kFramePassword, chunk::kFrameLayers})
      Edit("text without its terminator", id, drop(unit));
    Edit("names without their terminator", chunk::kDefinitionNames, drop(2));
  }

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
      for (size_t at = 0; at + 4 <= c.body.size(); at += 4) SetU32(c.body, at, 0x7FFFFFF0);
    });
    Edit("definition offsets cut short", chunk::kDefinitionOffsets, [](ChunkToWrite& c) {
      if (!c.body.empty()) c.body.pop_back();
    });
    Edit("definition names missing", chunk::kDefinitionNames, [](ChunkToWrite& c) { c.body.assign(2, 0); });
    Edit("bank offsets beyond the data", chunk::kBankOffsets, [](ChunkToWrite& c) {
      for (size_t at = 0; at + 4 <= c.body.size(); at += 4) SetU32(c.body, at, 0x7FFFFF00);
    });
    Change("definition data unpacked size larger than its stream", [](Application& a) {
      for (ObjectDef& def : a.definitions) def.unpackedField = static_cast<uint32_t>(def.data.size() + 64);
    });
    Change("definition data packed size beyond the chunk", [](Application& a) {
      for (ObjectDef& def : a.definitions) def.packedField = 0x00FFFFFF;
    });
    Change("definition data blocks cut to their header", [](Application& a) {
      for (ObjectDef& def : a.definitions) def.data.resize(std::min<size_t>(def.data.size(), 8));
    });
    Change("image data size beyond the item", [](Application& a) {
      for (auto& image : a.images)
        if (image) image->dataSizeField = static_cast<uint32_t>(image->data.size() + 4096);
    });
    Change("images of width and height 0", [](Application& a) {
      for (auto& image : a.images)
        if (image) image->width = image->height = 0;
    });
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
          layer.firstPlacement = 0x7FFFFFF0;
          layer.placementCount = 0x20;
        }
      });
      Change("placements check word wrong" + frame, [f](Application& a) {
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
      if (app_.frames[f].events)
        for (const EventVariant& v : DamagedEventPrograms(*app_.frames[f].events))
          if (kProgramDamage.count(v.name))
            Change("event program: " + v.name + frame, [f, &v](Application& a) { a.frames[f].events = v.program; });
      Edit("frame header cut short" + frame, chunk::kFrameHeader, [](ChunkToWrite& c) { c.body.resize(8); }, nth);
      Edit("frame palette cut short" + frame, chunk::kFramePalette, [](ChunkToWrite& c) { c.body.resize(100); }, nth);
      Edit("frame without its end" + frame, chunk::kFrame, [](ChunkToWrite& c) { c.children.pop_back(); }, nth);
    }
  }

  void HeaderFields() {
    Change("magic PAMX", [](Application& a) { a.magic = std::array<char, 4>{'P', 'A', 'M', 'X'}; });
    Change("format version 0x0301", [](Application& a) { a.formatVersion = 0x0301; });
    Edit("header chunk larger than 112 bytes", chunk::kHeader, [](ChunkToWrite& c) { c.body.resize(200, 0); });
    if (!app_.frames.empty()) {
      Change("frame chunks beyond the header's count", [](Application& a) {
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
        chunks.pop_back();
      };
    });
  }

 private:
  const Application& app_;
  AppFile file_;
  std::vector<Variant> variants_;
};

}  // namespace

std::vector<Variant> DamagedVariants(const Application& app) {
  Catalogue c(app);
  c.HeaderFields();
  c.Truncations();
  c.SizeFields();
  c.CompressedSizes();
  c.Unterminated();
  c.Counts();
  return c.Take();
}

}  // namespace velm::appwriter
