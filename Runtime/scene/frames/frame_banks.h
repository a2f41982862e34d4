// The per-frame banks: the library's banks of images, fonts, sounds and
// musics brought to the reference counts a frame needs, the maps between the
// application's item handles and the library's, and the item readers: short
// Ogg sounds become WAVE images through the sound filters, musics are written
// to "Mid<n>.mid" files of the application's temporary folder.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"

class CSoundManager;

namespace velm {

// Counting tables: one u32 per application handle plus one, per bank.
struct BankTables {
  uint32_t* Counts[kBankCount];
  uint32_t Sizes[kBankCount];
};

// Allocates zeroed tables for the application's banks; 0 or 8.
int AllocBankTables(PlayerApp* app, BankTables* tables);
void FreeBankTables(BankTables* tables);

// Callbacks of EnumObjectDefBankItems and of the event program's sound
// references: (handle, bank 0 image / 1 font / 2 sound / 3 music, the
// application, the tables).
void CountBankItem(uint16_t* handle, int kind, void* app, void* tables);
void CountLoadedBankItem(uint16_t* handle, int kind, void* app, void* tables);
void RemapBankItem(uint16_t* handle, int kind, void* app, void* tables);

// Brings the library's banks to the needed counts and leaves in each table
// the u16 library handle per application handle.
void LoadFrameBanks(PlayerApp* app, BankTables* tables);
// The same without releasing anything (bank items of one definition).
void LoadBankItemsForObject(PlayerApp* app, BankTables* tables);
// Releases the images made at run time.
void ReleaseRuntimeImages(PlayerApp* app);
// Releases every loaded item and frees the maps.
void FreeAppBanks(PlayerApp* app);
// The library handle of an application item, loading it (with one
// reference) when needed; 0 when it cannot be loaded.
uint32_t LoadBankItem(PlayerApp* app, int bank, uint32_t handle);
void SetBankHandleMapping(PlayerApp* app, int bank, uint32_t handle, uint32_t library);
int GetBankItemRefCount(PlayerApp* app, int bank, uint32_t library);
void AddBankItemRef(PlayerApp* app, int bank, uint32_t library);
void ReleaseBankItemRef(PlayerApp* app, int bank, uint32_t library);

// The number of the next music file, counted over the process.
extern uint32_t MusicFileCounter;
// A WAVE image (player block, *waveSize bytes) of an Ogg sound of 5 to 199,999
// bytes whose decoded size stays within 4.8 seconds of the output format;
// null when the sound stays as it is.
uint8_t* ConvertShortOgg(const uint8_t* data, uint32_t size, uint32_t* waveSize);

}  // namespace velm
