// The table of embedded files (chunk 0x2238) as the application data's reader
// reads it. The input's first byte picks the case (bit 0: ANSI text instead
// of wide; bit 1: the chunk's size takes in the rest of the file as well;
// bit 2: the reader's allocations fail from the one numbered by the byte's
// upper five bits); the rest is the chunk's body, which replaces the table of
// an application the application-file writer made (its data header and
// chunks around it). Each file the reader hands on has a NUL-ended name of at
// most 259 units, no extracted copy yet, and its data inside the chunk's
// body, after the table's count and the previous file's data; there are no
// more files than the count says, nor than 6-byte entries fit in the body.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app.h"
#include "chunk_ids.h"
#include "data/reader/app_reader.h"
#include "files.h"
#include "ground/records/player_memory.h"
#include "support.h"

namespace aw = velm::appwriter;

namespace {

// An application with two embedded files, written once per text form: the
// bytes before the table's chunk and after it.
struct Around {
  aw::Bytes before, after;
};

aw::Application WithFiles(aw::TextForm text) {
  aw::Application app;
  app.text = text;
  aw::EmbeddedFile level;
  level.name = u"C:\\Work\\Game\\data\\level.txt";
  level.data = aw::Bytes(40, 'L');
  aw::EmbeddedFile empty;
  empty.name = u"C:\\Work\\empty.bin";
  app.embeddedFiles = {level, empty};
  app.frames.push_back(aw::Frame{});
  return app;
}

const Around& AroundTable(bool ansi) {
  static Around forms[2];
  Around& around = forms[ansi];
  if (around.before.empty()) {
    const aw::AppFile file = aw::WriteApplication(WithFiles(ansi ? aw::TextForm::Ansi : aw::TextForm::Wide));
    const aw::ChunkRecord* table = file.Find(aw::chunk::kEmbeddedFiles);
    if (!table) std::abort();
    around.before.assign(file.bytes.begin(), file.bytes.begin() + static_cast<long>(table->headerPos));
    around.after.assign(file.bytes.begin() + static_cast<long>(table->End()), file.bytes.end());
  }
  return around;
}

class Host final : public velm::ReaderHost {
 public:
  Host(uint32_t bodyStart, uint32_t bodyEnd, uint32_t count)
      : next_(bodyStart + 4), bodyEnd_(bodyEnd), count_(count) {}
  int AddEmbeddedFile(velm::EmbeddedFile* file) override {
    size_t n = 0;
    while (n < velm::kEmbeddedNameUnits && file->Name[n]) ++n;
    if (n >= velm::kEmbeddedNameUnits || file->TempPath || file->UseCount) std::abort();
    // Its name length and size words (and the name) lie before its data.
    if (file->Offset < next_ + 6 || file->Offset > bodyEnd_ || file->Size > bodyEnd_ - file->Offset) std::abort();
    next_ = file->Offset + file->Size;
    if (++files_ > count_) std::abort();
    velm::FreeBlock(file);
    return 0;
  }
  uint32_t files() const { return files_; }

 private:
  uint32_t next_, bodyEnd_, count_, files_ = 0;
};

}  // namespace

std::vector<velmfuzz::Bytes> velmfuzz::Seeds() {
  std::vector<Bytes> seeds;
  for (uint8_t ansi : {0, 1}) {
    aw::EmbeddedFile level;
    level.name = u"C:\\Work\\Game\\data\\level.txt";
    level.data = aw::Bytes(40, 'L');
    aw::EmbeddedFile empty;
    empty.name = u"C:\\Work\\empty.bin";
    // Names past the name field are left out; 259 units is the longest kept.
    aw::EmbeddedFile long_name;
    long_name.name = std::u16string(300, u'n');
    long_name.data = aw::Bytes(3, 'X');
    aw::EmbeddedFile longest = long_name, one_more = long_name;
    longest.name.resize(259);
    one_more.name.resize(260);
    const aw::TextForm text = ansi ? aw::TextForm::Ansi : aw::TextForm::Wide;
    for (const std::vector<aw::EmbeddedFile>& files :
         {std::vector<aw::EmbeddedFile>{level, empty}, std::vector<aw::EmbeddedFile>{long_name, level},
          std::vector<aw::EmbeddedFile>{longest, one_more, empty}}) {
      Bytes seed = {ansi};
      const aw::Bytes body = aw::EncodeEmbeddedFiles(files, text);
      seed.insert(seed.end(), body.begin(), body.end());
      seeds.push_back(seed);
    }
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const bool ansi = data[0] & 1, spanning = data[0] & 2, failing = data[0] & 4;
  const Around& around = AroundTable(ansi);
  const uint32_t body = static_cast<uint32_t>(size - 1);
  // The file: what the writer put before the table, the table's chunk header
  // (id, flags 0, size) and the body, then what followed the table.
  std::vector<uint8_t> bytes(around.before);
  const uint32_t stored = spanning ? body + static_cast<uint32_t>(around.after.size()) : body;
  const uint8_t header[8] = {0x38, 0x22, 0, 0, static_cast<uint8_t>(stored), static_cast<uint8_t>(stored >> 8),
                             static_cast<uint8_t>(stored >> 16), static_cast<uint8_t>(stored >> 24)};
  bytes.insert(bytes.end(), header, header + 8);
  const uint32_t bodyStart = static_cast<uint32_t>(bytes.size());
  bytes.insert(bytes.end(), data + 1, data + size);
  bytes.insert(bytes.end(), around.after.begin(), around.after.end());
  // The file in a block of its exact size.
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  uint8_t* file = static_cast<uint8_t*>(std::malloc(length));
  std::memcpy(file, bytes.data(), length);
  uint32_t count = 0;
  if (stored >= 4) std::memcpy(&count, file + bodyStart, 4);
  Host host(bodyStart, bodyStart + stored, count);
  velm::MemorySource source(file, length);
  velm::StoredApp app;
  std::memset(&app, 0, sizeof app);
  app.File = velm::NoFile();
  if (velm::ReadAppDataHeader(source, &app, false, 0) == 0) {
    if (failing) velmfuzz::FailAllocationsFrom(data[0] >> 3);
    velm::ReadAppChunks(source, &app, host);
    velmfuzz::AllowAllocations();
  }
  if (host.files() > stored / 6) std::abort();
  velm::FreeStoredApp(&app);
  std::free(file);
  return 0;
}
