/*
 * Serialises both plug-in lists entry by entry, each built in its own writer behind a zero size
 * word that is patched once the length is known; optional fields override written values without
 * changing the layout.
 */
#include "plugins.h"

#include <algorithm>
#include <stdexcept>

#include "chunk_ids.h"

namespace velm::appwriter {

namespace {

uint16_t EntrySize(size_t size) {
  // Keeps the size within int16_t, so the extension list can also store it negated.
  if (size > 0x7FFF) throw std::length_error("a plug-in list entry beyond 32767 bytes");
  return static_cast<uint16_t>(size);
}

}  // namespace

uint16_t ExtensionList::ChunkId() const { return oldForm ? chunk::kExtensionsOld : chunk::kExtensions; }

Bytes ExtensionList::Encode(TextForm form) const {
  uint16_t slots = 0;
  // Slots 0 and 4 give 5, as gaps count; an empty list gives 0.
  for (const ExtensionEntry& e : entries) slots = std::max<uint16_t>(slots, static_cast<uint16_t>(e.slot + 1));
  ByteWriter out;
  out.U16(entryCountField.value_or(static_cast<uint32_t>(entries.size())));
  out.U16(pluginCount.value_or(slots));
  for (const ExtensionEntry& e : entries) {
    ByteWriter entry;
    entry.U16(0);
    entry.U16(e.slot);
    entry.U32(e.word4);
    if (!oldForm) entry.Raw(e.newFormBytes.data(), e.newFormBytes.size());
    entry.Raw(EncodeText(e.name, form));
    entry.Raw(EncodeText(e.subtitle, form));
    const int16_t size = static_cast<int16_t>(EntrySize(entry.Size()));
    // A skipped 20-byte entry stores -20, unless sizeField overrides it.
    entry.PatchU16(0, static_cast<uint16_t>(e.sizeField.value_or(e.skipped ? -size : size)));
    out.Raw(entry.Data());
  }
  return out.Take();
}

Bytes MovementPluginList::Encode(TextForm form) const {
  ByteWriter out;
  out.U16(countField.value_or(static_cast<uint32_t>(entries.size())));
  for (const MovementPluginEntry& e : entries) {
    ByteWriter entry;
    entry.U16(0);
    // The two u16 fields take 4 bytes, so 6 extra bytes put the name at 10.
    entry.U16(e.nameOffsetField.value_or(static_cast<uint32_t>(4 + e.extra.size())));
    entry.Raw(e.extra);
    entry.Raw(EncodeText(e.name, form));
    // The argument of value_or is evaluated regardless, so an overlong entry throws even when
    // sizeField is set.
    entry.PatchU16(0, e.sizeField.value_or(EntrySize(entry.Size())));
    out.Raw(entry.Data());
  }
  return out.Take();
}

}  // namespace velm::appwriter
