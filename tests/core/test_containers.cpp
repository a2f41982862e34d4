// PtrArray and its typed views, IndexList and the pointer-buffer helpers.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/seams.h"
#include "velm/containers.h"
#include "velm/memory.h"

namespace {

std::vector<intptr_t> Values(const PtrArray& a) { return std::vector<intptr_t>(a.data, a.data + a.count); }

PtrArray Make(std::initializer_list<intptr_t> values) {
  PtrArray a;
  for (intptr_t v : values) a.Add(v);
  return a;
}

// GetNext returns the value at the cursor and moves the cursor on. Index 0 never holds a value, so
// a cursor of 0 marks the end of the list.
std::vector<intptr_t> Walk(const IndexList& list) {
  std::vector<intptr_t> out;
  int cursor = list.GetHead();
  while (cursor) out.push_back(list.GetNext(&cursor));
  return out;
}

// This follows the backward links. Comparing it with Walk shows that an operation kept both
// directions consistent.
std::vector<intptr_t> WalkBack(const IndexList& list) {
  std::vector<intptr_t> out;
  int cursor = list.GetTail();
  while (cursor) out.push_back(list.GetPrev(&cursor));
  return out;
}

}  // namespace

TEST(PtrArray, SetSizeRoundsCapacityToSixteenAndZeroes) {
  PtrArray a;
  // 17 entries round up to a capacity of 32, which is what the block size shows, while count keeps
  // the requested 17.
  ASSERT_EQ(a.SetSize(17), 1);
  EXPECT_EQ(MemSize(a.data), 32 * sizeof(intptr_t));
  for (int i = 0; i < 17; ++i) EXPECT_EQ(a.data[i], 0);
  intptr_t* block = a.data;
  ASSERT_EQ(a.SetSize(20), 1);
  EXPECT_EQ(a.data, block);  // same rounded capacity: the block is kept
  EXPECT_EQ(a.count, 20);
  a.data[19] = 7;
  ASSERT_EQ(a.SetSize(10), 1);
  ASSERT_EQ(a.SetSize(20), 1);
  EXPECT_EQ(a.data[19], 0);  // entries that come back are new, hence zero
  ASSERT_EQ(a.SetSize(0), 1);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.count, 0);
}

// Shrinking to a smaller block and growing again never touches memory outside
// the block (guard pages) and brings back zeros.
TEST(PtrArray, ShrinkingToASmallerBlockStaysInsideIt) {
  velm::SetGuardPageMode(true);
  PtrArray a;
  ASSERT_EQ(a.SetSize(100), 1);
  // The entries are filled with nonzero values, so any that came back stale after the shrink would
  // show up in the zero check below.
  for (int i = 0; i < 100; ++i) a.data[i] = i + 1;
  ASSERT_EQ(a.SetSize(10), 1);
  EXPECT_LE(MemSize(a.data), 32 * sizeof(intptr_t));
  EXPECT_EQ(a.GetAt(9), 10);
  ASSERT_EQ(a.SetSize(40), 1);
  EXPECT_EQ(a.GetAt(9), 10);
  for (int i = 10; i < 40; ++i) EXPECT_EQ(a.GetAt(i), 0) << i;
  a.RemoveAll();
}

TEST(PtrArray, SetSizeFailureKeepsCount) {
  PtrArray a;
  for (int i = 0; i < 16; ++i) a.Add(i);
  // Failures are armed anew before each of the two growing calls. Both must leave the old block,
  // its 16 values and the count as they were, so the array stays usable after running out of
  // memory.
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(a.SetSize(100), 0);
  EXPECT_EQ(a.count, 16);
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(a.Add(16), -1);  // the 17th entry needs a larger block
  EXPECT_EQ(a.count, 16);
  EXPECT_EQ(a.GetAt(15), 15);
  velm::ClearAllocFailures();
  // With memory available again the same Add succeeds and returns the index of the new entry.
  EXPECT_EQ(a.Add(16), 16);
}

TEST(PtrArray, AccessorsAreRangeChecked) {
  PtrArray a = Make({10, 20});
  EXPECT_EQ(a.GetAt(1), 20);
  EXPECT_EQ(a.ItemAt(-1), 0);
  EXPECT_EQ(a.GetAt(2), 0);
  // SetAt hands back the value it was given even when the index is out of range, so its result
  // does not tell whether anything was stored. The unchanged count and values do.
  EXPECT_EQ(a.SetAt(5, 99), 99);
  EXPECT_EQ(a.count, 2);
  a.ClearAt(0);
  a.ClearAt(7);
  EXPECT_EQ(Values(a), (std::vector<intptr_t>{0, 20}));
  EXPECT_EQ(a.SetAtGrow(-1, 1), 0);
  // Writing at index 4 of a two-entry array extends it to five entries, and the skipped entries 2
  // and 3 read as zero.
  EXPECT_EQ(a.SetAtGrow(4, 50), 1);
  EXPECT_EQ(Values(a), (std::vector<intptr_t>{0, 20, 0, 0, 50}));
  EXPECT_EQ(a.GetCount(), 5);
}

TEST(PtrArray, InsertAndRemove) {
  struct Case {
    const char* name;
    std::vector<intptr_t> start;
    bool insert;
    int index, n;
    // The meaning depends on the operation: InsertAt returns 1 or 0 for success, while RemoveAt
    // returns the count afterwards, also when it removed nothing. Removing 4 entries from index 3
    // of 5 is cut to the 2 that exist, giving 3.
    int result;
    std::vector<intptr_t> expected;
  } cases[] = {
      {"insert inside", {1, 2, 3, 4}, true, 2, 3, 1, {1, 2, 9, 9, 9, 3, 4}},
      {"insert at end", {1, 2}, true, 2, 1, 1, {1, 2, 9}},
      {"insert past end", {1, 2}, true, 3, 1, 0, {1, 2}},
      {"insert into empty", {}, true, 0, 2, 1, {9, 9}},
      {"remove cut at end", {1, 2, 3, 4, 5}, false, 3, 4, 3, {1, 2, 3}},
      {"remove middle", {1, 2, 3, 4, 5}, false, 1, 2, 3, {1, 4, 5}},
      {"remove beyond count", {1, 2}, false, 2, 1, 2, {1, 2}},
      {"remove negative", {1, 2}, false, -1, 1, 2, {1, 2}},
  };
  for (const Case& c : cases) {
    PtrArray a;
    for (intptr_t v : c.start) a.Add(v);
    const int result = c.insert ? a.InsertAt(c.index, 9, c.n) : a.RemoveAt(c.index, c.n);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(Values(a), c.expected) << c.name;
    // Reading beyond count is within the block here, because the starting arrays have at most five
    // entries and a block holds at least sixteen.
    if (!c.insert && a.data) {
      // Freed tail entries are zero.
      for (int i = a.count; i < static_cast<int>(c.start.size()); ++i) EXPECT_EQ(a.data[i], 0) << c.name;
    }
  }
}

TEST(PtrArray, CopiesAreDeep) {
  PtrArray a = Make({1, 2, 3});
  PtrArray b;
  b = a;
  ASSERT_NE(b.data, a.data);
  b.SetAt(0, 42);
  EXPECT_EQ(a.GetAt(0), 1);
  PtrArray c(a);
  EXPECT_NE(c.data, a.data);
  EXPECT_EQ(Values(c), Values(a));
  // Self-assignment must not release the block before copying from it.
  a = a;
  EXPECT_EQ(Values(a), (std::vector<intptr_t>{1, 2, 3}));
  // Assigning an empty array releases the old block and leaves a null pointer rather than a block
  // of zero entries.
  b = PtrArray();
  EXPECT_EQ(b.count, 0);
  EXPECT_EQ(b.data, nullptr);
}

TEST(TypedArrays, ForwardAndCopyDeeply) {
  int x = 0, y = 0;
  TypedPtrArray p;
  EXPECT_EQ(p.Add(&x), 0);
  EXPECT_EQ(p.Add(&y), 1);
  EXPECT_EQ(p.GetAt(1), &y);
  EXPECT_EQ(p.ItemAt(5), nullptr);
  // After this insertion the array is y, x, y. SetAt then makes it y, x, x, and growing to index 4
  // adds a null and a final y.
  EXPECT_EQ(p.InsertAt(0, &y, 1), 1);
  EXPECT_EQ(p[0], &y);
  EXPECT_EQ(p.ElementAt(1), &x);
  EXPECT_EQ(p.SetAt(2, &x), &x);
  EXPECT_EQ(p.SetAtGrow(4, &y), 1);
  EXPECT_EQ(p.GetCount(), 5);
  EXPECT_EQ(p.GetData()[4], &y);

  TypedPtrArray q;
  q = p;
  EXPECT_NE(q.GetData(), p.GetData());
  // Index access gives a reference into the copy's own block, so writing through it must not show
  // in the source.
  q[0] = nullptr;
  EXPECT_EQ(p[0], &y);
  TypedPtrArray r(p);
  EXPECT_NE(r.GetData(), p.GetData());

  PtrArray base = Make({5, 6});
  TypedValueArray v;
  v = base;
  EXPECT_NE(v.GetData(), base.data);
  EXPECT_EQ(v.ElementAt(1), 6);
  TypedValueArray w;
  w = v;
  EXPECT_NE(w.GetData(), v.GetData());
  EXPECT_EQ(w.ElementAt(0), 5);
  // A typed pointer array also accepts the untyped base. It takes its two integers bit for bit as
  // pointers, which are never followed here.
  p = base;
  EXPECT_EQ(p.GetCount(), 2);
  EXPECT_NE(reinterpret_cast<intptr_t*>(p.GetData()), base.data);
}

// Node 0 of the pool is reserved because index 0 means "none", so 32 nodes hold 31 values. The
// 32nd value makes the pool grow by another 32 and receives index 32.
TEST(IndexList, DefaultStepHolds31ValuesBeforeGrowing) {
  IndexList list;
  for (int i = 1; i <= 31; ++i) EXPECT_EQ(list.AddTail(i * 10), i);
  EXPECT_EQ(list.nodeCount, 32);
  EXPECT_EQ(list.GetCount(), 31);
  EXPECT_EQ(list.AddTail(320), 32);
  EXPECT_EQ(list.nodeCount, 64);
  EXPECT_EQ(list.GetCount(), 32);
  std::vector<intptr_t> expected;
  for (int i = 1; i <= 32; ++i) expected.push_back(i * 10);
  EXPECT_EQ(Walk(list), expected);
}

// The indexes handed out follow the order of the calls, not the position in the list: b is 1, a is
// 2, d is 3 and c is 4. They stay valid while nodes are linked and moved around them.
TEST(IndexList, LinksHeadTailInsertAndMove) {
  IndexList list;
  const int b = list.AddTail('b');
  const int a = list.AddHead('a');
  const int d = list.AddTail('d');
  const int c = list.InsertBefore(d, 'c');
  EXPECT_EQ(Walk(list), (std::vector<intptr_t>{'a', 'b', 'c', 'd'}));
  EXPECT_EQ(WalkBack(list), (std::vector<intptr_t>{'d', 'c', 'b', 'a'}));
  EXPECT_EQ(list.InsertAfter(0, 'z'), 5);          // index 0: at the front
  EXPECT_EQ(list.InsertAfter(1000, 'y'), 6);       // beyond the pool: at the back
  EXPECT_EQ(list.InsertBefore(a, 'x'), 7);         // before the head
  EXPECT_EQ(Walk(list), (std::vector<intptr_t>{'z', 'x', 'a', 'b', 'c', 'd', 'y'}));
  // A destination of 0 moves the node to the front, giving d z x a b c y. Moving a behind c then
  // gives d z x b c a y, and moving b behind itself changes nothing.
  list.MoveAfter(d, 0);
  list.MoveAfter(a, c);
  list.MoveAfter(b, b);
  EXPECT_EQ(Walk(list), (std::vector<intptr_t>{'d', 'z', 'x', 'b', 'c', 'a', 'y'}));
  EXPECT_EQ(list.GetHead(), d);
  EXPECT_EQ(list.Find('c'), c);
  EXPECT_EQ(list.Find('q'), 0);
  list.SetAt(c, 'C');
  EXPECT_EQ(list.GetAt(c), 'C');
  EXPECT_EQ(list.GetAt(0), 0);
  // The default pool has 32 nodes, so index 64 lies outside it and reads as 0.
  EXPECT_EQ(list.GetAt(64), 0);
  int cursor = 0;
  EXPECT_EQ(list.GetNext(&cursor), 0);
}

TEST(IndexList, RemovedNodesAreReusedFirstInFirstOut) {
  IndexList list;
  // The step must be set before the first value is added, since that addition creates the pool.
  list.SetGrowBy(4);  // nodes 1..3 free, then the pool grows by 4
  const int a = list.AddTail(1);
  const int b = list.AddTail(2);
  list.AddTail(3);
  EXPECT_EQ(list.nodeCount, 4);
  EXPECT_EQ(list.RemoveAt(b), 1);
  EXPECT_EQ(list.RemoveAt(a), 1);
  EXPECT_EQ(list.RemoveAt(a), 0);  // already free
  EXPECT_EQ(list.AddTail(4), b);   // removed first, reused first
  EXPECT_EQ(list.AddTail(5), a);
  EXPECT_EQ(list.nodeCount, 4);
  EXPECT_EQ(list.AddTail(6), 4);   // free chain empty: the pool grows
  EXPECT_EQ(list.nodeCount, 8);
  // The order follows the additions, although the nodes behind these values are 3, 2, 1 and 4.
  EXPECT_EQ(Walk(list), (std::vector<intptr_t>{3, 4, 5, 6}));
  EXPECT_EQ(list.GetCount(), 4);
}

// A node that has gone back to the free chain must not be linked or written through its old index,
// or the free chain and the list would become entangled. Inserting and moving refuse it as source
// and as destination.
TEST(IndexList, RefusesIndexesOfRemovedNodes) {
  IndexList list;
  const int a = list.AddTail(1);
  const int b = list.AddTail(2);
  const int c = list.AddTail(3);
  ASSERT_EQ(list.RemoveAt(b), 1);
  EXPECT_EQ(list.InsertAfter(b, 9), 0);
  EXPECT_EQ(list.InsertBefore(b, 9), 0);
  list.MoveAfter(b, a);
  list.MoveAfter(c, b);
  list.SetAt(b, 9);
  EXPECT_EQ(list.GetAt(b), 0);
  // A walk started from a removed node ends at once: the value is 0 and the cursor is set to 0.
  int cursor = b;
  EXPECT_EQ(list.GetNext(&cursor), 0);
  EXPECT_EQ(cursor, 0);
  EXPECT_EQ(Walk(list), (std::vector<intptr_t>{1, 3}));
  EXPECT_EQ(WalkBack(list), (std::vector<intptr_t>{3, 1}));
  EXPECT_EQ(list.GetCount(), 2);
  // Unlike InsertAfter, which takes index 0 as the front, InsertBefore refuses 0 and negative
  // indexes.
  EXPECT_EQ(list.InsertBefore(0, 9), 0);
  EXPECT_EQ(list.InsertBefore(-3, 9), 0);
}

TEST(IndexList, RemoveAllKeepsTheStepAndCopiesAreDeep) {
  IndexList list;
  list.SetGrowBy(8);
  list.AddTail(1);
  list.AddTail(2);
  IndexList copy;
  copy = list;
  EXPECT_NE(copy.pool, list.pool);
  copy.SetAt(copy.GetHead(), 100);
  EXPECT_EQ(Walk(list), (std::vector<intptr_t>{1, 2}));
  EXPECT_EQ(Walk(copy), (std::vector<intptr_t>{100, 2}));
  IndexList built(list);
  EXPECT_NE(built.pool, list.pool);
  EXPECT_EQ(Walk(built), (std::vector<intptr_t>{1, 2}));
  list.RemoveAll();
  EXPECT_EQ(list.pool, nullptr);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.growBy, 8);
  // The emptied list builds a new pool of 8 nodes with the step it kept. The copy has its own
  // pool, so neither the release nor the new value affects it.
  list.AddTail(5);
  EXPECT_EQ(list.nodeCount, 8);
  EXPECT_EQ(Walk(copy), (std::vector<intptr_t>{100, 2}));
}

TEST(IndexList, OutOfMemoryAddsNothing) {
  IndexList list;
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(list.AddTail(1), 0);
  EXPECT_EQ(list.GetCount(), 0);
  velm::ClearAllocFailures();
  // With a step of 2 only one node can hold a value, so the second addition needs a larger pool
  // and meets the injected failure.
  list.SetGrowBy(2);
  EXPECT_EQ(list.AddTail(1), 1);
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(list.AddTail(2), 0);
  EXPECT_EQ(Walk(list), (std::vector<intptr_t>{1}));
  EXPECT_EQ(list.nodeCount, 2);
}

TEST(PtrBuffer, GrowShrinkAndRemove) {
  void** buffer = nullptr;
  int capacity = 0, count = 0;
  EXPECT_EQ(GrowPtrBuffer(&buffer, 0, &capacity, 0), 1);
  EXPECT_EQ(capacity, 16);
  for (intptr_t i = 0; i < 40; ++i) {
    // The last argument is the index about to be written, so the capacity must exceed it: index 16
    // raises it to 32 and index 32 to 48.
    ASSERT_EQ(GrowPtrBuffer(&buffer, 0, &capacity, count), 1);
    buffer[count++] = reinterpret_cast<void*>(i + 1);
  }
  EXPECT_EQ(capacity, 48);
  EXPECT_EQ(GrowPtrBuffer(&buffer, 0, &capacity, 47), 1);  // below capacity: nothing
  EXPECT_EQ(capacity, 48);

  // Removing an entry moves the rest down; capacity drops by 16 only once more
  // than 16 entries are spare.
  EXPECT_EQ(RemovePtrBufferItem(&buffer, &count, &capacity, 0), 39);
  EXPECT_EQ(buffer[0], reinterpret_cast<void*>(2));
  EXPECT_EQ(buffer[38], reinterpret_cast<void*>(40));
  EXPECT_EQ(capacity, 48);
  // Seven removals from the end take the count from 39 to 32, which leaves 48 - 32 = 16 spare and
  // keeps the block. The next removal makes it 17 spare, and the capacity falls to 32.
  for (int i = 0; i < 7; ++i) RemovePtrBufferItem(&buffer, &count, &capacity, count - 1);
  EXPECT_EQ(count, 32);
  EXPECT_EQ(capacity, 48) << "16 spare";
  EXPECT_EQ(RemovePtrBufferItem(&buffer, &count, &capacity, 31), 31);
  EXPECT_EQ(capacity, 32) << "17 spare";
  EXPECT_EQ(RemovePtrBufferItem(&buffer, &count, &capacity, 31), -1);  // index checked
  EXPECT_EQ(RemovePtrBufferItem(&buffer, &count, &capacity, -1), -1);
  EXPECT_EQ(count, 31);
  EXPECT_EQ(buffer[30], reinterpret_cast<void*>(32));

  // Count 17 at capacity 32: one removed leaves 16 spare, so the block stays.
  EXPECT_EQ(ShrinkPtrBuffer(&buffer, 0, &capacity, 17), 1);
  EXPECT_EQ(capacity, 32);
  // The caller owns the count, so the test simply sets it to reach the wanted number of spare
  // entries without removing any.
  count = 17;
  EXPECT_EQ(RemovePtrBufferItem(&buffer, &count, &capacity, 16), 16);
  EXPECT_EQ(capacity, 32);

  // The last block of 16 is kept when its last entry goes: 16 spare.
  EXPECT_EQ(ShrinkPtrBuffer(&buffer, 0, &capacity, 5), 1);
  EXPECT_EQ(capacity, 16);
  EXPECT_EQ(buffer[4], reinterpret_cast<void*>(6));
  count = 1;
  EXPECT_EQ(RemovePtrBufferItem(&buffer, &count, &capacity, 0), 0);
  EXPECT_EQ(capacity, 16);
  ASSERT_NE(buffer, nullptr);
  // The vacated slot is cleared, so no stale pointer remains in the block that is kept.
  EXPECT_EQ(buffer[0], nullptr);
  MemFree(reinterpret_cast<void**>(&buffer));
}

TEST(PtrBuffer, FailedGrowthKeepsBlockAndCapacity) {
  void** buffer = nullptr;
  int capacity = 0;
  ASSERT_EQ(GrowPtrBuffer(&buffer, 0, &capacity, 20), 1);
  EXPECT_EQ(capacity, 32);
  buffer[31] = reinterpret_cast<void*>(31);
  void** const old = buffer;
  // An index of 32 already fails to fit a capacity of 32, so both values need a larger block. On
  // failure the caller's pointer and capacity must still describe the old one.
  for (int needed : {32, 100}) {
    velm::InjectAllocFailures(0, 2);
    EXPECT_EQ(GrowPtrBuffer(&buffer, 0, &capacity, needed), 0) << needed;
    EXPECT_EQ(capacity, 32) << needed;
    EXPECT_EQ(buffer, old);
    EXPECT_EQ(buffer[31], reinterpret_cast<void*>(31));
  }
  velm::ClearAllocFailures();
  velm::InjectAllocFailures(0, 2);
  // Shrinking can fail as well. The larger block stays in use, and the capacity must keep saying
  // 32.
  EXPECT_EQ(ShrinkPtrBuffer(&buffer, 0, &capacity, 3), 0);
  EXPECT_EQ(capacity, 32);
  velm::ClearAllocFailures();
  MemFree(reinterpret_cast<void**>(&buffer));
}

// ---- The exported destructors ----

namespace {

// Members of the library's exports called by ordinal, as a caller of velmkit.dll
// does: `this` first (in ECX on i686).
#if defined(__i386__)
#define MEMBER_CALL __attribute__((thiscall))
#else
#define MEMBER_CALL
#endif
using Member0 = void(MEMBER_CALL*)(void*);
using Member1 = intptr_t(MEMBER_CALL*)(void*, intptr_t);

// GetProcAddress accepts an ordinal in place of a name when it is passed through MAKEINTRESOURCEA.
// A missing ordinal yields null, so callers check the result before use. F must match the export's
// real signature, since the cast checks nothing.
template <typename F>
F ByOrdinal(HMODULE module, int ordinal) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
}

}  // namespace

// The fields as a caller sees them in its own memory.
struct ArrayFields {
  int count;
  intptr_t* data;
};
struct ListFields {
  int32_t freeHead, first, freeTail, last, nodeCount, freeCount, growBy;
  IndexListNode* pool;
};
// Only the total sizes are compared. The order and types of the fields must be kept in step with
// the real classes by hand.
static_assert(sizeof(ArrayFields) == sizeof(PtrArray) && sizeof(ListFields) == sizeof(IndexList), "mirrors");

// The destructors leave the fields cleared where the caller can see them (a
// compiler may treat stores into an object whose life ends as dead).
TEST(Containers, ExportedDestructorsLeaveTheFieldsCleared) {
  HMODULE module = LoadLibraryW(L"velmkit.dll");
  ASSERT_NE(module, nullptr);
  const auto arrayMake = ByOrdinal<Member0>(module, 254);
  const auto arrayEnd = ByOrdinal<Member0>(module, 280);
  const auto arrayAdd = ByOrdinal<Member1>(module, 329);
  const auto listMake = ByOrdinal<Member0>(module, 255);
  const auto listEnd = ByOrdinal<Member0>(module, 281);
  const auto listAdd = ByOrdinal<Member1>(module, 333);
  ASSERT_TRUE(arrayMake && arrayEnd && arrayAdd && listMake && listEnd && listAdd);

  // The count starts at -1 so that a constructor that leaves it alone would be noticed. Twenty
  // additions go past the first block of 16 and make the destructor release a block that has
  // grown.
  ArrayFields array{-1, nullptr};
  arrayMake(&array);
  for (intptr_t v = 1; v <= 20; ++v) arrayAdd(&array, v);
  EXPECT_EQ(array.count, 20);
  arrayEnd(&array);
  EXPECT_EQ(array.count, 0);
  EXPECT_EQ(array.data, nullptr);

  ListFields list{};
  listMake(&list);
  for (intptr_t v = 1; v <= 3; ++v) listAdd(&list, v);
  EXPECT_EQ(list.last, 3);
  EXPECT_EQ(list.nodeCount, 32);
  listEnd(&list);
  for (int32_t field : {list.freeHead, list.first, list.freeTail, list.last, list.nodeCount, list.freeCount})
    EXPECT_EQ(field, 0);
  EXPECT_EQ(list.pool, nullptr);
  EXPECT_EQ(list.growBy, 32) << "the growth step stays";
  // The library is released last, because the function pointers above lead into it.
  FreeLibrary(module);
}
