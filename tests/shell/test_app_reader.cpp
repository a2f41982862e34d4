// The readers of the application data on files that the application-file
// writer makes: the body forms of the chunk envelope with their enciphering,
// the key material, the checks, the bank offsets, the frame index and every
// stored block bounded by its size; damaged files refused without overrun.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app.h"
#include "chunk_ids.h"
#include "core/seams.h"
#include "damage.h"
#include "data/reader/app_reader.h"
#include "data/reader/chunk_reader.h"
#include "data/reader/frame_reader.h"
#include "data/reader/key_material.h"
#include "data/reader/object_def_data.h"
#include "definitions.h"
#include "ground/records/player_memory.h"
#include "shell/guarded_reading.h"

namespace {

namespace aw = velm::appwriter;

class Host final : public velm::ReaderHost {};

// An application read from bytes; the stored record freed at the end.
struct ReadApp {
  explicit ReadApp(const aw::Bytes& file) : bytes(file), source(bytes.data(), static_cast<uint32_t>(bytes.size())) {
    std::memset(&app, 0, sizeof app);
    app.File = velm::NoFile();
    code = velm::ReadAppDataHeader(source, &app, false, 0);
    if (!code) code = velm::ReadAppChunks(source, &app, host);
  }
  ~ReadApp() { velm::FreeStoredApp(&app); }
  ReadApp(const ReadApp&) = delete;
  ReadApp& operator=(const ReadApp&) = delete;

  // Frame `index` read into `frame`; the code.
  int Frame(uint32_t index, velm::StoredFrame* frame) {
    std::memset(frame, 0, sizeof *frame);
    if (index >= app.FramesSeen || !app.FrameOffsets[index]) return velm::kErrFile;
    velm::BeginFrameDefinitionMarks(&app);
    int rc = source.Seek(app.FrameOffsets[index]);
    if (!rc) rc = velm::ReadFrameChunks(source, app.FrameEnds[index], &app, frame, host);
    if (!rc) velm::MarkPlacedDefinitions(&app, frame);
    return rc;
  }

  aw::Bytes bytes;
  velm::MemorySource source;
  velm::StoredApp app;
  Host host;
  int code = 0;
};

// A plain application with one frame and one placed image backdrop.
aw::Application OneFrame() {
  aw::Application app;
  aw::Frame frame;
  aw::ImageBackdrop backdrop;
  backdrop.width = backdrop.height = 16;
  backdrop.image = app.AddImage(aw::ImageItem::FromPicture(aw::Picture(16, 16, 0x123456)));
  frame.Place(app.AddDefinition(aw::kImageBackdrop, u"Back", backdrop.Encode()), 10, 20);
  app.frames.push_back(frame);
  return app;
}

// The strings of a stored global-strings block.
std::vector<std::u16string> Strings(const uint8_t* block, uint32_t size) {
  std::vector<std::u16string> out;
  if (!block || size < 4) return out;
  const uint32_t count = velm::ReadU32(block);
  uint32_t at = 4;
  for (uint32_t i = 0; i < count; ++i) {
    std::u16string s;
    for (uint16_t c; (c = velm::ReadU16(block + at)) != 0; at += 2) s += static_cast<char16_t>(c);
    at += 2;
    out.push_back(s);
  }
  return out;
}

TEST(AppReader, ChecksumOfTheFormat) {
  const uint8_t data[] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
  EXPECT_EQ(11u, velm::Checksum(0, data, sizeof data));
  // In blocks of whole words the stream gives the same value.
  velm::ChecksumStream stream;
  stream.Add(data, 4);
  stream.Add(data + 4, 5);
  EXPECT_EQ(11u, stream.Value());
}

// Every body form on a chunk of even id (global values) and of odd id (global
// strings, whose enciphered first byte carries the id rule), in wide and ANSI
// data: what the writer stored comes back.
TEST(AppReader, BodyFormsRoundTrip) {
  const aw::BodyForm forms[] = {aw::BodyForm::Plain, aw::BodyForm::Compressed, aw::BodyForm::Enciphered,
                                aw::BodyForm::CompressedEnciphered};
  for (aw::TextForm text : {aw::TextForm::Wide, aw::TextForm::Ansi}) {
    for (aw::BodyForm form : forms) {
      SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(form) << (text == aw::TextForm::Ansi ? " ANSI" : ""));
      aw::Application app = OneFrame();
      app.text = text;
      app.keyText = u"Key text";
      app.globalValues = {{false, -7, 0}, {true, 0, 2.5f}, {false, 123456, 0}};
      app.globalStrings = {u"first", u"", u"third one"};
      app.forms[aw::chunk::kGlobalValues] = form;
      app.forms[aw::chunk::kGlobalStrings] = form;
      ReadApp read(aw::WriteApplication(app).bytes);
      ASSERT_EQ(0, read.code);
      ASSERT_TRUE(read.app.GlobalValuesData);
      EXPECT_EQ(3, velm::ReadU16(read.app.GlobalValuesData));
      EXPECT_EQ(static_cast<uint32_t>(-7), velm::ReadU32(read.app.GlobalValuesData + 2));
      EXPECT_EQ(123456u, velm::ReadU32(read.app.GlobalValuesData + 10));
      EXPECT_EQ((std::vector<std::u16string>{u"first", u"", u"third one"}),
                Strings(read.app.GlobalStringsData, read.app.GlobalStringsSize));
      EXPECT_EQ(1u, read.app.FramesSeen);
    }
  }
}

// An enciphered body without key material, or with material whose check byte
// does not match, gives -1 and leaves the caller's block as it was.
TEST(AppReader, EncipheredBodiesNeedSoundKeyMaterial) {
  uint8_t file[8 + 6] = {0x32, 0x22, 0x02, 0x00, 6, 0, 0, 0, 1, 2, 3, 4, 5, 6};
  velm::KeyTextBuilder key;
  key.AddAnsi("name");
  uint8_t material[velm::kKeyMaterialSize];
  key.Build(material);
  uint8_t badCheck[velm::kKeyMaterialSize];
  std::memcpy(badCheck, material, sizeof badCheck);
  badCheck[key.Length() + 1] ^= 0x40;
  uint8_t empty[velm::kKeyMaterialSize];
  velm::KeyTextBuilder().Build(empty);
  const uint8_t zeros[velm::kKeyMaterialSize] = {};
  const struct {
    const char* what;
    const uint8_t* key;
  } cases[] = {{"before the header chunk", nullptr},
               {"material not built yet", zeros},
               {"a bad check byte", badCheck},
               {"empty key texts", empty}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    velm::MemorySource source(file, sizeof file);
    velm::ChunkHeader header;
    ASSERT_EQ(0, velm::ReadChunkHeader(source, &header));
    uint8_t buffer[16];
    std::memset(buffer, 0xAA, sizeof buffer);
    EXPECT_EQ(-1, velm::ReadChunkToBuffer(source, header, buffer, sizeof buffer, nullptr, c.key));
    for (uint8_t b : buffer) ASSERT_EQ(0xAA, b);
    uint8_t data[4] = {9, 8, 7, 6};
    EXPECT_EQ(0, velm::DecipherBlock(data, 4, c.key));
    EXPECT_EQ(9, data[0]);
  }
  // With the material the text gives, the cipher is RC4 keyed by the text.
  uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(1, velm::DecipherBlock(data, 6, material));
  velm::CipherWithKeyText(data, 6, reinterpret_cast<const uint8_t*>("name"), 4);
  EXPECT_EQ(0, std::memcmp(data, "\1\2\3\4\5\6", 6));
}

// The key text: low bytes of wide characters when not 0, high bytes above 255,
// the whole cut to 128 bytes; the writer derives the same.
TEST(AppReader, KeyTextFromTheThreeTexts) {
  velm::KeyTextBuilder key;
  const wchar_t name[] = {L'A', 0x0100, 0x1234, 0};
  key.AddWide(name);
  key.AddWide(nullptr);
  const std::wstring longPath(300, L'p');
  key.AddWide(longPath.c_str());
  EXPECT_EQ(velm::kKeyTextLimit, key.Length());
  uint8_t material[velm::kKeyMaterialSize];
  key.Build(material);
  uint8_t text[velm::kKeyTextLimit];
  ASSERT_EQ(128, velm::RecoverKeyText(material, text));
  EXPECT_EQ((std::vector<uint8_t>{'A', 1, 0x34, 0x12, 'p'}), std::vector<uint8_t>(text, text + 5));
  const aw::Bytes expected =
      aw::KeyText(u"A\u0100\u1234", u"", std::u16string(300, u'p'), aw::TextForm::Wide);
  EXPECT_EQ(expected, aw::Bytes(text, text + 128));
}

// Offsets of a bank: with build 284 and compressed banks 256 lower, then from
// the bank data's position; 0 stays 0.
TEST(AppReader, BankOffsets) {
  for (uint32_t build : {283u, 284u}) {
    SCOPED_TRACE(build);
    aw::Application app = OneFrame();
    app.build = build;
    app.header.flags1 |= aw::AppHeader::kCompressedBanks;
    const aw::Variant variant = aw::ChunkEdited("offsets", app, aw::chunk::kBankOffsets, 0, [](aw::ChunkToWrite& c) {
      c.body = aw::Bytes(8, 0);
      aw::SetU32(c.body, 0, 0x1000);
    });
    ReadApp read(variant.bytes);
    ASSERT_EQ(0, read.code);
    const velm::BankIndex& bank = read.app.Banks[velm::kBankImages];
    ASSERT_EQ(2, bank.ItemCount);
    EXPECT_EQ((build == 284 ? 0x0F00u : 0x1000u) + bank.DataPosition, bank.Offsets[0]);
    EXPECT_EQ(0u, bank.Offsets[1]);
    EXPECT_EQ(256, bank.ReverseMapSize);
    EXPECT_EQ(0xFFFF, bank.ReverseMap[255]);
  }
}

// The data check between the build path and the check value.
TEST(AppReader, DataCheck) {
  const struct {
    aw::DataCheck check;
    bool failed;
  } cases[] = {{aw::DataCheck::kNone, false},
               {aw::DataCheck::kValid, false},
               {aw::DataCheck::kWrong, true},
               {aw::DataCheck::kMissing, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.check));
    aw::Application app = OneFrame();
    app.buildPath = u"C:\\Work\\application.exe";
    app.dataCheck = c.check;
    ReadApp read(aw::WriteApplication(app).bytes);
    ASSERT_EQ(0, read.code);
    EXPECT_EQ(c.failed, read.app.DataCheckFailed != 0);
  }
}

// The range opens on the build path only while no editor path was read, also
// when the editor path came before the header (no key material was built
// from it): a wrong value after such a build path is not checked.
TEST(AppReader, DataCheckRangeOpensOnlyBeforeTheEditorPath) {
  for (bool editorPathFirst : {false, true}) {
    SCOPED_TRACE(editorPathFirst);
    aw::Application app = OneFrame();
    app.buildPath = u"C:\\Work\\application.exe";
    app.dataCheck = aw::DataCheck::kWrong;
    app.editChunks = [editorPathFirst](std::vector<aw::ChunkToWrite>& chunks) {
      auto take = [&](uint16_t id) {
        auto at = std::find_if(chunks.begin(), chunks.end(), [&](const aw::ChunkToWrite& c) { return c.id == id; });
        aw::ChunkToWrite taken = *at;
        chunks.erase(at);
        return taken;
      };
      aw::ChunkToWrite header = take(aw::chunk::kHeader), build = take(aw::chunk::kBuildPath),
                       editor = take(aw::chunk::kEditorPath);
      // Editor path, header, build path; or header, build path, editor path.
      std::vector<aw::ChunkToWrite> first =
          editorPathFirst ? std::vector<aw::ChunkToWrite>{editor, header, build}
                          : std::vector<aw::ChunkToWrite>{header, build, editor};
      chunks.insert(chunks.begin(), first.begin(), first.end());
    };
    ReadApp read(aw::WriteApplication(app).bytes);
    ASSERT_EQ(0, read.code);
    EXPECT_EQ(!editorPathFirst, read.app.DataCheckFailed != 0);
  }
}

// Frames: indexed while the data is read, then read in full; a placement
// check word or build outside 280..400 leaves the frame without placements.
TEST(AppReader, FramesAndPlacements) {
  aw::Application app = OneFrame();
  app.frames[0].name = u"Level";
  app.frames[0].password = u"pw";
  app.frames[0].header.flags = 0x0040;
  app.frames.push_back(aw::Frame{});
  {
    ReadApp read(aw::WriteApplication(app).bytes);
    ASSERT_EQ(0, read.code);
    ASSERT_EQ(2u, read.app.FramesSeen);
    ASSERT_TRUE(read.app.FramePasswords);
    EXPECT_EQ(std::u16string(u"pw"), reinterpret_cast<const char16_t*>(read.app.FramePasswords[0]));
    velm::StoredFrame frame;
    ASSERT_EQ(0, read.Frame(0, &frame));
    EXPECT_EQ(std::u16string(u"Level"), reinterpret_cast<const char16_t*>(frame.Name));
    ASSERT_EQ(1, frame.PlacementCount);
    EXPECT_EQ(10, frame.Placements[0].X);
    EXPECT_EQ(20, frame.Placements[0].Y);
    EXPECT_EQ(velm::kTypeImageBackdrop, frame.Placements[0].ObjectType);
    EXPECT_TRUE(read.app.Defs[0].State & velm::kDefLoadPending);
    ASSERT_EQ(1, frame.LayerCount);
    EXPECT_EQ(1, frame.Layers[0].PlacementCount);
    // Without a virtual rectangle the frame's rectangle is its size.
    EXPECT_EQ(640, frame.VirtualRect[2]);
    EXPECT_EQ(0xFFFF, frame.RandomSeed);
    velm::FreeStoredFrame(&frame);
  }
  for (int damage = 0; damage < 3; ++damage) {
    SCOPED_TRACE(damage);
    aw::Application other = OneFrame();
    if (damage == 0) other.build = 279;
    if (damage == 1) other.build = 401;
    if (damage == 2) other.frames[0].placementCheck = 12345;
    ReadApp read(aw::WriteApplication(other).bytes);
    ASSERT_EQ(0, read.code);
    velm::StoredFrame frame;
    ASSERT_EQ(0, read.Frame(0, &frame));
    EXPECT_EQ(0, frame.PlacementCount);
    EXPECT_EQ(0, frame.Layers[0].PlacementCount);
    velm::FreeStoredFrame(&frame);
  }
}

// Stored definition data is inflated and its header rearranged; its bank
// items are found through bounded offsets.
// A header read again after a frame's password (a damaged file) replaces the
// passwords with their texts: nothing read stays allocated once the stored
// record is freed.
TEST(AppReader, AHeaderReadAgainFreesTheFramePasswords) {
  aw::Application app = OneFrame();
  app.frames[0].password = u"pw";
  app.frames[0].header.flags = 0x0040;
  app.frames.push_back(aw::Frame{});
  app.editChunks = [](std::vector<aw::ChunkToWrite>& chunks) {
    auto header = std::find_if(chunks.begin(), chunks.end(), [](const aw::ChunkToWrite& c) { return c.id == aw::chunk::kHeader; });
    auto frame = std::find_if(chunks.begin(), chunks.end(), [](const aw::ChunkToWrite& c) { return c.id == aw::chunk::kFrame; });
    ASSERT_TRUE(header != chunks.end() && frame != chunks.end());
    const aw::ChunkToWrite again = *header;
    chunks.insert(frame + 1, again);
  };
  const aw::Bytes file = aw::WriteApplication(app).bytes;
  const size_t live = velm::LiveBlockCount();
  {
    ReadApp read(file);
    EXPECT_EQ(0u, read.app.PasswordCount) << "the password went with the first header's frames";
  }
  EXPECT_EQ(live, velm::LiveBlockCount());
}

TEST(AppReader, DefinitionsLoadAndEnumerateTheirImages) {
  aw::Application app = OneFrame();
  aw::ObjectData ball;
  ball.movements.push_back(aw::Movement::BouncingBall(20, 1));
  aw::AnimationDirection direction;
  direction.frames = {0, 0};
  aw::Animation animation;
  animation.directions[3] = direction;
  direction.frames = {0};
  animation.directions[11] = direction;
  ball.animations = {animation};
  const uint16_t handle = app.AddDefinition(aw::kAnimatedObject, u"Ball", ball.Encode(app.text));
  app.frames[0].Place(handle, 1, 2);
  ReadApp read(aw::WriteApplication(app).bytes);
  ASSERT_EQ(0, read.code);
  ASSERT_EQ(2u, read.app.DefCount);
  velm::StoredFrame frame;
  ASSERT_EQ(0, read.Frame(0, &frame));
  velm::ObjectDef* def = velm::ObjectDefByHandle(&read.app, handle);
  ASSERT_NE(nullptr, def);
  EXPECT_EQ(std::u16string(u"Ball"), reinterpret_cast<const char16_t*>(def->Name));
  ASSERT_EQ(0, velm::LoadObjectDefData(&read.app, def, read.source, false));
  uint32_t size = 0, count = 0;
  const uint8_t* movement = velm::DefMovementData(def, 0, &size, &count);
  ASSERT_NE(nullptr, movement);
  EXPECT_EQ(1u, count);
  EXPECT_EQ(4, velm::ReadU16(movement + 2));
  uint32_t frames = 0;
  EXPECT_NE(nullptr, velm::DefAnimationFrames(def, 0, 3, &frames));
  EXPECT_EQ(2u, frames);
  EXPECT_EQ(nullptr, velm::DefAnimationFrames(def, 0, 4, &frames));
  int images = 0;
  velm::EnumObjectDefBankItems(&read.app, def, [](uint16_t*, int kind, void* n, void*) { *static_cast<int*>(n) += kind == 0; },
                               &images, nullptr);
  EXPECT_EQ(3, images);
  EXPECT_EQ(nullptr, velm::ObjectDefByHandle(&read.app, 99));
  // Placed objects of type 2 and above only, then null for good.
  frame.PlacementCursor = 0;
  EXPECT_EQ(handle, velm::NextPlacedObject(&read.app, &frame)->DefHandle);
  EXPECT_EQ(nullptr, velm::NextPlacedObject(&read.app, &frame));
  EXPECT_EQ(nullptr, velm::NextPlacedObject(&read.app, &frame));
  velm::FreeStoredFrame(&frame);
}

// Damaged files: each refused with its code, none read outside its bytes
// (the file and every block end against a guard page).
TEST(AppReader, DamagedFilesAreRefusedWithinBounds) {
  aw::Application app = OneFrame();
  app.keyText = std::u16string(1, u'k');
  app.globalValues = {{false, 1, 0}};
  app.globalStrings = {u"s"};
  app.frames[0].events = aw::EventProgram{};
  const std::vector<aw::Variant> variants = aw::DamagedVariants(app);
  ASSERT_GT(variants.size(), 20u);
  velm::SetGuardPageMode(true);
  int refused = 0;
  Host host;
  for (const aw::Variant& variant : variants) {
    SCOPED_TRACE(variant.name);
    // The file's bytes end against the guard page too.
    const int rc = velmtest::ReadGuarded(variant.bytes, host, [](velm::StoredApp& stored, velm::StoredFrame&,
                                                                 velm::ByteSource& source) {
      int code = 0;
      for (uint32_t d = 0; !code && d < stored.DefCount; ++d)
        code = velm::LoadObjectDefData(&stored, &stored.Defs[d], source, false);
      return code;
    });
    refused += rc != 0;
  }
  velm::SetGuardPageMode(false);
  // Most variants are refusals; a few damage what the readers do not read.
  EXPECT_GT(refused, static_cast<int>(variants.size()) * 3 / 4);
}

// The display-module shader blocks: two records whose data offsets lie in the
// data block are kept for the module; an offset past the data refuses the
// file with 9.
TEST(AppReader, ShaderBlocksKeepTheirOffsetsInTheData) {
  // Two shaders, the second with no data of its own, whose record says where
  // its data begins.
  auto withShaders = [](uint32_t secondOffset) {
    aw::Application app = OneFrame();
    app.displayShaders = {{{}, aw::Bytes(16, 0xAB)}, {{}, {}, secondOffset}};
    return aw::WriteApplication(app).bytes;
  };
  {
    ReadApp read(withShaders(16));
    EXPECT_EQ(0, read.code);
    EXPECT_EQ(192u, read.app.DisplayShaderSizes[0]);
    EXPECT_EQ(16u, read.app.DisplayShaderSizes[1]);
    EXPECT_TRUE(velm::ShaderBlocksValid(read.app.DisplayShaderBlocks[0], 192, 16));
  }
  {
    ReadApp read(withShaders(17));
    EXPECT_EQ(velm::kErrFile, read.code);
  }
  EXPECT_TRUE(velm::ShaderBlocksValid(nullptr, 95, 0)) << "a part record is not a record";
}

// A file cut anywhere is refused (9 or a stream code) without a read past the
// cut: compressed and enciphered chunks, globals and a frame.
TEST(AppReader, EveryTruncationIsRefused) {
  aw::Application app = OneFrame();
  app.keyText = u"key";
  app.globalValues = {{false, 5, 0}};
  app.globalStrings = {u"text"};
  app.forms[aw::chunk::kGlobalValues] = aw::BodyForm::CompressedEnciphered;
  app.forms[aw::chunk::kGlobalStrings] = aw::BodyForm::Enciphered;
  const aw::Bytes file = aw::WriteApplication(app).bytes;
  // Each cut ends against a guard page.
  uint8_t* page = static_cast<uint8_t*>(velm::GuardAlloc(file.size(), 1));
  for (size_t size = 0; size < file.size(); ++size) {
    uint8_t* bytes = page + file.size() - size;
    std::memcpy(bytes, file.data(), size);
    velm::MemorySource source(bytes, static_cast<uint32_t>(size));
    velm::StoredApp stored;
    std::memset(&stored, 0, sizeof stored);
    Host host;
    int rc = velm::ReadAppDataHeader(source, &stored, false, 0);
    if (!rc) rc = velm::ReadAppChunks(source, &stored, host);
    EXPECT_TRUE(rc == velm::kErrFile || rc == ERR_EOF || rc == ERR_READ || rc == ERR_BAD_DATA)
        << "cut at " << size << ": " << rc;
    velm::FreeStoredApp(&stored);
  }
  velm::GuardFree(page);
}

// The mends: frames beyond the header's count, sizes beyond their bodies and
// streams of another length than stated, and stored blocks whose counts run
// past their end are refused with 9 (or a stream code).
TEST(AppReader, CountsAndSizesBeyondTheirBlocks) {
  const aw::Application base = OneFrame();
  auto edited = [&](uint16_t id, int nth, const std::function<void(aw::ChunkToWrite&)>& edit) {
    return aw::ChunkEdited("edit", base, id, nth, edit).bytes;
  };
  const struct {
    const char* what;
    aw::Bytes file;
    bool frame;  // the refusal comes when the frame is read
  } cases[] = {
      {"a frame beyond the header's count", aw::Changed("frames", base, [](aw::Application& a) {
                                               a.header.frameCount = 0;
                                             }).bytes, false},
      {"a packed size beyond the body", edited(aw::chunk::kName, 0, [](aw::ChunkToWrite& c) {
         c.form = aw::BodyForm::Compressed;
         c.packedField = 4000;
       }), false},
      {"a stream shorter than stated", edited(aw::chunk::kName, 0, [](aw::ChunkToWrite& c) {
         c.form = aw::BodyForm::Compressed;
         c.unpackedField = 100;
       }), false},
      {"a stream longer than stated", edited(aw::chunk::kName, 0, [](aw::ChunkToWrite& c) {
         c.form = aw::BodyForm::Compressed;
         c.unpackedField = 2;
       }), false},
      {"global values beyond their block", aw::Changed("values", base, [](aw::Application& a) {
         a.globalValues = {{false, 1, 0}};
         a.editChunks = [](std::vector<aw::ChunkToWrite>& chunks) {
           aw::SetU32(aw::FindChunk(chunks, aw::chunk::kGlobalValues)->body, 0, 2);
         };
       }).bytes, false},
      {"an unterminated global string", aw::Changed("strings", base, [](aw::Application& a) {
         a.globalStrings = {u"ab"};
         a.editChunks = [](std::vector<aw::ChunkToWrite>& chunks) {
           aw::Bytes& body = aw::FindChunk(chunks, aw::chunk::kGlobalStrings)->body;
           body.resize(body.size() - 2);
         };
       }).bytes, false},
      {"a movement plug-in entry beyond its list", aw::Changed("movements", base, [](aw::Application& a) {
         a.extraChunks.push_back(aw::MakeChunk(aw::chunk::kMovementPlugins, {1, 0, 40, 0, 4, 0, 'x', 0}));
       }).bytes, false},
      {"an effect record beyond the effects block", edited(aw::chunk::kDefinitionEffects, 0, [](aw::ChunkToWrite& c) {
         c.body = {12, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0};
       }), false},
      {"an effect record longer than the effects block", edited(aw::chunk::kDefinitionEffects, 0,
                                                                [](aw::ChunkToWrite& c) {
                                                                  c.body = {100, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
                                                                }), false},
      {"an effect record with more values than it holds", edited(aw::chunk::kDefinitionEffects, 0,
                                                                 [](aw::ChunkToWrite& c) {
                                                                   c.body = {8, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
                                                                 }), false},
      {"a layer record beyond its block", edited(aw::chunk::kFrameLayers, 0, [](aw::ChunkToWrite& c) {
         c.body.resize(20);
       }), true},
      {"a layer's placements beyond the frame's", edited(aw::chunk::kFrameLayers, 0, [](aw::ChunkToWrite& c) {
         aw::SetU32(c.body, 4 + 12, 5);
       }), true},
      {"layer effects shorter than the layers", aw::Changed("effects", base, [](aw::Application& a) {
         a.frames[0].extraChunks.push_back(aw::MakeChunk(aw::chunk::kFrameLayerEffects, aw::Bytes(12, 0)));
       }).bytes, true},
      {"a frame effect with more values than it holds", aw::Changed("effect", base, [](aw::Application& a) {
         a.frames[0].extraChunks.push_back(aw::MakeChunk(aw::chunk::kFrameEffect, {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
                                                                                   0xFF, 3, 0, 0, 0, 1, 0, 0, 0}));
       }).bytes, true},
  };
  velm::SetGuardPageMode(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReadApp read(c.file);
    if (!c.frame) {
      // A stream of another length than stated is the inflate's finding; the
      // rest are found before anything is read past the block.
      if (std::strstr(c.what, "stream"))
        EXPECT_TRUE(read.code == velm::kErrFile || read.code == ERR_BAD_DATA || read.code == ERR_EOF) << read.code;
      else
        EXPECT_EQ(velm::kErrFile, read.code);
      continue;
    }
    ASSERT_EQ(0, read.code);
    velm::StoredFrame frame;
    EXPECT_EQ(velm::kErrFile, read.Frame(0, &frame));
    velm::FreeStoredFrame(&frame);
  }
  velm::SetGuardPageMode(false);
}

}  // namespace
