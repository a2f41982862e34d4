// Slot order of the filter classes: plug-ins derive from CFilterImpl and
// CSoundFilter, and object plug-ins call the managers, all by slot. Operation
// k of the published order must sit in slot k, and the managers' tables in
// velmkit.dll must hold the exported functions in those slots. (The tables
// below follow the form of the library's one slot-order test, which they
// join.)
#include <windows.h>

#include <gtest/gtest.h>

#include "support/slot_order.h"
#include "velm/filter.h"
#include "velm/sound_filter.h"

namespace {

using velmtest::CallSlot;
using velmtest::Export;
using velmtest::ExpectSlotOrder;
using velmtest::ExpectTableMatchesExports;
using velmtest::Slot;
using velmtest::TableOf;

// An entry's place in the list is its slot, and the number is its export ordinal. The three
// managers share this order and differ only in UnloadAll. LoadW and LoadA are named through
// CFilterMgr because CImageFilterMgr has a two-argument form of each, while the slot belongs to
// the one that also takes a file pattern.
#define VELM_FILTER_MGR_SLOTS(C, unloadAll)                                                                     \
  {                                                                                                           \
    VELM_SLOT(C, DeleteThis, 0), VELM_SLOT(CFilterMgr, LoadW, 1052), VELM_SLOT(CFilterMgr, LoadA, 590),        \
        VELM_SLOT(C, UnloadAll, unloadAll), VELM_SLOT(C, Release, 796), VELM_SLOT(C, GetCount, 502),            \
        VELM_SLOT(C, GetNameA, 511), VELM_SLOT(C, GetPathA, 505), VELM_SLOT(C, GetID, 506),                     \
        VELM_SLOT(C, FindID, 508), VELM_SLOT(C, GetExtsA, 504), VELM_SLOT(C, GetDependenciesA, 503),            \
        VELM_SLOT(C, CanRead, 346), VELM_SLOT(C, CreateForFile, 382), VELM_SLOT(C, CreateByID, 381),            \
        VELM_SLOT(C, CreateByIndex, 380), VELM_SLOT(C, Remove, 689), VELM_SLOT(C, GetNameW, 1046),              \
        VELM_SLOT(C, GetPathW, 1045), VELM_SLOT(C, GetExtsW, 1044), VELM_SLOT(C, GetDependenciesW, 1043),       \
  }

// The list fills slots 0 to 20. An operation added in the middle would shift those after it and
// break plug-ins that call by number.
const Slot kFilterMgr[] = VELM_FILTER_MGR_SLOTS(CFilterMgr, 455);
// UnloadAll is exported separately for each class, so this table expects ordinal 456 where the
// plain manager has 455.
const Slot kImageFilterMgr[] = VELM_FILTER_MGR_SLOTS(CImageFilterMgr, 456);
const Slot kSoundFilterMgr[] = VELM_FILTER_MGR_SLOTS(CSoundFilterMgr, 457);

// Plug-ins derive from this class, so the reserved entries have to keep their places: without
// ReservedOpA, GetID would move from slot 3 to slot 2. SetOutputFormat, in slot 26, is the one
// entry with an export ordinal.
const Slot kFilterImpl[] = {
    VELM_SLOT(CFilterImpl, DeleteThis, 0),        VELM_SLOT(CFilterImpl, Release, 0),
    VELM_SLOT(CFilterImpl, ReservedOpA, 0),       VELM_SLOT(CFilterImpl, GetID, 0),
    VELM_SLOT(CFilterImpl, ReservedOpB, 0),       VELM_SLOT(CFilterImpl, GetSaveDepths, 0),
    VELM_SLOT(CFilterImpl, ReservedOpC, 0),       VELM_SLOT(CFilterImpl, SetOption, 0),
    VELM_SLOT(CFilterImpl, CanRead, 0),           VELM_SLOT(CFilterImpl, IsImageFormat, 0),
    VELM_SLOT(CFilterImpl, IsAnimationFormat, 0), VELM_SLOT(CFilterImpl, CanSaveImage, 0),
    VELM_SLOT(CFilterImpl, CanSaveAnimation, 0),  VELM_SLOT(CFilterImpl, Open, 0),
    VELM_SLOT(CFilterImpl, ReadPixels, 0),        VELM_SLOT(CFilterImpl, SaveImage, 0),
    VELM_SLOT(CFilterImpl, EndRead, 0),           VELM_SLOT(CFilterImpl, EndWrite, 0),
    VELM_SLOT(CFilterImpl, GetWidth, 0),          VELM_SLOT(CFilterImpl, GetHeight, 0),
    VELM_SLOT(CFilterImpl, GetPitch, 0),          VELM_SLOT(CFilterImpl, GetDepth, 0),
    VELM_SLOT(CFilterImpl, GetImageSize, 0),      VELM_SLOT(CFilterImpl, GetPalette, 0),
    VELM_SLOT(CFilterImpl, GetTransparentColor, 0), VELM_SLOT(CFilterImpl, HasAlpha, 0),
    VELM_SLOT(CFilterImpl, SetOutputFormat, 729), VELM_SLOT(CFilterImpl, IsAnimated, 0),
    VELM_SLOT(CFilterImpl, GetFrameCount, 0),     VELM_SLOT(CFilterImpl, GetCurrentFrame, 0),
    VELM_SLOT(CFilterImpl, GetFrameRect, 0),      VELM_SLOT(CFilterImpl, GetPropertyA, 0),
    VELM_SLOT(CFilterImpl, GetPropertyB, 0),      VELM_SLOT(CFilterImpl, GetPropertyC, 0),
    VELM_SLOT(CFilterImpl, GetFrameDelay, 0),     VELM_SLOT(CFilterImpl, GetPropertyD, 0),
    VELM_SLOT(CFilterImpl, GetPropertyE, 0),      VELM_SLOT(CFilterImpl, Rewind, 0),
    VELM_SLOT(CFilterImpl, BeginAnimation, 0),    VELM_SLOT(CFilterImpl, WriteFrame, 0),
    VELM_SLOT(CFilterImpl, SetOutputOption, 0),
};

// These entries carry no ordinals, so the table serves only to check the order. ReservedOp holds
// slot 5 and thereby keeps Seek at 6.
const Slot kSoundFilter[] = {
    VELM_SLOT(CSoundFilter, DeleteThis, 0), VELM_SLOT(CSoundFilter, Delete, 0),
    VELM_SLOT(CSoundFilter, Open, 0),       VELM_SLOT(CSoundFilter, Close, 0),
    VELM_SLOT(CSoundFilter, GetSize, 0),    VELM_SLOT(CSoundFilter, ReservedOp, 0),
    VELM_SLOT(CSoundFilter, Seek, 0),       VELM_SLOT(CSoundFilter, ReadRaw, 0),
    VELM_SLOT(CSoundFilter, SetOutputFormat, 0),
};

// Works from the class declarations alone, without loading the DLL, so a shifted slot shows up
// here even when the library cannot be loaded.
TEST(FilterSlotOrder, PublishedOrder) {
  ExpectSlotOrder("CFilterMgr", kFilterMgr);
  ExpectSlotOrder("CImageFilterMgr", kImageFilterMgr);
  ExpectSlotOrder("CSoundFilterMgr", kSoundFilterMgr);
  ExpectSlotOrder("CFilterImpl", kFilterImpl);
  ExpectSlotOrder("CSoundFilter", kSoundFilter);
}

TEST(FilterSlotOrder, ManagersMadeByTheDllHoldTheExportedOperations) {
  HMODULE dll = LoadLibraryW(L"velmkit.dll");
  ASSERT_NE(dll, nullptr);
  // The ordinals 793 to 795 are the functions that make a plain, an image and a sound manager. All
  // three results are handled as CFilterMgr pointers, since the slot order is common to them.
  auto create = [dll](int ordinal) { return reinterpret_cast<CFilterMgr* (*)()>(Export(dll, ordinal))(); };
  CFilterMgr* plain = create(793);
  CFilterMgr* image = create(794);
  CFilterMgr* sound = create(795);
  // The checks below read each object's table through its pointer, so a null one must end the test
  // here.
  ASSERT_TRUE(plain && image && sound);
  ExpectTableMatchesExports("CFilterMgr", TableOf(plain), dll, kFilterMgr);
  ExpectTableMatchesExports("CImageFilterMgr", TableOf(image), dll, kImageFilterMgr);
  ExpectTableMatchesExports("CSoundFilterMgr", TableOf(sound), dll, kSoundFilterMgr);
  // Through the table as a plug-in calls: GetCount (slot 5), then Release (slot 4).
  EXPECT_EQ(CallSlot<int>(image, 5), 0);
  // Releases each manager by slot number, without the compiler's own virtual call. This has to
  // happen while the DLL is loaded, since the objects' tables and code are in it.
  for (CFilterMgr* manager : {plain, image, sound}) CallSlot<void>(manager, 4);
  // Release's export accepts a null manager.
  using ReleaseFn = void(VELM_THISCALL*)(void*);
  reinterpret_cast<ReleaseFn>(Export(dll, 796))(nullptr);
  FreeLibrary(dll);
}

}  // namespace
