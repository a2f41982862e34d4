// The chunk envelope of the application data and its three readers. A body is
// plain, compressed (u32 unpacked size, u32 packed size, zlib stream),
// enciphered as a whole, or both (u32 unpacked size, then enciphered: u32
// packed size and the stream). Sizes are checked against the body and the
// stream: a packed size beyond the body, or a stream that gives more or fewer
// bytes than stated, is refused (bad data).
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/reader/byte_source.h"

namespace velm {

struct ChunkHeader {
  uint16_t id;
  uint16_t flags;
  uint32_t size;          // of the body
  uint32_t bodyPosition;  // file position of the body
  uint32_t End() const { return bodyPosition + size; }
};

// Reads the 8-byte header at the current position. A body that would end
// beyond the file is refused (ERR_EOF).
int ReadChunkHeader(ByteSource& source, ChunkHeader* header);

// Reads the body into the caller's buffer. The size checked against maxSize
// is the unpacked size of a compressed body, else the body size; larger gives
// 9 and reads nothing more. With a checksum, it becomes the checksum of the
// bytes read started from its value. *readSize (optional) receives the number
// of bytes written. Results: 0, -1 (enciphered without usable key material),
// 8, 9, or a file or inflate code. The source is left inside the chunk.
int ReadChunkToBuffer(ByteSource& source, const ChunkHeader& header, void* buffer, uint32_t maxSize,
                      uint32_t* checksum, const uint8_t* key, uint32_t* readSize = nullptr);

// Allocates a block (player blocks, player_memory.h) of the unpacked or body
// size and reads the body into it; on failure *out is null. *size (optional)
// receives the block's size.
int ReadChunkData(ByteSource& source, const ChunkHeader& header, uint8_t** out, const uint8_t* key,
                  uint32_t* size = nullptr);

// ReadChunkData into a held block: on success the old *block is freed and
// replaced; on failure it is kept.
int ReplaceWithChunkData(ByteSource& source, const ChunkHeader& header, const uint8_t* key, uint8_t** block,
                         uint32_t* size);

// As ReadChunkData for plain and compressed bodies; an enciphered body gives -1.
int ReadRawChunk(ByteSource& source, const ChunkHeader& header, uint8_t** out, uint32_t* size);

// One-shot inflate of a zlib stream that must give exactly `size` bytes and
// end exactly at the end of its `packedSize` bytes: 0, ERR_NO_MEMORY or
// ERR_BAD_DATA.
int InflateExact(void* destination, uint32_t size, const void* packed, uint32_t packedSize);

// Reads `packedSize` bytes of a zlib stream from the source and inflates them
// exactly into `size` bytes of the destination.
int InflateFromSource(ByteSource& source, void* destination, uint32_t size, uint32_t packedSize);

// Largest size a zlib stream of n bytes can give (deflate expands at most
// 1032:1): a stated unpacked size beyond it is damaged data.
inline bool UnpackedSizePlausible(uint32_t unpacked, uint32_t packed) {
  return static_cast<uint64_t>(unpacked) <= static_cast<uint64_t>(packed) * 1032 + 64;
}

}  // namespace velm
