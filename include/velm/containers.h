// Containers shared by the library, the player and the plug-ins: a growable array
// of pointer-sized values, an index-addressed doubly linked list in a node pool,
// and helpers for bare pointer buffers that grow in steps of 16 entries. None of
// them is thread-safe.
#pragma once

#include "velm/platform.h"

// Growable array; the allocated capacity is the count rounded up to 16 entries.
class VELMKIT_API PtrArray {
 public:
  PtrArray();
  PtrArray(const PtrArray& other);
  ~PtrArray();
  PtrArray& operator=(const PtrArray& other);

  int SetSize(int n);
  int Add(intptr_t value);
  intptr_t ItemAt(int index) const;
  intptr_t GetAt(int index) const;
  intptr_t SetAt(int index, intptr_t value);
  int SetAtGrow(int index, intptr_t value);
  void ClearAt(int index);
  int InsertAt(int index, intptr_t value, int n);
  int RemoveAt(int index, int n);
  void RemoveAll();
  int GetCount() const;

  int count;
  intptr_t* data;

 protected:
  // Deep copy of another array's entries; false when memory fails (then this
  // array is left unchanged).
  bool CopyFrom(const PtrArray& other);
};
VELM_LAYOUT_SIZE(PtrArray, 8);
VELM_LAYOUT_OFFSET(PtrArray, data, 4);

// Typed view over PtrArray whose entries are pointers.
class VELMKIT_API TypedPtrArray : public PtrArray {
 public:
  TypedPtrArray();
  TypedPtrArray(const TypedPtrArray& other);
  ~TypedPtrArray();
  TypedPtrArray& operator=(const TypedPtrArray& other);
  TypedPtrArray& operator=(const PtrArray& other);

  int Add(void* value);
  void* ItemAt(int index) const;
  void* GetAt(int index) const;
  int InsertAt(int index, void* value, int n);
  void* SetAt(int index, void* value);
  int SetAtGrow(int index, void* value);
  void** GetData();
  // Entries without range check.
  void*& operator[](int index);
  void*& ElementAt(int index);
};

// Typed view over PtrArray whose entries are plain values.
class VELMKIT_API TypedValueArray : public PtrArray {
 public:
  TypedValueArray();
  ~TypedValueArray();
  TypedValueArray& operator=(const TypedValueArray& other);
  TypedValueArray& operator=(const PtrArray& other);

  intptr_t* GetData();
  const intptr_t& ElementAt(int index) const;
};

// Node of an IndexList pool: 16 bytes on i686.
struct IndexListNode {
  int32_t prev;
  int32_t next;
  intptr_t value;
  int32_t inUse;
};
VELM_LAYOUT_SIZE(IndexListNode, 16);

// Doubly linked list whose nodes live in one growable pool and are named by their
// 1-based index; index 0 means none. Free nodes form a second chain from the
// free head to the free tail.
class VELMKIT_API IndexList {
 public:
  IndexList();
  IndexList(const IndexList& other);
  ~IndexList();
  IndexList& operator=(const IndexList& other);

  void SetGrowBy(int step);
  int Grow();
  int AddHead(intptr_t value);
  int AddTail(intptr_t value);
  int InsertAfter(int index, intptr_t value);
  int InsertBefore(int index, intptr_t value);
  void MoveAfter(int index, int after);
  int RemoveAt(int index);
  void RemoveAll();
  int Find(intptr_t value) const;
  intptr_t GetAt(int index) const;
  void SetAt(int index, intptr_t value);
  intptr_t GetNext(int* cursor) const;
  intptr_t GetPrev(int* cursor) const;
  int GetCount() const;
  int GetHead() const;
  int GetTail() const;

  int32_t freeHead;
  int32_t first;
  int32_t freeTail;
  int32_t last;
  int32_t nodeCount;
  int32_t freeCount;
  int32_t growBy;
  IndexListNode* pool;

 private:
  bool IsLive(int index) const;
  int TakeFreeNode(intptr_t value);
  void LinkAfter(int node, int after);
  void Unlink(int node);
  void AppendFree(int node);
};
VELM_LAYOUT_SIZE(IndexList, 32);
VELM_LAYOUT_OFFSET(IndexList, pool, 28);

extern "C" {
// Bare pointer buffers: the caller keeps the block, its capacity and its count.
VELMKIT_API int GrowPtrBuffer(void*** buffer, int ignored, int* capacity, int needed);
VELMKIT_API int ShrinkPtrBuffer(void*** buffer, int ignored, int* capacity, int count);
VELMKIT_API int RemovePtrBufferItem(void*** buffer, int* count, int* capacity, int index);
}
