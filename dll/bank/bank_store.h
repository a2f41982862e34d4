// The generic store under the six banks of a media context: tables of item
// pointers with 1-based handles, growth by 256 slots, item allocation,
// reference counts, the 16-bit checksum and the identical-item test. The
// image, font and sound banks build on these operations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velm/bank.h"

struct MediaContext;

// One bank: four head words, then `capacity` item pointers (slot i holds
// handle i + 1; an empty slot is null). One block, zero-filled when made.
struct BankTable {
  uint32_t count;      // highest handle ever given out; never lowered
  uint32_t capacity;   // item slots
  uint32_t flags;      // bit 0 while LockBank holds the bank
  uint32_t firstFree;  // slot index where the search for a free slot starts
  BankItem* items[1];  // `capacity` slots
};

namespace velm {

enum : int {
  kBankGrowth = 256,
  kBankPutAfterLast = 1,  // AddBankItem: after the last non-empty slot
  kBankZeroFill = 0x40,   // zero-fill the whole item block
};

// The bank's table, or null for a null context, a bank out of range or an
// absent bank.
BankTable* FindBankTable(MediaContext* context, int bank);

// Makes the bank with `capacity` slots when it is absent; grows it to at least
// `minimum` slots (rounded up to 256) when it is smaller. The table, or null
// (the old table stays when growing fails).
BankTable* CreateBankTable(MediaContext* context, int bank, uint32_t capacity);
BankTable* GrowBankTable(MediaContext* context, int bank, uint32_t minimum);

// One heap block of (size + 15) rounded down to 8 bytes; zero-filled with
// kBankZeroFill. Null when the size is unusable or memory runs out.
BankItem* AllocBankItem(uint64_t size, int options);
void FreeBankItem(BankItem* item);

// Adds an item: a copy of `source` (header and data byte for byte), or a
// zeroed header with the sizes stored and a reference count of 1. Returns the
// handle, or 0 with the bank unchanged.
uint32_t AddBankItem(MediaContext* context, int bank, uint32_t headerSize, uint32_t dataSize, int options,
                     const BankItem* source);
// Stores a new item under `handle`, replacing the item there; the new item
// takes the old item's reference count (0 for an empty slot). The source may
// be the item being replaced. Returns the handle, or 0 with the old item kept.
uint32_t SetBankItem(MediaContext* context, int bank, uint32_t handle, uint32_t headerSize, uint32_t dataSize,
                     int options, const BankItem* source);
// Remaining references; 0 when the item was freed or the slot was empty; -1
// for a null context, a bank out of range or absent, handle 0 or above count.
int ReleaseBankItem(MediaContext* context, int bank, uint32_t handle);
// New reference count, or 0 when there is no such item.
int AddBankItemRef(MediaContext* context, int bank, uint32_t handle);
// Handle of another item equal to `item` (checksum, sizes and the bytes after
// the common head), or 0.
uint32_t FindIdenticalBankItem(MediaContext* context, int bank, const BankItem* item);
// After a new item is complete: when an identical older item exists it gets
// one more reference, the new item is released and the older handle returned;
// otherwise `handle`.
uint32_t ShareIdenticalBankItem(MediaContext* context, int bank, uint32_t handle);

// Rotate-add checksum: each byte is added (mod 65536), then the sum is turned
// left by one bit.
uint32_t ComputeBankChecksum(const void* bytes, size_t length);
// Continues a checksum over further bytes.
uint32_t ContinueBankChecksum(uint32_t sum, const void* bytes, size_t length);
// 0 when equal, 1 otherwise.
int CompareBankBytes(const void* a, const void* b, size_t length);

// Called by FreeBank for every item of a bank before it is freed (set by the
// bank's owner): the image surface cache releases its cached surfaces, the
// sound bank stops the samples that read the item.
using BankItemRelease = void (*)(MediaContext* context, uint32_t handle, BankItem* item);
void SetBankItemRelease(int bank, BankItemRelease release);

}  // namespace velm
