// Reading the application data up to its end chunk: the data header's checks,
// then every chunk of the chunk table into the application's stored record.
// Frame chunks are only indexed (and scanned for passwords and the first
// palette); bank data chunks are only located.
#pragma once

#include <cstdint>

#include "data/reader/byte_source.h"
#include "data/reader/reader_host.h"
#include "ground/records/stored_app.h"

namespace velm {

// Reads and checks the 16-byte data header at the current position: 0, a
// file code, 20 (magic) or 19 (version, or a product code other than
// `productCode` when `checkProduct`).
int ReadAppDataHeader(ByteSource& source, StoredApp* app, bool checkProduct, uint32_t productCode);

// Reads every chunk up to the end chunk: 0 or the code that ended the reading.
// The host is told the code page the chunks name before the first of them is
// read. Afterwards a data check still pending counts as failed, and a
// password table without passwords is freed.
int ReadAppChunks(ByteSource& source, StoredApp* app, ReaderHost& host);

// Prepares a palette of 256 entries {red, green, blue, flags} for the display:
// copies src (when it differs), takes the first and last 10 entries from the
// palette of display mode 3 when there is one, and sets the entries' flags
// (0 for the system's 20, 4 no-collapse for 10 to 245, where pure black gets
// red 8).
void PreparePalette(uint8_t* dest, const uint8_t* src, ReaderHost& host);

// A stored global-values block {u16 n, n 4-byte slots, n type bytes}: true
// when it holds all of them.
bool GlobalValuesBlockValid(const uint8_t* block, uint32_t size);
// A stored global-strings block {u32 n, n NUL-ended UTF-16 strings}: true when
// every string ends inside it.
bool GlobalStringsBlockValid(const uint8_t* block, uint32_t size);
// The display-module shader blocks: records of 96 bytes (chunk 0x2258, whole
// records counted), each with the offset of its data at byte 92 into the data
// block (chunk 0x2259, `dataSize` bytes): true when every offset lies within
// the data. The data is joined behind the records for the module.
constexpr uint32_t kShaderRecordSize = 96, kShaderRecordDataOffset = 92;
bool ShaderBlocksValid(const uint8_t* records, uint32_t recordsSize, uint32_t dataSize);

// The check of the data between chunk 0x222F and chunk 0x2242: the stored
// bytes of [start, end) folded with the checksum from 0, read in 32 KB blocks.
int DataCheckValue(ByteSource& source, uint32_t start, uint32_t end, uint32_t* value);

}  // namespace velm
