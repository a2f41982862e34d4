#include "data/reader/chunk_reader.h"

#include <zlib.h>

#include <cstring>

#include "data/reader/key_material.h"
#include "ground/records/app_format.h"
#include "ground/records/player_memory.h"

namespace velm {

namespace {

constexpr uint32_t kTextSpare = 4;

// A temporary block that is zero-filled before it is freed (it may hold
// deciphered bytes).
class ScratchBlock {
 public:
  explicit ScratchBlock(uint32_t size) : data_(static_cast<uint8_t*>(AllocBlock(size ? size : 1))), size_(size) {}
  ~ScratchBlock() {
    if (data_) std::memset(data_, 0, size_);
    FreeBlock(data_);
  }
  ScratchBlock(const ScratchBlock&) = delete;
  ScratchBlock& operator=(const ScratchBlock&) = delete;
  uint8_t* data() const { return data_; }

 private:
  uint8_t* data_;
  uint32_t size_;
};

// The id rule: for an odd chunk id the first enciphered byte is first XORed
// with both bytes of the id.
void ApplyIdRule(uint16_t id, uint8_t* data, uint32_t size) {
  if ((id & 1) && size) data[0] ^= static_cast<uint8_t>(id >> 8) ^ static_cast<uint8_t>(id);
}

int ReadU32From(ByteSource& source, uint32_t* value) {
  uint8_t bytes[4];
  const int rc = source.Read(bytes, 4);
  if (rc == FILE_OK) *value = ReadU32(bytes);
  return rc;
}

// The size of the body's content: the stored unpacked size of a compressed
// body (read from the source, which is left after it), else the body size.
int ContentSize(ByteSource& source, const ChunkHeader& header, uint32_t* size) {
  if (!(header.flags & kChunkCompressed)) {
    *size = header.size;
    return FILE_OK;
  }
  if (header.size < 4) return kErrFile;
  return ReadU32From(source, size);
}

// Reads the rest of the body (the source stands after the unpacked size of a
// compressed body) into exactly `size` bytes of the destination.
int ReadBody(ByteSource& source, const ChunkHeader& header, uint8_t* destination, uint32_t size,
             const uint8_t* key) {
  const bool compressed = header.flags & kChunkCompressed;
  const bool enciphered = header.flags & kChunkEnciphered;
  if (enciphered && !KeyMaterialUsable(key)) return kErrSilent;
  if (compressed && !enciphered) {
    if (header.size < 8) return kErrFile;
    uint32_t packed = 0;
    const int rc = ReadU32From(source, &packed);
    if (rc) return rc;
    if (packed > header.size - 8) return kErrFile;
    return InflateFromSource(source, destination, size, packed);
  }
  if (compressed) {
    const uint32_t length = header.size - 4;
    ScratchBlock block(length);
    if (!block.data()) return kErrMemory;
    int rc = source.Read(block.data(), length);
    if (rc) return rc;
    ApplyIdRule(header.id, block.data(), length);
    if (!DecipherBlock(block.data(), length, key)) return kErrSilent;
    if (length < 4) return kErrSilent;
    const uint32_t packed = ReadU32(block.data());
    if (packed > length - 4) return kErrFile;
    return InflateExact(destination, size, block.data() + 4, packed);
  }
  if (size != header.size) return kErrFile;
  if (!enciphered) return source.Read(destination, size);
  // Deciphered in a scratch block so that the caller's buffer holds either
  // the plain bytes or nothing new.
  ScratchBlock block(size);
  if (!block.data()) return kErrMemory;
  const int rc = source.Read(block.data(), size);
  if (rc) return rc;
  ApplyIdRule(header.id, block.data(), size);
  if (!DecipherBlock(block.data(), size, key)) return kErrSilent;
  if (size) std::memcpy(destination, block.data(), size);
  return FILE_OK;
}

}  // namespace

int ReadChunkHeader(ByteSource& source, ChunkHeader* header) {
  uint8_t bytes[kChunkHeaderSize];
  const int rc = source.Read(bytes, sizeof bytes);
  if (rc) return rc;
  header->id = ReadU16(bytes);
  header->flags = ReadU16(bytes + 2);
  header->size = ReadU32(bytes + 4);
  header->bodyPosition = source.Position();
  if (header->size > source.Remaining()) return ERR_EOF;
  return FILE_OK;
}

int InflateExact(void* destination, uint32_t size, const void* packed, uint32_t packedSize) {
  uint8_t none = 0;
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(packed));
  zs.avail_in = packedSize;
  if (inflateInit(&zs) != Z_OK) return ERR_NO_MEMORY;
  zs.next_out = size ? static_cast<Bytef*>(destination) : &none;
  zs.avail_out = size;
  int r;
  do {
    r = inflate(&zs, Z_FINISH);
  } while (r == Z_OK);
  const bool exact = r == Z_STREAM_END && zs.total_out == size && zs.avail_in == 0;
  inflateEnd(&zs);
  if (r == Z_MEM_ERROR) return ERR_NO_MEMORY;
  return exact ? FILE_OK : ERR_BAD_DATA;
}

int InflateFromSource(ByteSource& source, void* destination, uint32_t size, uint32_t packedSize) {
  if (!UnpackedSizePlausible(size, packedSize)) return ERR_BAD_DATA;
  if (packedSize > source.Remaining()) return ERR_EOF;
  ScratchBlock packed(packedSize);
  if (!packed.data()) return kErrMemory;
  const int rc = source.Read(packed.data(), packedSize);
  if (rc) return rc;
  return InflateExact(destination, size, packed.data(), packedSize);
}

int ReadChunkToBuffer(ByteSource& source, const ChunkHeader& header, void* buffer, uint32_t maxSize,
                      uint32_t* checksum, const uint8_t* key, uint32_t* readSize) {
  if (readSize) *readSize = 0;
  uint32_t size = 0;
  int rc = ContentSize(source, header, &size);
  if (rc) return rc;
  if (size > maxSize) return kErrFile;
  rc = ReadBody(source, header, static_cast<uint8_t*>(buffer), size, key);
  if (rc) return rc;
  if (checksum) *checksum = Checksum(*checksum, buffer, size);
  if (readSize) *readSize = size;
  return FILE_OK;
}

int ReadChunkData(ByteSource& source, const ChunkHeader& header, uint8_t** out, const uint8_t* key,
                  uint32_t* size) {
  *out = nullptr;
  if (size) *size = 0;
  uint32_t length = 0;
  int rc = ContentSize(source, header, &length);
  if (rc) return rc;
  // A compressed body's stated size is checked against what its stream can
  // give before anything is allocated.
  if ((header.flags & kChunkCompressed) && !UnpackedSizePlausible(length, header.size)) return kErrFile;
  // Spare zero bytes keep a text block terminated, as ANSI or as UTF-16 text
  // (of an odd length too), whatever it holds.
  uint8_t* block = static_cast<uint8_t*>(AllocBlock(static_cast<size_t>(length) + kTextSpare));
  if (!block) return kErrMemory;
  std::memset(block + length, 0, kTextSpare);
  rc = ReadBody(source, header, block, length, key);
  if (rc) {
    FreeBlock(block);
    return rc;
  }
  *out = block;
  if (size) *size = length;
  return FILE_OK;
}

int ReplaceWithChunkData(ByteSource& source, const ChunkHeader& header, const uint8_t* key, uint8_t** block, uint32_t* size) {
  uint8_t* data = nullptr;
  uint32_t length = 0;
  const int rc = ReadChunkData(source, header, &data, key, &length);
  if (rc) return rc;
  FreeBlock(*block);
  *block = data;
  if (size) *size = length;
  return 0;
}

int ReadRawChunk(ByteSource& source, const ChunkHeader& header, uint8_t** out, uint32_t* size) {
  *out = nullptr;
  if (size) *size = 0;
  if (header.flags & kChunkEnciphered) return kErrSilent;
  return ReadChunkData(source, header, out, nullptr, size);
}

}  // namespace velm
