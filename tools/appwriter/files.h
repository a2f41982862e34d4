// Files that travel with an application: the embedded files of its data
// (chunk 0x2238) and the attached files that a player program lists in its
// "wwDE" block.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "chunk.h"
#include "text.h"

namespace velm::appwriter {

// An embedded file: u16 name length in characters, the name without
// terminator (UTF-16 in wide data, bytes in ANSI data), u32 data size, the data.
struct EmbeddedFile {
  std::u16string name;  // the author's path, e.g. u"C:\\Work\\Game\\data\\level.txt"
  Bytes data;
  std::optional<uint16_t> nameLengthField;
  std::optional<uint32_t> sizeField;
};

// The body of chunk 0x2238 (always stored plain): u32 count, then the files.
Bytes EncodeEmbeddedFiles(const std::vector<EmbeddedFile>& files, TextForm form,
                          std::optional<uint32_t> countField = std::nullopt);

// An attached file: one chunk whose body is the file's name (NUL-ended
// UTF-16) followed by its bytes. Attached chunks are read without key, so
// the enciphered forms (which need `key`) are for damaged programs only.
struct AttachedFile {
  std::u16string name;  // the file's name inside the extraction folder
  Bytes data;
  BodyForm form = BodyForm::Plain;
  uint16_t id = 0x2238;  // not read
  std::optional<Bytes> key;
  std::optional<uint32_t> sizeField;
};

// The block a player program carries: "wwDE", u16 version, u32 file position
// of the first attached chunk, u16 count of attached files (12 bytes).
constexpr char kAttachedFilesTag[] = "wwDE";
constexpr size_t kAttachedFilesBlockSize = 12;
Bytes EncodeAttachedFilesBlock(uint32_t firstChunk, uint16_t count, uint16_t version = 1);

// The attached files' chunks back to back.
Bytes EncodeAttachedFiles(const std::vector<AttachedFile>& files);

// Where the program holds a "wwDE" tag.
std::vector<size_t> FindAttachedFilesBlocks(const Bytes& program);

// Appends the files' chunks to the program and writes their position and
// count into the block at `blockAt` (its version is kept). A block that does
// not fit the program: std::out_of_range.
void AttachFiles(Bytes& program, size_t blockAt, const std::vector<AttachedFile>& files);
// The same into the program's one block; none or several: std::invalid_argument.
void AttachFiles(Bytes& program, const std::vector<AttachedFile>& files);

}  // namespace velm::appwriter
