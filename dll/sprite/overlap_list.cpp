// The overlap-list container's entry points. Assignment copies the entries
// into a block of the list's own: two lists never share one block, so each
// can grow and be freed on its own.
#include "velm/sprite.h"

SpriteOverlapList::SpriteOverlapList() = default;

SpriteOverlapList::~SpriteOverlapList() { RemoveAll(); }

SpriteOverlapList& SpriteOverlapList::operator=(const SpriteOverlapList& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

SpriteOverlapList& SpriteOverlapList::operator=(const PtrArray& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

int SpriteOverlapList::Append(intptr_t value) { return Add(value); }

int SpriteOverlapList::RemoveRange(int index, int n) { return RemoveAt(index, n); }

int SpriteOverlapList::Find(intptr_t value) const {
  for (int i = 0; i < count; ++i)
    if (data[i] == value) return i;
  return -1;
}

intptr_t SpriteOverlapList::At(int index) const { return data[index]; }

void SpriteOverlapList::Clear() { RemoveAll(); }

void SpriteOverlapList::Store(int index, intptr_t value) {
  if (static_cast<unsigned>(index) < static_cast<unsigned>(count)) data[index] = value;
}
