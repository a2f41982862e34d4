// PtrArray, its typed views, IndexList and the pointer-buffer helpers.
#include "velm/containers.h"

#include <climits>
#include <cstring>
#include <initializer_list>

#include "velm/memory.h"

namespace {

// Growable storage in three forms: an array of pointer-sized values, a doubly linked list whose
// nodes sit in one pool, and helpers that resize a caller's pointer buffer. The array stores no
// capacity: SetSize works it out from count, so the block must hold at least count rounded up to
// 16 entries, with zeros past count. The typed views add casts over that same block and count. The
// list threads live and free nodes through the same prev and next fields as pool indices, 0
// meaning none. An insertion takes a node from the free list, growing the pool when that list is
// empty, and then links it in.
constexpr int kStep = 16;

// 0 stays 0, 1 and 16 give 16, 17 gives 32. The sum n + 15 must not pass INT_MAX.
int RoundUp16(int n) { return (n + kStep - 1) / kStep * kStep; }

// A store that the compiler must keep even when the object's life ends right
// after it: callers of the exported destructors read the fields afterwards.
template <typename T>
void StoreKept(T* field, T value) {
  *static_cast<volatile T*>(field) = value;
}

template <typename T>
bool Realloc(size_t count, T** block) {
  // Rejects a count whose byte size would wrap: with a 32-bit size_t and 4-byte entries,
  // 0x40000000 entries would come out as 0 bytes.
  if (count > SIZE_MAX / sizeof(T)) return false;
  return MemRealloc(count * sizeof(T), reinterpret_cast<void**>(block)) != 0;
}

}  // namespace

// ---- PtrArray ---------------------------------------------------------------

PtrArray::PtrArray() : count(0), data(nullptr) {}

PtrArray::PtrArray(const PtrArray& other) : count(0), data(nullptr) { CopyFrom(other); }

PtrArray::~PtrArray() {
  MemFree(reinterpret_cast<void**>(&data));
  StoreKept(&data, static_cast<intptr_t*>(nullptr));
  StoreKept(&count, 0);
}

PtrArray& PtrArray::operator=(const PtrArray& other) {
  // The self test is needed: CopyFrom reads other.count after RemoveAll, which for the same object
  // has already set it to 0.
  if (this != &other) CopyFrom(other);
  return *this;
}

// Builds the copy before dropping the old contents, so a failed allocation returns false and
// leaves this array as it was. An empty source empties the target and counts as success.
bool PtrArray::CopyFrom(const PtrArray& other) {
  if (other.count <= 0 || !other.data) {
    RemoveAll();
    return true;
  }
  intptr_t* copy = nullptr;
  if (!MemAllocZero(static_cast<size_t>(RoundUp16(other.count)) * sizeof(intptr_t), reinterpret_cast<void**>(&copy)))
    return false;
  std::memcpy(copy, other.data, static_cast<size_t>(other.count) * sizeof(intptr_t));
  RemoveAll();
  data = copy;
  count = other.count;
  return true;
}

// Entries at and beyond `count` are kept zero, so a later growth exposes zeros.
int PtrArray::SetSize(int n) {
  if (n < 0) return 0;
  if (n == 0) {
    RemoveAll();
    return 1;
  }
  // Leaves headroom for both roundings: capacity can exceed n by 15, and the reallocation below
  // adds 16 more.
  if (n > INT_MAX - 2 * kStep) return 0;
  const int capacity = RoundUp16(n);
  if (!data) {
    if (!MemAllocZero(static_cast<size_t>(capacity) * sizeof(intptr_t), reinterpret_cast<void**>(&data))) return 0;
  } else if (capacity != RoundUp16(count)) {
    // The block grows or shrinks; everything in it from the smaller of the two
    // counts on is zeroed (a shrunk block no longer holds the old tail).
    const int entries = capacity + kStep;
    // Going from 16 to 17 entries gives capacity 32 and a block of 48, cleared from entry 16 on. A
    // failure returns before count changes.
    if (!Realloc(static_cast<size_t>(entries), &data)) return 0;
    const int from = n < count ? n : count;
    std::memset(data + from, 0, static_cast<size_t>(entries - from) * sizeof(intptr_t));
  } else if (n < count) {
    std::memset(data + n, 0, static_cast<size_t>(count - n) * sizeof(intptr_t));
  }
  // Growth within the same step, such as 3 to 10, needs no other work: the block already has the
  // room and the entries it exposes are zero.
  count = n;
  return 1;
}

int PtrArray::Add(intptr_t value) {
  if (!SetSize(count + 1)) return -1;
  data[count - 1] = value;
  return count - 1;
}

// An index out of range reads as 0, which a caller cannot tell from a stored 0.
intptr_t PtrArray::ItemAt(int index) const { return index >= 0 && index < count ? data[index] : 0; }

intptr_t PtrArray::GetAt(int index) const { return ItemAt(index); }

// Returns value even when the index is out of range and nothing was stored, so the result does not
// show whether the write happened.
intptr_t PtrArray::SetAt(int index, intptr_t value) {
  if (index >= 0 && index < count) data[index] = value;
  return value;
}

// Entries skipped by the growth read as zero: setting index 5 in an array of 2 makes count 6 and
// leaves entries 2 to 4 zero.
int PtrArray::SetAtGrow(int index, intptr_t value) {
  if (index < 0) return 0;
  if (index >= count && !SetSize(index + 1)) return 0;
  data[index] = value;
  return 1;
}

void PtrArray::ClearAt(int index) {
  if (index >= 0 && index < count) data[index] = 0;
}

// Inserts n copies of value before index; index equal to count appends. SetSize must come first,
// as it makes the room that the tail is shifted into and may move the block.
int PtrArray::InsertAt(int index, intptr_t value, int n) {
  if (index < 0 || index > count || n < 0) return 0;
  if (n == 0) return 1;
  if (n > INT_MAX - 2 * kStep - count) return 0;
  const int old = count;
  if (!SetSize(count + n)) return 0;
  std::memmove(data + index + n, data + index, static_cast<size_t>(old - index) * sizeof(intptr_t));
  for (int i = 0; i < n; ++i) data[index + i] = value;
  return 1;
}

int PtrArray::RemoveAt(int index, int n) {
  if (index < 0 || index >= count || n <= 0) return count;
  // Comparing n with the entries left, rather than adding first, keeps index + n from overflowing.
  // With count 5, index 3 and n 10, end is 5 and two entries go.
  const int end = n > count - index ? count : index + n;
  const int removed = end - index;
  std::memmove(data + index, data + end, static_cast<size_t>(count - end) * sizeof(intptr_t));
  std::memset(data + count - removed, 0, static_cast<size_t>(removed) * sizeof(intptr_t));
  // The block keeps its size here, so it may be larger than count suggests. SetSize goes by count
  // alone and can reallocate at the next step of 16 even where room was left.
  count -= removed;
  return count;
}

void PtrArray::RemoveAll() {
  MemFree(reinterpret_cast<void**>(&data));
  count = 0;
}

int PtrArray::GetCount() const { return count; }

// ---- Typed views --------------------------------------------------------------

TypedPtrArray::TypedPtrArray() {}
TypedPtrArray::TypedPtrArray(const TypedPtrArray& other) : PtrArray(other) {}
TypedPtrArray::~TypedPtrArray() {}

TypedPtrArray& TypedPtrArray::operator=(const TypedPtrArray& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

// Takes any PtrArray, so one typed view can be filled from another; the self test also catches
// this same object passed as its base.
TypedPtrArray& TypedPtrArray::operator=(const PtrArray& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

int TypedPtrArray::Add(void* value) { return PtrArray::Add(reinterpret_cast<intptr_t>(value)); }
void* TypedPtrArray::ItemAt(int index) const { return reinterpret_cast<void*>(PtrArray::ItemAt(index)); }
void* TypedPtrArray::GetAt(int index) const { return reinterpret_cast<void*>(PtrArray::GetAt(index)); }
int TypedPtrArray::InsertAt(int index, void* value, int n) {
  return PtrArray::InsertAt(index, reinterpret_cast<intptr_t>(value), n);
}
void* TypedPtrArray::SetAt(int index, void* value) {
  return reinterpret_cast<void*>(PtrArray::SetAt(index, reinterpret_cast<intptr_t>(value)));
}
int TypedPtrArray::SetAtGrow(int index, void* value) {
  return PtrArray::SetAtGrow(index, reinterpret_cast<intptr_t>(value));
}
void** TypedPtrArray::GetData() { return reinterpret_cast<void**>(data); }
// No range check, unlike GetAt, and the reference points into the block: it is dead once a call
// that resizes or empties the array replaces that block.
void*& TypedPtrArray::operator[](int index) { return reinterpret_cast<void**>(data)[index]; }
void*& TypedPtrArray::ElementAt(int index) { return reinterpret_cast<void**>(data)[index]; }

TypedValueArray::TypedValueArray() {}
TypedValueArray::~TypedValueArray() {}

TypedValueArray& TypedValueArray::operator=(const TypedValueArray& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

TypedValueArray& TypedValueArray::operator=(const PtrArray& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

intptr_t* TypedValueArray::GetData() { return data; }
const intptr_t& TypedValueArray::ElementAt(int index) const { return data[index]; }

// ---- IndexList ----------------------------------------------------------------

IndexList::IndexList()
    : freeHead(0), first(0), freeTail(0), last(0), nodeCount(0), freeCount(0), growBy(32), pool(nullptr) {}

// Starts from an empty list so that the assignment has valid fields to work on; if its allocation
// fails, the new list stays empty.
IndexList::IndexList(const IndexList& other) : IndexList() { *this = other; }

IndexList::~IndexList() {
  MemFree(reinterpret_cast<void**>(&pool));
  StoreKept(&pool, static_cast<IndexListNode*>(nullptr));
  for (int32_t* field : {&freeHead, &first, &freeTail, &last, &nodeCount, &freeCount}) StoreKept(field, 0);
}

// Copies the pool whole, free nodes included, so an index valid in the source names the same value
// in the copy.
IndexList& IndexList::operator=(const IndexList& other) {
  if (this == &other) return *this;
  IndexListNode* copy = nullptr;
  if (other.pool && other.nodeCount > 0) {
    const size_t bytes = static_cast<size_t>(other.nodeCount) * sizeof(IndexListNode);
    if (!MemAlloc(bytes, reinterpret_cast<void**>(&copy))) return *this;  // unchanged when memory fails
    std::memcpy(copy, other.pool, bytes);
  }
  MemFree(reinterpret_cast<void**>(&pool));
  freeHead = other.freeHead;
  first = other.first;
  freeTail = other.freeTail;
  last = other.last;
  nodeCount = copy ? other.nodeCount : 0;
  freeCount = copy ? other.freeCount : 0;
  growBy = other.growBy;
  pool = copy;
  if (!copy) freeHead = first = freeTail = last = 0;
  return *this;
}

void IndexList::SetGrowBy(int step) {
  if (step > 0) growBy = step;
}

// Guards the methods that take an index from callers: it turns down 0, indices outside the pool
// and nodes now on the free list.
bool IndexList::IsLive(int index) const {
  return pool && index > 0 && index < nodeCount && pool[index].inUse;
}

// Makes sure the free list has a node. A first pool with the default step has 32 nodes: 1 to 31 go
// on the free list and freeCount becomes 1 + 31 = 32, so GetCount gives 0.
int IndexList::Grow() {
  if (freeHead) return 1;
  const int step = growBy > 0 ? growBy : 32;
  int start, total;
  if (!pool) {
    // Node 0 is unusable because index 0 means none, so a first pool needs two nodes to offer one.
    total = step < 2 ? 2 : step;
    if (!MemAllocZero(static_cast<size_t>(total) * sizeof(IndexListNode), reinterpret_cast<void**>(&pool))) return 0;
    start = 1;
    nodeCount = total;
    freeCount = 1;  // node 0, never used, counts as free
  } else {
    if (nodeCount > INT_MAX - step) return 0;
    total = nodeCount + step;
    if (!Realloc(static_cast<size_t>(total), &pool)) return 0;
    // New nodes must start with inUse clear, or IsLive would accept indices that were never handed
    // out.
    std::memset(pool + nodeCount, 0, static_cast<size_t>(step) * sizeof(IndexListNode));
    start = nodeCount;
    nodeCount = total;
  }
  for (int i = start; i < total; ++i) AppendFree(i);
  freeCount += total - start;
  return 1;
}

// Leaves freeCount to the caller: Grow adds a whole batch at once, RemoveAt adds one. Nodes join
// at the tail and are taken from the head, so a removed index is reused only after the nodes freed
// before it.
void IndexList::AppendFree(int node) {
  pool[node].prev = freeTail;
  pool[node].next = 0;
  if (freeTail)
    pool[freeTail].next = node;
  else
    freeHead = node;
  freeTail = node;
}

// The node comes back marked in use but in no list, so the caller must link it. Returns 0 when the
// pool cannot grow.
int IndexList::TakeFreeNode(intptr_t value) {
  if (!Grow()) return 0;
  const int node = freeHead;
  freeHead = pool[node].next;
  if (freeHead)
    pool[freeHead].prev = 0;
  else
    freeTail = 0;
  --freeCount;
  pool[node].prev = pool[node].next = 0;
  pool[node].value = value;
  pool[node].inUse = 1;
  return node;
}

// An after of 0 puts the node in front of the first one; first and last are updated when the node
// lands at an end.
void IndexList::LinkAfter(int node, int after) {
  const int next = after ? pool[after].next : first;
  pool[node].prev = after;
  pool[node].next = next;
  if (after)
    pool[after].next = node;
  else
    first = node;
  if (next)
    pool[next].prev = node;
  else
    last = node;
}

// Leaves value and inUse alone, so MoveAfter can link the same node again under the same index.
void IndexList::Unlink(int node) {
  const int prev = pool[node].prev, next = pool[node].next;
  if (prev)
    pool[prev].next = next;
  else
    first = next;
  if (next)
    pool[next].prev = prev;
  else
    last = prev;
  pool[node].prev = pool[node].next = 0;
}

int IndexList::AddHead(intptr_t value) {
  const int node = TakeFreeNode(value);
  if (node) LinkAfter(node, 0);
  return node;
}

int IndexList::AddTail(intptr_t value) {
  const int node = TakeFreeNode(value);
  if (node) LinkAfter(node, last);
  return node;
}

int IndexList::InsertAfter(int index, intptr_t value) {
  if (index == 0) return AddHead(value);
  // An index past the pool means the end of the list, while a negative index or a free node inside
  // the pool is refused with 0.
  if (index >= nodeCount) return AddTail(value);
  if (!IsLive(index)) return 0;
  // Taking a node may move the pool, but index still names the same node because it is a position
  // and not a pointer.
  const int node = TakeFreeNode(value);
  if (node) LinkAfter(node, index);
  return node;
}

int IndexList::InsertBefore(int index, intptr_t value) {
  if (!IsLive(index)) return 0;
  const int prev = pool[index].prev;
  return prev ? InsertAfter(prev, value) : AddHead(value);
}

void IndexList::MoveAfter(int index, int after) {
  if (index == after || !IsLive(index) || (after != 0 && !IsLive(after))) return;
  // Unlinking comes first because LinkAfter reads the neighbours as they are: moving the first
  // node to the front would otherwise link it to itself. In the list 1, 2, 3, moving 1 after 2
  // gives 2, 1, 3.
  Unlink(index);
  LinkAfter(index, after);
}

int IndexList::RemoveAt(int index) {
  if (!IsLive(index)) return 0;
  // Must precede AppendFree, which overwrites the prev and next that the live neighbours are
  // reached through.
  Unlink(index);
  pool[index].value = 0;
  pool[index].inUse = 0;
  AppendFree(index);
  ++freeCount;
  return 1;
}

void IndexList::RemoveAll() {
  MemFree(reinterpret_cast<void**>(&pool));
  freeHead = first = freeTail = last = 0;
  nodeCount = freeCount = 0;
}

int IndexList::Find(intptr_t value) const {
  for (int node = first; node; node = pool[node].next)
    if (pool[node].value == value) return node;
  return 0;
}

intptr_t IndexList::GetAt(int index) const { return IsLive(index) ? pool[index].value : 0; }

void IndexList::SetAt(int index, intptr_t value) {
  if (IsLive(index)) pool[index].value = value;
}

// Returns the value at the cursor and steps the cursor on, to 0 after the last node. Loop on the
// cursor, since a stored value may itself be 0. The node just returned may be removed during the
// walk, but if the one now under the cursor is removed, the walk ends there.
intptr_t IndexList::GetNext(int* cursor) const {
  if (!cursor) return 0;
  if (!IsLive(*cursor)) {
    *cursor = 0;
    return 0;
  }
  const IndexListNode& node = pool[*cursor];
  *cursor = node.next;
  return node.value;
}

intptr_t IndexList::GetPrev(int* cursor) const {
  if (!cursor) return 0;
  if (!IsLive(*cursor)) {
    *cursor = 0;
    return 0;
  }
  const IndexListNode& node = pool[*cursor];
  *cursor = node.prev;
  return node.value;
}

// Node 0 is in both totals and cancels out, leaving the live nodes.
int IndexList::GetCount() const { return nodeCount - freeCount; }
int IndexList::GetHead() const { return first; }
int IndexList::GetTail() const { return last; }

// ---- Pointer buffers ------------------------------------------------------------

// Makes room for entry `needed`: the capacity becomes the next multiple of 16
// above it. On failure the block and the capacity stay as they were.
extern "C" int GrowPtrBuffer(void*** buffer, int, int* capacity, int needed) {
  if (!buffer || !capacity || needed < 0) return 0;
  if (needed < *capacity) return 1;
  if (needed > INT_MAX - kStep) return 0;
  // An index equal to the capacity needs a further step: needed 16 gives 32, while needed 15 gives
  // 16.
  const int rounded = (needed / kStep + 1) * kStep;
  if (!Realloc(static_cast<size_t>(rounded), buffer)) return 0;
  *capacity = rounded;
  return 1;
}

// Fits the capacity to count rounded up to 16, so 20 entries in a buffer of 64 leave 32, and a
// count of 0 frees the buffer. When reallocation fails it returns 0 with the capacity unchanged.
extern "C" int ShrinkPtrBuffer(void*** buffer, int, int* capacity, int count) {
  if (!buffer || !capacity || count < 0) return 0;
  const int rounded = RoundUp16(count);
  if (rounded == *capacity) return 1;
  if (rounded == 0) {
    MemFree(reinterpret_cast<void**>(buffer));
    *capacity = 0;
    return 1;
  }
  if (!Realloc(static_cast<size_t>(rounded), buffer)) return 0;
  *capacity = rounded;
  return 1;
}

// Removes entry `index`; returns the new count, or -1 (nothing changed) for an
// index outside the buffer's entries.
extern "C" int RemovePtrBufferItem(void*** buffer, int* count, int* capacity, int index) {
  if (!buffer || !*buffer || !count || !capacity || index < 0 || index >= *count) return -1;
  void** items = *buffer;
  std::memmove(items + index, items + index + 1, static_cast<size_t>(*count - index - 1) * sizeof(void*));
  --*count;
  items[*count] = nullptr;
  // A step of 16 goes only when more than 16 entries are then spare.
  if (*capacity - *count > kStep) {
    // With capacity 32, dropping to 16 entries changes nothing, while dropping to 15 cuts it to
    // 16. If the reallocation fails, the old capacity stays and the removal still stands.
    const int reduced = *capacity - kStep;
    if (reduced <= 0) {
      MemFree(reinterpret_cast<void**>(buffer));
      *capacity = 0;
    } else if (Realloc(static_cast<size_t>(reduced), buffer)) {
      *capacity = reduced;
    }
  }
  return *count;
}
