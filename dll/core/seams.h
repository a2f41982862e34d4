// Switches through which the tests reach paths that the machine would otherwise
// choose: the processor-feature word, the Unicode flag of the compatibility
// layer, allocation failures and guard-page allocation. They are internal to the
// library and never exported; the tests link the library's objects directly.
#pragma once

#include <cstddef>

// The processor switches (feature word, wide vectors) live with the probe.
#include "core/processor_features.h"

namespace velm {

// Sets the Unicode flag directly, so the ANSI fallback can run under Wine, whose
// GetVersionExW always succeeds. Returns the previous flag.
int SetUnicodeFlagForTest(int flag);

// Allocation-failure injection for MemAlloc, MemAllocZero and MemRealloc: after
// `skip` more heap requests succeed, the next `count` requests fail. Each attempt
// counts, so a failure that must survive the retry after compaction needs two.
void InjectAllocFailures(int skip, int count);
void ClearAllocFailures();
// Consumes one heap request; true when it must fail.
bool AllocShouldFail();

// Guard-page mode: each block from MemAlloc (and from operator new in the test
// programs) ends against an inaccessible page, so an overrun faults at once.
void SetGuardPageMode(bool on);
bool GuardPageMode();
// Guard allocation with the block's end against the guard page; the start is
// aligned down to `align` (1 puts the end exactly at the page).
void* GuardAlloc(size_t size, size_t align);
bool IsGuardBlock(const void* block);
size_t GuardBlockSize(const void* block);
void GuardFree(void* block);

}  // namespace velm
