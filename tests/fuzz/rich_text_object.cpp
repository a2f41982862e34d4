// The rich-text object's stored data, from application data: the file read
// by the application reader, each frame's definitions loaded, and each
// rich-text definition's block read as the object's creation reads it
// (options, colour, size and the stored text bounded by the data); the text
// then becomes the object's document as its creation makes it: its view the
// object's size less the bars it asks for, read as rich text, else as plain
// text, else the default document; then laid out. Seeds are applications
// the application-file writer makes, with rich-text blocks of every option,
// plain and rich text, an empty text, a stored length beyond the data and
// ANSI data. The system's fonts are stood in for (rich_platform_native.cpp).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app.h"
#include "data/reader/app_reader.h"
#include "data/reader/frame_reader.h"
#include "data/reader/object_def_data.h"
#include "definitions.h"
#include "document/rich_document.h"
#include "ground/records/stored_frame.h"
#include "kinds.h"
#include "reader/rtf_reader.h"
#include "scene/kinds/rich_text_definition.h"
#include "support.h"

namespace aw = velm::appwriter;

namespace {

class Host final : public velm::ReaderHost {};

// The bar allowance of the object's view until the bars' size is known.
constexpr int32_t kBarAllowance = 12;

void MakeDocument(const velm::RichTextDefinition& def) {
  velm::RichDocument* doc = velm::CreateRichDocument();
  if (!doc) std::abort();
  doc->codePage = 1252;
  const int32_t width = def.width - ((def.options & velm::kDocVerticalBar) ? kBarAllowance : 0);
  const int32_t height = def.height - ((def.options & velm::kDocHorizontalBar) ? kBarAllowance : 0);
  velm::SetDocumentProperty(doc, std::max(width, 0), std::max(height, 0), velm::kPropViewSize);
  velm::SetDocumentProperty(doc, static_cast<int32_t>(def.options), 0, velm::kPropOptions);
  velm::SetDocumentProperty(doc, static_cast<int32_t>(def.background), 0, velm::kPropBackground);
  int read = velm::ParseRichText(doc, def.text, def.length);
  if (!read) {
    velm::ClearRichDocument(doc);
    read = velm::ParsePlainText(doc, def.text, def.length);
  }
  if (!read) {
    velm::FreeRichDocument(doc);
    doc = velm::CreateRichDocument();
    if (!doc) std::abort();
    velm::ParseRichText(doc, velm::kDefaultRichText, std::strlen(velm::kDefaultRichText));
  }
  velm::LayoutDocument(doc);
  velm::FreeRichDocument(doc);
}

void ReadRichTextDefinitions(velm::ByteSource& source, velm::StoredApp& app, Host& host) {
  for (uint32_t f = 0; f < app.FramesSeen; ++f) {
    if (!app.FrameOffsets[f]) continue;
    velm::StoredFrame frame;
    std::memset(&frame, 0, sizeof frame);
    velm::BeginFrameDefinitionMarks(&app);
    if (source.Seek(app.FrameOffsets[f]) == 0 &&
        velm::ReadFrameChunks(source, app.FrameEnds[f], &app, &frame, host) == 0) {
      velm::MarkPlacedDefinitions(&app, &frame);
      for (uint32_t d = 0; d < app.DefCount; ++d) {
        velm::ObjectDef* def = &app.Defs[d];
        if (def->Type != velm::kTypeRichText) continue;
        if (def->State & velm::kDefLoadPending) velm::LoadObjectDefData(&app, def, source, false);
        if (!def->Data) continue;
        const velm::RichTextDefinition block = velm::ReadRichTextDefinition(def->Data, def->DataSize);
        // The text lies inside the data.
        const uint8_t* text = reinterpret_cast<const uint8_t*>(block.text);
        if (block.present &&
            (text < def->Data || text > def->Data + def->DataSize ||
             block.length > static_cast<size_t>(def->Data + def->DataSize - text)))
          std::abort();
        MakeDocument(block);
      }
    }
    velm::FreeStoredFrame(&frame);
  }
}

}  // namespace

namespace velmfuzz {

std::vector<Bytes> Seeds() {
  std::vector<Bytes> seeds;
  const struct {
    uint32_t options;
    int16_t width, height;
    const char* text;
    std::optional<uint32_t> length;
  } blocks[] = {
      {0, 200, 100, "{\\rtf1\\ansi{\\fonttbl{\\f0 Courier;}}\\f0\\fs20 Rich {\\b text}\\par}", std::nullopt},
      {0x2 | 0x4, 120, 40,
       "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cf1 red\\par\\qc centred\\par\\tab tabbed\\par}", std::nullopt},
      {0x1 | 0x8 | 0x10, 8, 8, "plain text\r\nover two lines", std::nullopt},
      {0x2, 11, 11, "", std::nullopt},
      {0, -5, 0x7FFF, "{\\rtf1 cut", 0x7FFFFFFF},
      {0xFFFFFFFF, 300, 200, "{\\rtf1\\uc1\\u233?\\'e9\\par}", 3},
  };
  for (aw::TextForm form : {aw::TextForm::Wide, aw::TextForm::Ansi}) {
    aw::Application app;
    app.text = form;
    aw::Frame frame;
    for (const auto& b : blocks) {
      aw::RichTextBlock rich;
      rich.options = b.options;
      rich.width = b.width;
      rich.height = b.height;
      rich.text = b.text;
      rich.lengthField = b.length;
      aw::ObjectData data;
      data.flags = aw::ObjectData::kMovements | aw::ObjectData::kSprite;
      data.kindData = rich.Encode();
      frame.Place(app.AddDefinition(aw::kRichText, u"Rich", data.Encode(app.text)), 10, 10);
    }
    // A definition whose kind block is cut short.
    aw::ObjectData cut;
    cut.flags = aw::ObjectData::kSprite;
    cut.kindData = aw::Bytes(20, 0x41);
    frame.Place(app.AddDefinition(aw::kRichText, u"Cut", cut.Encode(app.text)), 0, 0);
    app.frames.push_back(frame);
    const aw::Bytes bytes = aw::WriteApplication(app).bytes;
    seeds.emplace_back(bytes.begin(), bytes.end());
  }
  return seeds;
}

}  // namespace velmfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFF) return 0;
  // The file in a block of its exact size.
  const uint32_t length = static_cast<uint32_t>(size);
  uint8_t* file = static_cast<uint8_t*>(std::malloc(length ? length : 1));
  if (length) std::memcpy(file, data, length);
  velm::MemorySource source(file, length);
  velm::StoredApp app;
  std::memset(&app, 0, sizeof app);
  app.File = velm::NoFile();
  Host host;
  if (velm::ReadAppDataHeader(source, &app, false, 0) == 0 && velm::ReadAppChunks(source, &app, host) == 0)
    ReadRichTextDefinitions(source, app, host);
  velm::FreeStoredApp(&app);
  std::free(file);
  return 0;
}
