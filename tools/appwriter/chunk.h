// The chunk envelope of the application data: {u16 id, u16 flags, u32 size}
// and a body in one of four forms, with the checksum, the cipher and the
// compression that those forms use.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "text.h"

namespace velm::appwriter {

// The flags word of a chunk: bit 0 compressed, bit 1 enciphered.
enum class BodyForm : uint16_t { Plain = 0, Compressed = 1, Enciphered = 2, CompressedEnciphered = 3 };

// The 32-bit checksum of the header chunk and of the data check: for each whole
// little-endian word w, v = rotl(v, 1) + w; then the same for each remaining byte.
uint32_t Checksum(const uint8_t* data, size_t size, uint32_t start = 0);
inline uint32_t Checksum(const Bytes& data, uint32_t start = 0) { return Checksum(data.data(), data.size(), start); }

// One zlib stream; level 0 gives stored blocks, whose bytes can be read by eye.
Bytes Deflate(const Bytes& data, int level = 9);

// The key text the player derives from the application's name, key text and
// editor path (in that order): from wide text the low byte of each character when
// it is not zero and the high byte when the character is above 255, from ANSI text
// its bytes; appended while fewer than 254 bytes are held, then cut to 128 bytes.
Bytes KeyText(std::u16string_view name, std::u16string_view keyText, std::u16string_view editorPath, TextForm form);

// The stream cipher of enciphered bodies: the key schedule and output of RC4,
// the key text repeated over the schedule. Enciphering and deciphering are the
// same operation. An empty key has no schedule: std::invalid_argument.
void Rc4(const Bytes& key, uint8_t* data, size_t size);

// An odd chunk id marks its enciphered bytes once more: their first byte is
// XORed with the id's high and low bytes (after enciphering).
void ApplyIdRule(uint16_t id, uint8_t* data, size_t size);

struct ChunkRecord;

// A chunk to write. `body` is what the reader gets back; `children` (frames)
// make the body of sub-chunks instead. The optional fields make the envelope
// say something else than the truth, for damaged files.
struct ChunkToWrite {
  uint16_t id = 0;
  BodyForm form = BodyForm::Plain;
  Bytes body;
  std::vector<ChunkToWrite> children;
  int level = 9;  // zlib level of compressed forms

  std::optional<uint16_t> flagsField;     // the stored flags word
  std::optional<uint32_t> sizeField;      // the stored body size
  std::optional<uint32_t> unpackedField;  // compressed forms: the stored unpacked size
  std::optional<uint32_t> packedField;    // compressed forms: the stored packed size
  std::optional<Bytes> key;               // another key than the application's

  // A body made when the chunk is written, from the bytes already written
  // (the data check reads what lies before it).
  std::function<Bytes(const Bytes& written, const std::vector<ChunkRecord>& records)> lateBody;
};

// Where a written chunk lies: positions from the start of the written bytes;
// `parent` is the index of the enclosing chunk's record (-1 at the top).
struct ChunkRecord {
  uint16_t id;
  uint16_t flags;
  int parent;
  size_t headerPos;
  size_t bodyPos;
  uint32_t size;  // the stored size field
  size_t End() const { return bodyPos + size; }
};

// Writes the chunks after what `out` holds and appends a record per chunk and
// sub-chunk (in file order). `key` enciphers the enciphered forms.
void WriteChunks(const std::vector<ChunkToWrite>& chunks, const Bytes& key, ByteWriter& out,
                 std::vector<ChunkRecord>& records, int parent = -1);

// A plain chunk.
ChunkToWrite MakeChunk(uint16_t id, Bytes body, BodyForm form = BodyForm::Plain);

// The first chunk with that id, searched depth first (null when none).
ChunkToWrite* FindChunk(std::vector<ChunkToWrite>& chunks, uint16_t id, int nth = 0);

}  // namespace velm::appwriter
