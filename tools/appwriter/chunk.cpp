/*
 * Turns chunks in memory into the bytes of the envelope and records where each one lies.
 * WriteChunks writes a header with empty fields, then the body, which EncodeBody passes through
 * Deflate, Rc4 and ApplyIdRule as the chunk's form asks, and at last patches the header.
 * Compression comes before enciphering, so a reader has to undo them in reverse.
 */
#include "chunk.h"

#include <zlib.h>

#include <stdexcept>
#include <utility>

namespace velm::appwriter {

uint32_t Checksum(const uint8_t* data, size_t size, uint32_t start) {
  uint32_t v = start;
  size_t i = 0;
  // From start 0 the bytes 01 00 00 00 02 give 1 for the word, then 1 rotated to 2 plus 2, so 4.
  for (; i + 4 <= size; i += 4) {
    uint32_t w = data[i] | data[i + 1] << 8 | data[i + 2] << 16 | static_cast<uint32_t>(data[i + 3]) << 24;
    v = (v << 1 | v >> 31) + w;
  }
  for (; i < size; ++i) v = (v << 1 | v >> 31) + data[i];
  return v;
}

Bytes Deflate(const Bytes& data, int level) {
  // Room for zlib's worst case; compress2 puts the real length in size, and the buffer is cut to
  // it.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK)
    throw std::runtime_error("zlib compression failed");
  out.resize(size);
  return out;
}

Bytes KeyText(std::u16string_view name, std::u16string_view keyText, std::u16string_view editorPath, TextForm form) {
  constexpr size_t kLimit = 254;
  Bytes key;
  auto append = [&](uint8_t b) {
    if (key.size() < kLimit) key.push_back(b);
  };
  for (std::u16string_view text : {name, keyText, editorPath}) {
    for (char16_t c : text) {
      // A zero character ends its own text; the next text still follows.
      if (c == 0) break;
      if (form == TextForm::Ansi) {
        append(c <= 0xFF ? static_cast<uint8_t>(c) : '?');
        continue;
      }
      // U+0142 gives 42 01, while U+0100 gives just 01, since a zero low byte is left out.
      if (c & 0xFF) append(static_cast<uint8_t>(c));
      if (c > 0xFF) append(static_cast<uint8_t>(c >> 8));
    }
  }
  if (key.size() > 128) key.resize(128);
  return key;
}

void Rc4(const Bytes& key, uint8_t* data, size_t size) {
  if (key.empty()) throw std::invalid_argument("an enciphered body needs key text");
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % key.size()]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  for (size_t n = 0, i = 0, j = 0; n < size; ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    data[n] ^= s[(s[i] + s[j]) & 0xFF];
  }
}

void ApplyIdRule(uint16_t id, uint8_t* data, size_t size) {
  // Id 0x223B changes the byte by 0x22 ^ 0x3B = 0x19; in 0x3333 both bytes are equal and nothing
  // changes.
  if ((id & 1) && size > 0) data[0] ^= static_cast<uint8_t>(id >> 8) ^ static_cast<uint8_t>(id);
}

ChunkToWrite MakeChunk(uint16_t id, Bytes body, BodyForm form) {
  ChunkToWrite c;
  c.id = id;
  c.form = form;
  c.body = std::move(body);
  return c;
}

namespace {

// Counts matches depth first, a chunk before its children. nth is a reference so that the count
// carries on across the levels of recursion.
ChunkToWrite* FindNth(std::vector<ChunkToWrite>& chunks, uint16_t id, int& nth) {
  for (ChunkToWrite& c : chunks) {
    if (c.id == id && nth-- == 0) return &c;
    if (ChunkToWrite* found = FindNth(c.children, id, nth)) return found;
  }
  return nullptr;
}

// The stored body of one chunk, as the envelope's form makes it.
Bytes EncodeBody(const ChunkToWrite& c, const Bytes& plain, const Bytes& key) {
  const bool compressed = static_cast<uint16_t>(c.form) & 1;
  const bool enciphered = static_cast<uint16_t>(c.form) & 2;
  if (!compressed && !enciphered) return plain;
  if (!compressed) {
    Bytes out = plain;
    Rc4(key, out.data(), out.size());
    ApplyIdRule(c.id, out.data(), out.size());
    return out;
  }
  Bytes stream = Deflate(plain, c.level);
  ByteWriter out;
  // The unpacked size stays in the clear; the cipher starts at the packed size, whose low byte is
  // thus the one ApplyIdRule changes.
  out.U32(c.unpackedField.value_or(static_cast<uint32_t>(plain.size())));
  ByteWriter rest;
  rest.U32(c.packedField.value_or(static_cast<uint32_t>(stream.size())));
  rest.Raw(stream);
  Bytes tail = rest.Take();
  if (enciphered) {
    Rc4(key, tail.data(), tail.size());
    ApplyIdRule(c.id, tail.data(), tail.size());
  }
  out.Raw(tail);
  return out.Take();
}

}  // namespace

ChunkToWrite* FindChunk(std::vector<ChunkToWrite>& chunks, uint16_t id, int nth) { return FindNth(chunks, id, nth); }

void WriteChunks(const std::vector<ChunkToWrite>& chunks, const Bytes& key, ByteWriter& out,
                 std::vector<ChunkRecord>& records, int parent) {
  for (const ChunkToWrite& c : chunks) {
    const Bytes& chunkKey = c.key ? *c.key : key;
    const size_t headerPos = out.Size();
    // An index and not a reference, because the recursion below appends to records and can move
    // its storage.
    const size_t index = records.size();
    records.push_back({c.id, 0, parent, headerPos, headerPos + 8, 0});
    out.U16(c.id);
    out.U16(0);
    out.U32(0);

    if (!c.children.empty() && c.form == BodyForm::Plain) {
      // Sub-chunks are written in place, so that their records hold file positions.
      WriteChunks(c.children, key, out, records, static_cast<int>(index));
    } else {
      Bytes plain = c.body;
      if (c.lateBody) plain = c.lateBody(out.Data(), records);
      // Children inside an encoded body have no position of their own in the file, so their
      // records are dropped. They replace body and lateBody alike.
      if (!c.children.empty()) {
        ByteWriter inner;
        std::vector<ChunkRecord> ignored;
        WriteChunks(c.children, key, inner, ignored, -1);
        plain = inner.Take();
      }
      out.Raw(EncodeBody(c, plain, chunkKey));
    }
    // The size is known only now. A sizeField goes into the record too, so End() follows the
    // stored word and not the bytes written.
    const uint32_t size = static_cast<uint32_t>(out.Size() - headerPos - 8);
    const uint16_t flags = c.flagsField.value_or(static_cast<uint16_t>(c.form));
    const uint32_t sizeField = c.sizeField.value_or(size);
    out.PatchU16(headerPos + 2, flags);
    out.PatchU32(headerPos + 4, sizeField);
    records[index].flags = flags;
    records[index].size = sizeField;
  }
}

}  // namespace velm::appwriter
