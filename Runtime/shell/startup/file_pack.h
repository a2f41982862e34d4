// The file pack appended to the player: the files the application needs
// (velmkit.dll raw, every other file as one zlib stream), found by its signature
// inside the player's own file and extracted into the private temporary folder,
// then removed at exit.
//
// Pack layout, little-endian, offsets from the pack's first byte:
//   0 signature 0x77777777, 4 signature 0x12478749, 8 header size (32),
//   12 application data position (data at pack offset - 32 + this; 0 = none),
//   16 flags for the filter managers, 20 and 24 reserved, 28 number of files;
// then per file: u16 name length N (1..259), N UTF-16 characters (folders
// separated by backslashes), u32 checksum (object extensions ".vlx"; else 0),
// u32 length, the data (velmkit.dll: its bytes; other files: a zlib stream).
#pragma once

#include <windows.h>

#include <cstdint>

#include "shell/startup/pack_format.h"

namespace velm {

struct PackHeader {
  uint32_t Signature1;
  uint32_t Signature2;
  uint32_t HeaderSize;
  uint32_t AppDataPosition;  // after extraction: absolute offset of the application data, 0 when none
  uint32_t FilterFlags;
  uint32_t Reserved1;
  uint32_t Reserved2;
  uint32_t FileCount;
};
constexpr uint32_t kPackHeaderSize = 32;
constexpr uint32_t kPackSearchStart = 100000;
constexpr uint32_t kPackSearchLength = 2400000;
constexpr uint32_t kPackNameLimit = 260;  // name lengths stay below this

// Results of ExtractFilePack besides velmkit's stream codes.
enum : int {
  kPackNoPlayerFile = 100,
  kPackDamaged = 101,
  kPackNoListMemory = 102,
  kPackNoFolder = 103,
  kPackCannotCreate = 104,
};

// The pack as found by the last ExtractFilePack, and where it starts.
extern PackHeader LoadedPack;
extern uint32_t PackOffset;

// Extracts the pack of ExePath into TempFolderPath and lists what it wrote for
// RemoveTempFiles. 0 on success, else the code of the first failure.
int ExtractFilePack();
// Creates the missing folders of the folder part of a file path: 0 when all
// exist, 1 when one cannot be created, -1 when out of memory.
int MakePathFolders(const wchar_t* path);
// Exact reads and writes: 0, or 0x40000001 / 0x40000002 (read failure / short
// read), 0x40000003 / 0x40000004 (write failure / short write or disk full).
int ReadExact(HANDLE file, void* buffer, DWORD count);
int WriteExact(HANDLE file, const void* buffer, DWORD count);
// Closes the files of an extraction cut short, unloads velmkit, deletes every
// extracted file (10 tries a second apart while one is in use) with the
// folders it made, removes the temporary folder and frees the path buffers.
void RemoveTempFiles();

// The extracted files, for the tests: count and the i-th full path.
int ExtractedFileCount();
const wchar_t* ExtractedFilePath(int index);
// Test seam: the wait between deletion attempts (1000 ms).
void SetDeleteRetryWait(DWORD milliseconds);

}  // namespace velm
