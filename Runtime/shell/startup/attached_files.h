// Files attached to the player program itself: a patchable block of the
// program, tagged "wwDE", gives the file position of the first attached
// chunk and their count; each chunk's body is a NUL-ended UTF-16 file name
// followed by the file's bytes, extracted into the extraction folder and
// deleted at exit.
#pragma once

#include <cstdint>

namespace velm {

#pragma pack(push, 1)
struct AttachedFilesBlock {
  char Tag[4];        // "wwDE"
  uint16_t Version;
  uint32_t Position;  // of the first attached chunk in the program file
  uint16_t Count;     // attached files (0: none)
};
#pragma pack(pop)
static_assert(sizeof(AttachedFilesBlock) == 12, "attached-files block: 12 bytes");

// The program's own block, as the authoring tool left it.
AttachedFilesBlock AttachedFiles();

// Extracts the program's attached files: 1 on success (also when there are
// none), 0 on failure, after showing a positive code when messages are on.
int ExtractAttachedFiles();
// The same for `count` chunks of `program` from `position`. A name that is
// empty, absolute, holds a drive or stream colon, a separator, a ".." or a
// character no file name can have, or that would make the path longer than
// 259 characters, is damage: nothing is written for it and the extraction
// fails with 9.
int ExtractAttachedFilesFrom(const wchar_t* program, uint32_t position, uint32_t count);

}  // namespace velm
