/*
 * Serialises the files carried inside application data and the files appended to a player program.
 * Attaching encodes the files as chunks, adds them to the program's end and then points the
 * program's block at them; the overload without a position first searches for that block. The
 * optional fields replace stored numbers, not the names or data written beside them.
 */
#include "files.h"

#include <algorithm>
#include <stdexcept>

namespace velm::appwriter {

Bytes EncodeEmbeddedFiles(const std::vector<EmbeddedFile>& files, TextForm form, std::optional<uint32_t> countField) {
  ByteWriter out;
  out.U32(countField.value_or(static_cast<uint32_t>(files.size())));
  for (const EmbeddedFile& f : files) {
    // The real name is measured, so a forced length field does not lift this limit.
    if (f.name.size() > 0xFFFF) throw std::length_error("an embedded file name beyond 65535 characters");
    out.U16(f.nameLengthField.value_or(static_cast<uint32_t>(f.name.size())));
    out.Raw(EncodeTextBare(f.name, form));
    out.U32(f.sizeField.value_or(static_cast<uint32_t>(f.data.size())));
    out.Raw(f.data);
  }
  return out.Take();
}

Bytes EncodeAttachedFilesBlock(uint32_t firstChunk, uint16_t count, uint16_t version) {
  ByteWriter out;
  out.Tag(kAttachedFilesTag);
  out.U16(version);
  out.U32(firstChunk);
  out.U16(count);
  return out.Take();
}

Bytes EncodeAttachedFiles(const std::vector<AttachedFile>& files) {
  std::vector<ChunkToWrite> chunks;
  for (const AttachedFile& f : files) {
    Bytes body = EncodeText(f.name, TextForm::Wide);
    body.insert(body.end(), f.data.begin(), f.data.end());
    ChunkToWrite c = MakeChunk(f.id, std::move(body), f.form);
    c.sizeField = f.sizeField;
    c.key = f.key;
    chunks.push_back(std::move(c));
  }
  ByteWriter out;
  std::vector<ChunkRecord> records;
  WriteChunks(chunks, {}, out, records);
  return out.Take();
}

std::vector<size_t> FindAttachedFilesBlocks(const Bytes& program) {
  std::vector<size_t> found;
  const uint8_t* tag = reinterpret_cast<const uint8_t*>(kAttachedFilesTag);
  // Stepping one byte past a hit keeps the search from returning it again. Four matching bytes are
  // enough, so a tag too near the end for a whole block is reported too; AttachFiles rejects it.
  for (auto it = program.begin(); (it = std::search(it, program.end(), tag, tag + 4)) != program.end(); ++it)
    found.push_back(static_cast<size_t>(it - program.begin()));
  return found;
}

void AttachFiles(Bytes& program, size_t blockAt, const std::vector<AttachedFile>& files) {
  if (blockAt > program.size() || program.size() - blockAt < kAttachedFilesBlockSize)
    throw std::out_of_range("the attached-files block lies beyond the program");
  if (files.size() > 0xFFFF) throw std::length_error("more than 65535 attached files");
  // The first chunk lands at the old end, so the size is read before the insert. Encoding also
  // precedes the insert: if it throws, the program is unchanged.
  const uint32_t first = static_cast<uint32_t>(program.size());
  const Bytes chunks = EncodeAttachedFiles(files);
  program.insert(program.end(), chunks.begin(), chunks.end());
  // The tag (4 bytes) and version (2) come first, which puts the position at 6 and the count at
  // 10.
  SetU32(program, blockAt + 6, first);
  SetU16(program, blockAt + 10, static_cast<uint32_t>(files.size()));
}

void AttachFiles(Bytes& program, const std::vector<AttachedFile>& files) {
  const std::vector<size_t> blocks = FindAttachedFilesBlocks(program);
  if (blocks.size() != 1) throw std::invalid_argument("the program must hold exactly one attached-files block");
  AttachFiles(program, blocks[0], files);
}

}  // namespace velm::appwriter
