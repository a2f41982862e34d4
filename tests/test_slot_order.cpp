// The slot order of every exported class with virtual operations: the six
// stream classes, cSurfaceImplementation and the library's surface classes,
// the fill descriptions, CEffectEx, the filter managers and the filter objects
// (CFilterImpl, CSoundFilter), and the sound engine's classes; besides them
// the player's own resource-translator classes, the movement plug-ins'
// MovementPlugin and PluginMovementInstance with the engine movements'
// EngineBody, and the transitions library's
// CTransition and CTransitionImpl. Plug-ins, display modules and the player
// call these operations by slot, so operation k of the published order must sit
// in slot k (a virtual destructor would take two slots and move every later
// operation), the tables that velmkit.dll builds must hold the exported
// functions in those slots, and a call through the table must reach the right
// operation. Later classes join with a table of their own.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "bank/image_surface.h"
#include "handle/error_surface.h"
#include "object/transition_impl.h"
#include "shell/resources/resource_translator.h"
#include "sound/ds_sound.h"
#include "support/slot_order.h"
#include "surface/gdi_surfaces.h"
#include "surface/memory_surfaces.h"
#include "velm/effect.h"
#include "velm/fill.h"
#include "velm/filter.h"
#include "velm/movement_plugin.h"
#include "velm/sound.h"
#include "velm/sound_filter.h"
#include "velm/stream.h"
#include "velm/surface.h"
#include "velm/surface_handle.h"
#include "velm/transition.h"

// CEffectEx has an operation named like a Windows function macro.
#pragma push_macro("GetModuleHandle")
#undef GetModuleHandle

namespace {

using velmtest::CallMember;
using velmtest::CallSlot;
using velmtest::Export;
using velmtest::ExpectSlotOrder;
using velmtest::ExpectTableMatchesExports;
using velmtest::Slot;
using velmtest::TableOf;

// Loads velmkit.dll anew for each test and lets it go afterwards. Objects whose table or code
// belongs to the DLL must therefore be destroyed inside the test body, before TearDown gives up
// the module.
class SlotOrder : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body but still run TearDown, so a missing DLL
  // shows as one failed assertion and not as a row of calls through null pointers.
  void SetUp() override {
    dll_ = LoadLibraryW(L"velmkit.dll");
    ASSERT_NE(dll_, nullptr);
  }
  // dll_ is null when the load failed, and TearDown runs in that case too.
  void TearDown() override {
    if (dll_) FreeLibrary(dll_);
  }
  // The check is non-fatal because an ASSERT_ macro cannot be used in a function that returns a
  // value. A missing ordinal is reported by number and null goes back to the caller, so a result
  // that is called directly or read as a table has to be tested first, as the Streams and Surfaces
  // tests do.
  void* Exported(int ordinal) {
    void* function = Export(dll_, ordinal);
    EXPECT_NE(function, nullptr) << "ordinal " << ordinal;
    return function;
  }
  HMODULE dll_ = nullptr;
};

// ---- Streams ----

using DeleteOp = void (CInputFile::*)();

// The position in the list is the slot: DeleteThis is 0, ReadByte 4, ReadWord 5, GetPosition 17,
// GetSize 18, Detach 21, GetFileNameW 25. The last argument is the export ordinal, with 0 where
// the entry names none. Delete is given its exact member type, which picks one function if the
// name is overloaded. The numbers used with CallSlot below are counted from this list.
const Slot kInputFile[] = {
    VELM_SLOT(CInputFile, DeleteThis, 0),    VELM_SLOT_OF_TYPE(CInputFile, Delete, DeleteOp, 398),
    VELM_SLOT(CInputFile, Read, 0),          VELM_SLOT(CInputFile, ReadExact, 0),
    VELM_SLOT(CInputFile, ReadByte, 0),      VELM_SLOT(CInputFile, ReadWord, 669),
    VELM_SLOT(CInputFile, ReadDword, 665),   VELM_SLOT(CInputFile, ReadWordBE, 675),
    VELM_SLOT(CInputFile, ReadDwordBE, 671), VELM_SLOT(CInputFile, ReadLong, 667),
    VELM_SLOT(CInputFile, ReadLongBE, 673),  VELM_SLOT(CInputFile, ReadWords, 670),
    VELM_SLOT(CInputFile, ReadDwords, 666),  VELM_SLOT(CInputFile, ReadLongs, 668),
    VELM_SLOT(CInputFile, ReadWordsBE, 676), VELM_SLOT(CInputFile, ReadDwordsBE, 672),
    VELM_SLOT(CInputFile, ReadLongsBE, 674), VELM_SLOT(CInputFile, GetPosition, 0),
    VELM_SLOT(CInputFile, GetSize, 0),       VELM_SLOT(CInputFile, Seek, 0),
    VELM_SLOT(CInputFile, Attach, 0),        VELM_SLOT(CInputFile, Detach, 0),
    VELM_SLOT(CInputFile, ReadBlock, 472),   VELM_SLOT(CInputFile, FreeBlock, 458),
    VELM_SLOT(CInputFile, GetFileNameA, 0),  VELM_SLOT(CInputFile, GetFileNameW, 0),
};

// The concrete input classes: the base's typed readers, their own byte-level
// operations.
#define VELM_INPUT_SLOTS(C, read, readExact, readByte, getPosition, getSize, seek, attach, detach, readBlock, \
                         freeBlock, nameA, nameW)                                                          \
  {                                                                                                        \
    VELM_SLOT(C, DeleteThis, 0), VELM_SLOT_OF_TYPE(C, Delete, DeleteOp, 398), VELM_SLOT(C, Read, read),     \
        VELM_SLOT(C, ReadExact, readExact), VELM_SLOT(C, ReadByte, readByte), VELM_SLOT(C, ReadWord, 669),  \
        VELM_SLOT(C, ReadDword, 665), VELM_SLOT(C, ReadWordBE, 675), VELM_SLOT(C, ReadDwordBE, 671),        \
        VELM_SLOT(C, ReadLong, 667), VELM_SLOT(C, ReadLongBE, 673), VELM_SLOT(C, ReadWords, 670),           \
        VELM_SLOT(C, ReadDwords, 666), VELM_SLOT(C, ReadLongs, 668), VELM_SLOT(C, ReadWordsBE, 676),        \
        VELM_SLOT(C, ReadDwordsBE, 672), VELM_SLOT(C, ReadLongsBE, 674),                                    \
        VELM_SLOT(C, GetPosition, getPosition), VELM_SLOT(C, GetSize, getSize), VELM_SLOT(C, Seek, seek),   \
        VELM_SLOT(C, Attach, attach), VELM_SLOT(C, Detach, detach), VELM_SLOT(C, ReadBlock, readBlock),     \
        VELM_SLOT(C, FreeBlock, freeBlock), VELM_SLOT(C, GetFileNameA, nameA),                              \
        VELM_SLOT(C, GetFileNameW, nameW),                                                                  \
  }

// The arguments are ordinals matched to the macro's parameters by position alone, so two swapped
// numbers still compile and show only when the DLL's table is compared. ReadBlock 472 and
// FreeBlock 458 are the ordinals that kInputFile gives too: this class keeps the base's functions
// in those slots.
const Slot kInputBufFile[] = VELM_INPUT_SLOTS(CInputBufFile, 658, 657, 662, 558, 524, 713, 337, 403, 472, 458, 496,
                                              1039);
// Unlike the buffered class, this one has its own ReadBlock (473) and FreeBlock (459). The typed
// readers and Delete keep the shared ordinals that the macro fixes.
const Slot kInputMemFile[] = VELM_INPUT_SLOTS(CInputMemFile, 660, 659, 663, 559, 525, 714, 338, 404, 473, 459, 497,
                                              1040);

// Here GetSize (slot 3) comes before GetPosition (slot 4), the reverse of the input classes, where
// GetPosition is 17 and GetSize 18. The parameters follow the slot order, so a list copied from an
// input class would have the two exchanged.
#define VELM_OUTPUT_SLOTS(C, write, flush, getSize, getPosition, seek, nameA, nameW)                          \
  {                                                                                                        \
    VELM_SLOT(C, DeleteThis, 0), VELM_SLOT(C, Write, write), VELM_SLOT(C, Flush, flush),                    \
        VELM_SLOT(C, GetSize, getSize), VELM_SLOT(C, GetPosition, getPosition), VELM_SLOT(C, Seek, seek),   \
        VELM_SLOT(C, GetFileNameA, nameA), VELM_SLOT(C, GetFileNameW, nameW),                               \
  }

// The base's entries name no ordinals. The test below checks only the declared order of this class
// and compares no table of the DLL with the list.
const Slot kOutputFile[] = VELM_OUTPUT_SLOTS(COutputFile, 0, 0, 0, 0, 0, 0, 0);
const Slot kOutputBufFile[] = VELM_OUTPUT_SLOTS(COutputBufFile, 773, 453, 526, 560, 715, 498, 1041);
const Slot kOutputMemFile[] = VELM_OUTPUT_SLOTS(COutputMemFile, 774, 454, 527, 561, 716, 499, 1042);

// The test goes from the declaration to the running DLL. It first checks the six lists against the
// class declarations, which needs no object. It then takes an object of each concrete class from
// the DLL, compares its table with the exports, and calls some operations by bare slot number to
// see that the right one answers.
TEST_F(SlotOrder, Streams) {
  ExpectSlotOrder("CInputFile", kInputFile);
  ExpectSlotOrder("CInputBufFile", kInputBufFile);
  ExpectSlotOrder("CInputMemFile", kInputMemFile);
  ExpectSlotOrder("COutputFile", kOutputFile);
  ExpectSlotOrder("COutputBufFile", kOutputBufFile);
  ExpectSlotOrder("COutputMemFile", kOutputMemFile);

  // Input streams made by the DLL's own allocators.
  auto newBufFile = reinterpret_cast<CInputFile* (*)()>(Exported(637));
  auto newMemFile = reinterpret_cast<CInputFile* (*)()>(Exported(638));
  // Both pointers are called directly below, so a missing export has to end the test here.
  ASSERT_TRUE(newBufFile && newMemFile);

  CInputFile* file = newBufFile();
  ASSERT_NE(file, nullptr);
  // The table is compared before any call is made through it: the calls below trust the slot
  // numbers, and with a shifted table they would run some other operation with the wrong
  // arguments.
  ExpectTableMatchesExports("CInputBufFile", TableOf(file), dll_, kInputBufFile);
  // Slot 18 is read on a stream that was never attached, where the size must be 0. GetPosition is
  // its neighbour in slot 17.
  EXPECT_EQ(CallSlot<int>(file, 18), 0) << "GetSize of an unattached stream";
  EXPECT_EQ(CallSlot<HANDLE>(file, 21), INVALID_HANDLE_VALUE) << "Detach of an unattached stream";
  // Slot 0 takes a flag that says whether the memory is freed as well. This object came from the
  // DLL's allocator, so the DLL has to free it. The cast makes the argument a plain int, since
  // CallSlot is given only the return type and takes the argument types from the call.
  CallSlot<void>(file, 0, static_cast<int>(kDeleteFree));

  CInputFile* memory = newMemFile();
  ASSERT_NE(memory, nullptr);
  ExpectTableMatchesExports("CInputMemFile", TableOf(memory), dll_, kInputMemFile);
  // Three bytes trace the position through two slots. ReadByte takes 0x5A and moves to 1; ReadWord
  // takes 0x34 and 0x12, low byte first, which gives 0x1234 and moves to 3. GetPosition then says
  // 3, and one more ReadByte has nothing left and answers ERR_EOF. Bytes read in the other order
  // would give 0x3412.
  const uint8_t data[] = {0x5A, 0x34, 0x12};
  // This export is called directly with the stream as its object, because ordinal 366 stands in no
  // slot of kInputMemFile. The Attach operation that does have a slot is number 20, ordinal 338.
  ASSERT_EQ(CallMember<int>(Exported(366), memory, static_cast<const void*>(data), 3), FILE_OK);
  uint8_t byte = 0;
  EXPECT_EQ(CallSlot<int>(memory, 4, &byte), FILE_OK);
  EXPECT_EQ(byte, 0x5A) << "ReadByte";
  uint16_t word = 0;
  EXPECT_EQ(CallSlot<int>(memory, 5, &word), FILE_OK);
  EXPECT_EQ(word, 0x1234) << "ReadWord";
  EXPECT_EQ(CallSlot<int>(memory, 17), 3) << "GetPosition";
  EXPECT_EQ(CallSlot<int>(memory, 4, &byte), ERR_EOF) << "ReadByte at the end";
  // Slot 1 takes no flag, unlike slot 0. The stream is gone after this call, so the null passed on
  // the next line is a case of its own and not this object.
  CallSlot<void>(memory, 1);  // Delete: destroys and frees
  CallMember<void>(Exported(398), nullptr);  // the export accepts a null stream

  // Output streams constructed by the DLL's exported constructors in place.
  alignas(16) unsigned char bufObject[sizeof(COutputBufFile)];
  // The exported constructor builds the object in raw storage, so its table pointer is the one the
  // DLL sets. The compiler sees only a byte array and runs no destructor for it, which leaves the
  // destruction to the test.
  CallMember<void>(Exported(784), bufObject);
  ExpectTableMatchesExports("COutputBufFile", TableOf(bufObject), dll_, kOutputBufFile);
  EXPECT_EQ(CallSlot<const char*>(bufObject, 6), nullptr) << "GetFileNameA of an unnamed stream";
  // The 0 asks for destruction without freeing. The storage is a local array, and freeing it would
  // hand a stack address to the heap.
  CallSlot<void>(bufObject, 0, 0);

  alignas(16) unsigned char memObject[sizeof(COutputMemFile)];
  CallMember<void>(Exported(253), memObject);
  ExpectTableMatchesExports("COutputMemFile", TableOf(memObject), dll_, kOutputMemFile);
  // Five characters are written without the terminating zero. Seek to 2 answers the new position
  // 2, GetPosition agrees, and GetSize still says 5, so moving back does not cut the data. These
  // calls reach slots 1, 5, 4, 3 and 2, and the differing results would show an exchange of
  // GetSize and GetPosition.
  EXPECT_EQ(CallSlot<int>(memObject, 1, static_cast<const void*>("abcde"), 5), FILE_OK) << "Write";
  EXPECT_EQ(CallSlot<int>(memObject, 5, 2, static_cast<int>(SEEK_FROM_START)), 2) << "Seek";
  EXPECT_EQ(CallSlot<int>(memObject, 4), 2) << "GetPosition";
  EXPECT_EQ(CallSlot<int>(memObject, 3), 5) << "GetSize";
  EXPECT_EQ(CallSlot<int>(memObject, 2), FILE_OK) << "Flush";
  CallSlot<void>(memObject, 0, 0);  // destroys without freeing: the block goes, the object stays ours
}

// ---- Surfaces ----

using S = cSurfaceImplementation;
// There are 112 entries, slots 0 to 111. The DisplayOp names carry their slot number, which gives
// fixed points when the list is edited: DisplayOp3 is entry 3, DisplayOp75 entry 75, DisplayOp108
// entry 108. Only Release names an ordinal, 864.
const Slot kSurface[] = {
      VELM_SLOT(S, DeleteThis, 0), VELM_SLOT(S, Release, 864), VELM_SLOT(S, CreateCompatible, 0),
      VELM_SLOT(S, DisplayOp3, 0), VELM_SLOT(S, DisplayOp4, 0), VELM_SLOT(S, EnumScreenModes, 0),
      VELM_SLOT(S, SetScreenMode, 0), VELM_SLOT(S, RestoreScreenMode, 0), VELM_SLOT(S, CopyScreenModeFrom, 0),
      VELM_SLOT(S, WaitVerticalBlank, 0), VELM_SLOT(S, DisplayOp10, 0), VELM_SLOT(S, DisplayOp11, 0),
      VELM_SLOT(S, Reallocate, 0), VELM_SLOT(S, SetDepth, 0), VELM_SLOT(S, ChangeDepth, 0),
      VELM_SLOT(S, GetClassCode, 0), VELM_SLOT(S, GetDeviceInfo, 0), VELM_SLOT(S, SetDCOrigin, 0),
      VELM_SLOT(S, GetDCOrigin, 0), VELM_SLOT(S, HasDC, 0), VELM_SLOT(S, Lock, 0), VELM_SLOT(S, Unlock, 0),
      VELM_SLOT(S, IsDCOnly, 0), VELM_SLOT(S, GetDC, 0), VELM_SLOT(S, ReleaseDC, 0),
      VELM_SLOT(S, GetClipRect, 0), VELM_SLOT(S, SetClipRect, 0), VELM_SLOT(S, ResetClipRect, 0),
      VELM_SLOT(S, SetPixelRaw, 0), VELM_SLOT(S, SetPixel, 0), VELM_SLOT(S, GetPixelRaw, 0),
      VELM_SLOT(S, GetPixel, 0), VELM_SLOT(S, BlitFromDC, 0), VELM_SLOT(S, Blit, 0), VELM_SLOT(S, BlitFloat, 0),
      VELM_SLOT(S, MoveRect, 0), VELM_SLOT(S, BlitPixelCallback, 0), VELM_SLOT(S, BlitWithCallback, 0),
      VELM_SLOT(S, StretchFromDC, 0), VELM_SLOT(S, Stretch, 0), VELM_SLOT(S, MirrorX, 0),
      VELM_SLOT(S, MirrorY, 0), VELM_SLOT(S, GetOpaqueBounds, 0), VELM_SLOT(S, FillGradient, 0),
      VELM_SLOT(S, FillRectRaw, 0), VELM_SLOT(S, FillRect, 0), VELM_SLOT(S, RotateBlit, 0),
      VELM_SLOT(S, Rotate90, 0), VELM_SLOT(S, TextOutWide, 0), VELM_SLOT(S, TextOutAnsi, 0),
      VELM_SLOT(S, DrawTextWide, 0), VELM_SLOT(S, DrawTextAnsi, 0), VELM_SLOT(S, IsTransparent, 0),
      VELM_SLOT(S, IsOpaque, 0), VELM_SLOT(S, ReplaceColor, 0), VELM_SLOT(S, RemapToPalette, 0),
      VELM_SLOT(S, RemapIndexes, 0), VELM_SLOT(S, SetPalette, 0), VELM_SLOT(S, SetLogPalette, 0),
      VELM_SLOT(S, SetPaletteFromSurface, 0), VELM_SLOT(S, GetPaletteEntries, 0), VELM_SLOT(S, GetPalette, 0),
      VELM_SLOT(S, GetLogPalette, 0), VELM_SLOT(S, GetNearestIndex, 0), VELM_SLOT(S, GetPaletteColor, 0),
      VELM_SLOT(S, GetPaletteStartIndex, 0), VELM_SLOT(S, AttachWindow, 0), VELM_SLOT(S, IsCompressed, 0),
      VELM_SLOT(S, ReadBits, 0), VELM_SLOT(S, WriteBits, 0), VELM_SLOT(S, SetTransparentColor, 0),
      VELM_SLOT(S, GetTransparentColor, 0), VELM_SLOT(S, GetTransparentValue, 0),
      VELM_SLOT(S, SetNoTransparentColor, 0), VELM_SLOT(S, BuildCollisionMask, 0), VELM_SLOT(S, DisplayOp75, 0),
      VELM_SLOT(S, BeginRendering, 0), VELM_SLOT(S, EndRendering, 0), VELM_SLOT(S, Present, 0),
      VELM_SLOT(S, DisplayOp79, 0), VELM_SLOT(S, DisplayOp80, 0), VELM_SLOT(S, DisplayOp81, 0),
      VELM_SLOT(S, DisplayOp82, 0), VELM_SLOT(S, DisplayOp83, 0), VELM_SLOT(S, GetRenderTarget, 0),
      VELM_SLOT(S, DisplayOp85, 0), VELM_SLOT(S, SetDisplayScale, 0), VELM_SLOT(S, HasShapeDrawing, 0),
      VELM_SLOT(S, DrawShape, 0), VELM_SLOT(S, DisplayOp89, 0), VELM_SLOT(S, DisplayOp90, 0),
      VELM_SLOT(S, DisplayOp91, 0), VELM_SLOT(S, DisplayOp92, 0), VELM_SLOT(S, BlitFloatFrom, 0),
      VELM_SLOT(S, DisplayOp94, 0), VELM_SLOT(S, LoadFromSurface, 0), VELM_SLOT(S, AttachEffect, 0),
      VELM_SLOT(S, DetachEffect, 0), VELM_SLOT(S, DisplayOp98, 0), VELM_SLOT(S, EffectParameterChanged, 0),
      VELM_SLOT(S, SetRestoreCallback, 0), VELM_SLOT(S, RemoveRestoreCallback, 0),
      VELM_SLOT(S, DisplayOp102, 0), VELM_SLOT(S, PremultiplyAlpha, 0), VELM_SLOT(S, AddImageToAtlas, 0),
      VELM_SLOT(S, AddSurfaceToAtlas, 0), VELM_SLOT(S, DisplayOp106, 0), VELM_SLOT(S, CanPurge, 0),
      VELM_SLOT(S, DisplayOp108, 0), VELM_SLOT(S, FillGradientEx, 0), VELM_SLOT(S, FillRectTinted, 0),
      VELM_SLOT(S, UnpremultiplyAlpha, 0),
};

// A subclass that replaces only what the base leaves pure, so its table shows
// the base's operations.
class BaseOnly : public cSurfaceImplementation {
 public:
  // This one override puts a function of BaseOnly's own in slot 2. A comparison with this class's
  // table therefore says nothing about the base in that slot, while the other slots show what a
  // subclass inherits.
  cSurfaceImplementation* CreateCompatible(int, int) override { return nullptr; }
};

// The operations a class replaces, in slot order: each keeps the base's slot
// and the class's table holds its own function there instead of the one of
// `base`'s table.
struct Replaced {
  // The name serves the failure messages only; the checks work on the two slot numbers.
  const char* name;
  int slot;      // the slot the class's member got
  int baseSlot;  // the slot of the base member of that name
};
// The base slot is always that of cSurfaceImplementation, also for a class that derives from
// another surface class. What a table entry is compared with is decided separately, by the `base`
// object given to ExpectReplaced.
#define VELM_REPLACED(C, op) \
  Replaced { #op, velmtest::SlotOf(&C::op), velmtest::SlotOf(&S::op) }

// Compares the tables of two live objects, so both must be constructed and still alive. The list
// passes by reference to an array, which lets the compiler supply its length. All checks are
// non-fatal, so one wrong operation does not hide those after it.
template <size_t N>
void ExpectReplaced(const char* cls, const void* object, const void* base, const Replaced (&ops)[N]) {
  // Starting below zero lets slot 0, DeleteThis, be the first entry of a list.
  int previous = -1;
  for (const Replaced& op : ops) {
    // A member whose signature differs from the base's does not override it. It gets a slot of its
    // own after the inherited ones, or none if it is not virtual, and the numbers no longer agree.
    EXPECT_EQ(op.slot, op.baseSlot) << cls << "::" << op.name;
    // The comparison is strict, so an operation listed twice fails as well as one listed too
    // early.
    EXPECT_GT(op.slot, previous) << cls << "::" << op.name << " listed out of slot order";
    previous = op.slot;
    // A negative number is no index into a table: reading there would go before its first slot.
    // The checks above have already failed in that case.
    if (op.slot >= 0) {
      // If the class merely inherits the operation, its member pointer still gives the right slot,
      // and the checks above pass. Only this comparison notices, because both tables then hold the
      // same function.
      EXPECT_NE(TableOf(object)[op.slot], TableOf(base)[op.slot]) << cls << "::" << op.name << " is not replaced";
    }
  }
}

// The base is checked first: its list, its exported table, and an object that the exported
// constructor makes. After that each surface class has its own block, so its object is gone before
// the next is made. Each block checks the replaced operations, and most then call one or two by
// slot.
TEST_F(SlotOrder, Surfaces) {
  // An operation added to the base without an entry in the list stops the build here, provided its
  // count constant was raised with it.
  static_assert(sizeof(kSurface) / sizeof(kSurface[0]) == kSurfaceVirtualCount, "every operation listed");
  ExpectSlotOrder("cSurfaceImplementation", kSurface);

  // The exported table (two words of offset and type before the slots) holds
  // the exported operations, and a base object built by the exported
  // constructor answers through it.
  auto table = static_cast<void* const*>(Exported(842));
  // The pointer is moved by two entries and read on the next line, so null has to end the test
  // here.
  ASSERT_NE(table, nullptr);
  ExpectTableMatchesExports("cSurfaceImplementation", table + 2, dll_, kSurface);
  alignas(16) unsigned char object[sizeof(cSurfaceImplementation)];
  CallMember<void>(Exported(836), object);
  // The object's table pointer refers to the first slot, not to the start of the exported block.
  // Equality shows that the constructor installs the exported table itself and not another copy
  // with the same contents.
  EXPECT_EQ(TableOf(object), table + 2);
  EXPECT_EQ(CallSlot<int>(object, 15), 1) << "GetClassCode";
  EXPECT_EQ(CallSlot<int>(object, 19), 0) << "HasDC";
  // The surface has no pixels, so a clip rectangle of 5 by 5 at the origin must leave a width of
  // 0. The four results start at -1, a value the check rejects, so a call that reached the wrong
  // operation and wrote nothing would fail.
  CallSlot<void>(object, 26, 0, 0, 5, 5);  // SetClipRect of an empty surface
  int x = -1, y = -1, w = -1, h = -1;
  CallSlot<void>(object, 25, &x, &y, &w, &h);
  EXPECT_EQ(w, 0) << "GetClipRect";
  CallSlot<void>(object, 0, 0);  // DeleteThis without freeing

  // Stays alive to the end of the test, because the blocks below read its table as the picture of
  // an unchanged base.
  BaseOnly base;
  {
    cBufferSurface buffer;
    // Listed in slot order, here 0, 2, 12, 68 and 69. An operation the class replaces but the list
    // omits is not reported, so the list has to be kept up by hand.
    const Replaced ops[] = {VELM_REPLACED(cBufferSurface, DeleteThis), VELM_REPLACED(cBufferSurface, CreateCompatible),
                            VELM_REPLACED(cBufferSurface, Reallocate), VELM_REPLACED(cBufferSurface, ReadBits),
                            VELM_REPLACED(cBufferSurface, WriteBits)};
    ExpectReplaced("cBufferSurface", &buffer, &base, ops);
    // The class does not replace GetClassCode, so the answer 1 is the base's, as for the object
    // built above. The later classes that replace it answer 2, 3 and 4.
    EXPECT_EQ(CallSlot<int>(&buffer, 15), 1) << "GetClassCode through the table";
  }
  {
    cAlphaBufferSurface alpha;
    const Replaced ops[] = {VELM_REPLACED(cAlphaBufferSurface, DeleteThis),
                            VELM_REPLACED(cAlphaBufferSurface, CreateCompatible),
                            VELM_REPLACED(cAlphaBufferSurface, Reallocate)};
    ExpectReplaced("cAlphaBufferSurface", &alpha, &base, ops);
    // Slot 12 is in the list above, so this call runs the class's own Reallocate, with 4 by 4 as
    // the size.
    EXPECT_EQ(CallSlot<int>(&alpha, 12, 4, 4), 0) << "Reallocate through the table";
  }
  {
    cImageSurface image;
    const Replaced ops[] = {VELM_REPLACED(cImageSurface, DeleteThis), VELM_REPLACED(cImageSurface, CreateCompatible),
                            VELM_REPLACED(cImageSurface, ChangeDepth), VELM_REPLACED(cImageSurface, IsCompressed)};
    ExpectReplaced("cImageSurface", &image, &base, ops);
    // Slot 14 with a depth of 16 on a newly made surface; the expected answer is 0. cDIBSurface
    // replaces the same slot and is held to the same answer.
    EXPECT_EQ(CallSlot<int>(&image, 14, 16), 0) << "ChangeDepth through the table";
  }
  {
    cDIBSurface dib;
    const Replaced ops[] = {VELM_REPLACED(cDIBSurface, DeleteThis), VELM_REPLACED(cDIBSurface, CreateCompatible),
                            VELM_REPLACED(cDIBSurface, ChangeDepth)};
    ExpectReplaced("cDIBSurface", &dib, &base, ops);
    EXPECT_EQ(CallSlot<int>(&dib, 14, 16), 0) << "ChangeDepth through the table";
  }
  {
    cDCSurface dc;
    const Replaced ops[] = {
        VELM_REPLACED(cDCSurface, DeleteThis),   VELM_REPLACED(cDCSurface, CreateCompatible),
        VELM_REPLACED(cDCSurface, ChangeDepth),  VELM_REPLACED(cDCSurface, GetClassCode),
        VELM_REPLACED(cDCSurface, SetDCOrigin),  VELM_REPLACED(cDCSurface, GetDCOrigin),
        VELM_REPLACED(cDCSurface, HasDC),        VELM_REPLACED(cDCSurface, IsDCOnly),
        VELM_REPLACED(cDCSurface, GetDC),        VELM_REPLACED(cDCSurface, ReleaseDC),
        VELM_REPLACED(cDCSurface, GetClipRect),  VELM_REPLACED(cDCSurface, SetClipRect),
        VELM_REPLACED(cDCSurface, ResetClipRect), VELM_REPLACED(cDCSurface, SetPixelRaw),
        VELM_REPLACED(cDCSurface, SetPixel),     VELM_REPLACED(cDCSurface, GetPixelRaw),
        VELM_REPLACED(cDCSurface, GetPixel),     VELM_REPLACED(cDCSurface, BlitFromDC),
        VELM_REPLACED(cDCSurface, Blit),         VELM_REPLACED(cDCSurface, BlitPixelCallback),
        VELM_REPLACED(cDCSurface, StretchFromDC), VELM_REPLACED(cDCSurface, Stretch),
        VELM_REPLACED(cDCSurface, MirrorX),      VELM_REPLACED(cDCSurface, MirrorY),
        VELM_REPLACED(cDCSurface, FillRectRaw),  VELM_REPLACED(cDCSurface, FillRect),
        VELM_REPLACED(cDCSurface, TextOutWide),  VELM_REPLACED(cDCSurface, TextOutAnsi),
        VELM_REPLACED(cDCSurface, DrawTextWide), VELM_REPLACED(cDCSurface, DrawTextAnsi),
        VELM_REPLACED(cDCSurface, ReplaceColor), VELM_REPLACED(cDCSurface, SetLogPalette),
        VELM_REPLACED(cDCSurface, GetLogPalette),
    };
    // The list is long because the class replaces operations from slot 0 up to GetLogPalette in
    // slot 62. The ascending check in ExpectReplaced helps most here, as a misplaced line is hard
    // to see.
    ExpectReplaced("cDCSurface", &dc, &base, ops);
    // Its one operation of its own comes after the base's last.
    EXPECT_EQ(velmtest::SlotOf(&cDCSurface::ExtraOperation), kSurfaceVirtualCount);
    EXPECT_EQ(CallSlot<int>(&dc, 15), 2) << "GetClassCode through the table";
    // Slots count from 0, so the index 112 is the first place after the base's 112 operations. The
    // arguments are written as intptr_t because CallSlot passes the types it sees, and a plain 1
    // would go as an int.
    EXPECT_EQ(CallSlot<int>(&dc, kSurfaceVirtualCount, intptr_t{1}, intptr_t{2}, intptr_t{3}, intptr_t{4}), 0);
  }
  {
    cDIBSectionSurface section;
    const Replaced ops[] = {
        VELM_REPLACED(cDIBSectionSurface, DeleteThis),        VELM_REPLACED(cDIBSectionSurface, CreateCompatible),
        VELM_REPLACED(cDIBSectionSurface, EnumScreenModes),   VELM_REPLACED(cDIBSectionSurface, SetScreenMode),
        VELM_REPLACED(cDIBSectionSurface, RestoreScreenMode), VELM_REPLACED(cDIBSectionSurface, CopyScreenModeFrom),
        VELM_REPLACED(cDIBSectionSurface, ChangeDepth),       VELM_REPLACED(cDIBSectionSurface, GetClassCode),
        VELM_REPLACED(cDIBSectionSurface, SetDCOrigin),       VELM_REPLACED(cDIBSectionSurface, GetDCOrigin),
        VELM_REPLACED(cDIBSectionSurface, HasDC),             VELM_REPLACED(cDIBSectionSurface, GetDC),
        VELM_REPLACED(cDIBSectionSurface, ReleaseDC),         VELM_REPLACED(cDIBSectionSurface, BlitFromDC),
        VELM_REPLACED(cDIBSectionSurface, Blit),              VELM_REPLACED(cDIBSectionSurface, StretchFromDC),
        VELM_REPLACED(cDIBSectionSurface, Stretch),           VELM_REPLACED(cDIBSectionSurface, SetPalette),
        VELM_REPLACED(cDIBSectionSurface, AttachWindow),
    };
    ExpectReplaced("cDIBSectionSurface", &section, &base, ops);
    EXPECT_EQ(CallSlot<int>(&section, 15), 3) << "GetClassCode through the table";

    // The section object above stays in the same block because its table is the reference for this
    // one.
    cDIBDCSurface dibDC;
    const Replaced own[] = {VELM_REPLACED(cDIBDCSurface, DeleteThis), VELM_REPLACED(cDIBDCSurface, CreateCompatible),
                            VELM_REPLACED(cDIBDCSurface, GetClassCode), VELM_REPLACED(cDIBDCSurface, GetDC),
                            VELM_REPLACED(cDIBDCSurface, ReleaseDC)};
    // Compared with the section surface and not with the plain base. A GetDC merely inherited from
    // cDIBSectionSurface would already differ from the base's and pass there; against `section` it
    // is the same function and fails.
    ExpectReplaced("cDIBDCSurface", &dibDC, &section, own);
    EXPECT_EQ(CallSlot<int>(&dibDC, 15), 4) << "GetClassCode through the table";
  }
  {
    // The object comes from a function as a pointer, and the test does not destroy it, unlike the
    // local surfaces of the other blocks.
    cSurfaceImplementation* error = velm::ErrorSurface();
    const Replaced ops[] = {VELM_REPLACED(cErrorSurface, DeleteThis), VELM_REPLACED(cErrorSurface, CreateCompatible),
                            VELM_REPLACED(cErrorSurface, Lock), VELM_REPLACED(cErrorSurface, Blit)};
    ExpectReplaced("cErrorSurface", error, &base, ops);
    // What it keeps of the base, and its one operation after the base's last.
    const int kept[] = {velmtest::SlotOf(&S::Release),          velmtest::SlotOf(&S::CopyScreenModeFrom),
                        velmtest::SlotOf(&S::DisplayOp11),      velmtest::SlotOf(&S::GetDeviceInfo),
                        velmtest::SlotOf(&S::BlitFloat),        velmtest::SlotOf(&S::FillGradient),
                        velmtest::SlotOf(&S::RotateBlit),       velmtest::SlotOf(&S::SetTransparentColor),
                        velmtest::SlotOf(&S::BuildCollisionMask), velmtest::SlotOf(&S::DisplayOp79)};
    // The opposite of ExpectReplaced: both tables must hold the same function. An override added
    // to one of these ten operations fails here even if it behaves like the base's.
    for (int slot : kept) EXPECT_EQ(TableOf(error)[slot], TableOf(&base)[slot]) << "cErrorSurface slot " << slot;
    EXPECT_EQ(velmtest::SlotOf(&cErrorSurface::ExtraOperation), kSurfaceVirtualCount);
    // Lock is in the replaced list, so the 0 is this class's own answer. GetClassCode on the next
    // line is not in it and gives the same 1 as the base.
    EXPECT_EQ(CallSlot<int>(error, 20), 0) << "Lock through the table";
    EXPECT_EQ(CallSlot<int>(error, 15), 1) << "GetClassCode through the table";
  }
}

// ---- Fill descriptions ----

#define VELM_FILL_SLOTS(C, setOffset, fillSurface, fillRect, fillSurfaceEx, fillRectEx)                      \
  {                                                                                                        \
    VELM_SLOT(C, DeleteThis, 0), VELM_SLOT(C, SetOffset, setOffset), VELM_SLOT(C, FillSurface, fillSurface), \
        VELM_SLOT(C, FillRect, fillRect), VELM_SLOT(C, FillSurfaceEx, fillSurfaceEx),                       \
        VELM_SLOT(C, FillRectEx, fillRectEx),                                                               \
  }

// The arguments stand for slots 1 to 5. FillRect (3) and FillRectEx (5) name no ordinal for the
// base, while each derived fill below names its own for both.
const Slot kFillData[] = VELM_FILL_SLOTS(CFillData, 732, 434, 0, 1113, 0);
// SetOffset 732, FillSurface 434 and FillSurfaceEx 1113 are the ordinals of the base's list, so
// these slots must hold the very functions named there. Only the two rectangle operations are this
// class's own.
const Slot kFillFlat[] = VELM_FILL_SLOTS(CFillFlat, 732, 434, 437, 1113, 1116);
// None of the five ordinals is shared with the base. The last two run 1115, 1114, the reverse of
// the other classes, so the numbers are not to be sorted.
const Slot kFillDir[] = VELM_FILL_SLOTS(CFillDir, 733, 435, 436, 1115, 1114);
const Slot kFillMosaic[] = VELM_FILL_SLOTS(CFillMosaic, 734, 434, 438, 1113, 1117);

// CFillData is checked by its declaration only. The three derived fills are also built in local
// storage by the DLL, and each is destroyed through slot 0 with 0 so that the storage is not
// freed.
TEST_F(SlotOrder, FillDescriptions) {
  ExpectSlotOrder("CFillData", kFillData);
  ExpectSlotOrder("CFillFlat", kFillFlat);
  ExpectSlotOrder("CFillDir", kFillDir);
  ExpectSlotOrder("CFillMosaic", kFillMosaic);

  // Fills built by the DLL's exported constructors; SetOffset through the
  // table answers (y << 16) | x where the class keeps an offset, 0 in the base.
  alignas(16) unsigned char flat[sizeof(CFillFlat)];
  CallMember<void>(Exported(234), flat, uint32_t{0x123456});
  ExpectTableMatchesExports("CFillFlat", TableOf(flat), dll_, kFillFlat);
  // The flat fill has the base's SetOffset (732) in slot 1, so the arguments 3 and 2 leave no
  // trace in the answer.
  EXPECT_EQ(CallSlot<int>(flat, 1, 3, 2), 0);
  CallSlot<void>(flat, 0, 0);

  alignas(16) unsigned char dir[sizeof(CFillDir)];
  CallMember<void>(Exported(232), dir, uint32_t{0x10}, uint32_t{0x20}, 1, 0, 0);
  ExpectTableMatchesExports("CFillDir", TableOf(dir), dll_, kFillDir);
  // For x = 3 and y = 2 the answer is 131072 + 3 = 131075. Exchanged coordinates would give
  // 196610, so the check also fixes the order of the arguments.
  EXPECT_EQ(CallSlot<int>(dir, 1, 3, 2), (2 << 16) | 3);
  CallSlot<void>(dir, 0, 0);

  alignas(16) unsigned char mosaic[sizeof(CFillMosaic)];
  // The null handle is cast to its type because CallMember takes the parameter types from the
  // arguments, and a bare nullptr would pass as a type of its own.
  CallMember<void>(Exported(236), mosaic, static_cast<cSurfaceHandle*>(nullptr), 0, 0);
  ExpectTableMatchesExports("CFillMosaic", TableOf(mosaic), dll_, kFillMosaic);
  // For x = 5 and y = 6 this is 393216 + 5 = 393221, through the class's own SetOffset (734).
  EXPECT_EQ(CallSlot<int>(mosaic, 1, 5, 6), (6 << 16) | 5);
  CallSlot<void>(mosaic, 0, 0);
}

// ---- Shader-effect descriptions ----

const Slot kEffect[] = {
    VELM_SLOT(CEffectEx, DeleteThis, 0),         VELM_SLOT(CEffectEx, Initialize, 913),
    VELM_SLOT(CEffectEx, AttachToSurface, 859),  VELM_SLOT(CEffectEx, GetModuleHandle, 878),
    VELM_SLOT(CEffectEx, Detach, 929),           VELM_SLOT(CEffectEx, Apply, 994),
    VELM_SLOT(CEffectEx, GetParamType, 896),     VELM_SLOT(CEffectEx, GetParamIndex, 894),
    VELM_SLOT(CEffectEx, GetIndex, 974),         VELM_SLOT(CEffectEx, GetFlags, 882),
    VELM_SLOT(CEffectEx, GetParamCount, 985),    VELM_SLOT(CEffectEx, GetParamInt, 895),
    VELM_SLOT(CEffectEx, GetParamFloat, 893),    VELM_SLOT(CEffectEx, GetParamTexture, 986),
    VELM_SLOT(CEffectEx, SetIndex, 975),         VELM_SLOT(CEffectEx, SetFlags, 948),
    VELM_SLOT(CEffectEx, SetParamInt, 954),      VELM_SLOT(CEffectEx, SetParamFloat, 953),
    VELM_SLOT(CEffectEx, SetParamTexture, 1007), VELM_SLOT(CEffectEx, SetShortValue, 1006),
    VELM_SLOT(CEffectEx, GetShortValue, 976),    VELM_SLOT(CEffectEx, GetUserValue, 991),
    VELM_SLOT(CEffectEx, InitializeBinary, 1101),
};

// All entries but DeleteThis name an ordinal, so comparing the table with the exports covers
// nearly the whole class. The calls after it check that setters and getters reached by slot work
// on the same object.
TEST_F(SlotOrder, ShaderEffects) {
  ExpectSlotOrder("CEffectEx", kEffect);

  alignas(16) unsigned char effect[sizeof(CEffectEx)];
  CallMember<void>(Exported(834), effect);
  ExpectTableMatchesExports("CEffectEx", TableOf(effect), dll_, kEffect);
  // A new effect answers -1. Setting 7 through slot 14 and reading 7 back through slot 8 shows
  // that both numbers lead to the matching pair; the first reading rules out a getter that says 7
  // anyway.
  EXPECT_EQ(CallSlot<int>(effect, 8), -1) << "GetIndex after construction";
  CallSlot<void>(effect, 14, 7);
  EXPECT_EQ(CallSlot<int>(effect, 8), 7) << "GetIndex after SetIndex";
  // Slots 19 and 20 put the setter before the getter, while for the index the getter (8) comes
  // well before the setter (14). The value 0x1234 fits in 16 bits, signed or not, so nothing is
  // lost if it is kept as a short.
  CallSlot<void>(effect, 19, 0x1234);
  EXPECT_EQ(CallSlot<int>(effect, 20), 0x1234) << "GetShortValue after SetShortValue";
  CallSlot<void>(effect, 0, 0);
}

// ---- Filter managers and filter objects ----
// Object plug-ins call the managers, and picture and sound filter plug-ins
// derive from CFilterImpl and CSoundFilter, by slot.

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

// The three manager lists differ in one ordinal only, UnloadAll in slot 3: 455 here, 456 and 457
// for the picture and sound managers. The other exported operations must be the same functions in
// all three tables. The wide names stand at the end (slots 17 to 20), but LoadW comes before
// LoadA.
const Slot kFilterMgr[] = VELM_FILTER_MGR_SLOTS(CFilterMgr, 455);
const Slot kImageFilterMgr[] = VELM_FILTER_MGR_SLOTS(CImageFilterMgr, 456);
const Slot kSoundFilterMgr[] = VELM_FILTER_MGR_SLOTS(CSoundFilterMgr, 457);

// There are 41 operations, and only SetOutputFormat, in slot 26, names an ordinal. The Filters
// test checks this list against the declaration alone; it builds no object of the class.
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

// SetOutputFormat, in slot 8, is the one operation that names an ordinal, 738. An object with this
// table is built in the Sound test, which reuses the list.
const Slot kSoundFilter[] = {
    VELM_SLOT(CSoundFilter, DeleteThis, 0), VELM_SLOT(CSoundFilter, Delete, 0),
    VELM_SLOT(CSoundFilter, Open, 0),       VELM_SLOT(CSoundFilter, Close, 0),
    VELM_SLOT(CSoundFilter, GetSize, 0),    VELM_SLOT(CSoundFilter, ReservedOp, 0),
    VELM_SLOT(CSoundFilter, Seek, 0),       VELM_SLOT(CSoundFilter, ReadRaw, 0),
    VELM_SLOT(CSoundFilter, SetOutputFormat, 738),
};

// The declared order of five classes comes first. The three managers are then made by the DLL
// itself, so their tables are those a plug-in would get.
TEST_F(SlotOrder, Filters) {
  ExpectSlotOrder("CFilterMgr", kFilterMgr);
  ExpectSlotOrder("CImageFilterMgr", kImageFilterMgr);
  ExpectSlotOrder("CSoundFilterMgr", kSoundFilterMgr);
  ExpectSlotOrder("CFilterImpl", kFilterImpl);
  ExpectSlotOrder("CSoundFilter", kSoundFilter);

  // Managers made by the DLL: their tables hold the exported operations.
  auto create = [this](int ordinal) { return reinterpret_cast<CFilterMgr* (*)()>(Exported(ordinal))(); };
  // Each manager comes from an export of its own, and all three are returned as CFilterMgr.
  // Nothing in the pointer's type tells them apart; the tables compared below do.
  CFilterMgr* plain = create(793);
  CFilterMgr* image = create(794);
  CFilterMgr* sound = create(795);
  // The tables are read from the objects next, so a manager that was not made has to end the test
  // here.
  ASSERT_TRUE(plain && image && sound);
  ExpectTableMatchesExports("CFilterMgr", TableOf(plain), dll_, kFilterMgr);
  ExpectTableMatchesExports("CImageFilterMgr", TableOf(image), dll_, kImageFilterMgr);
  ExpectTableMatchesExports("CSoundFilterMgr", TableOf(sound), dll_, kSoundFilterMgr);
  // Through the table as a plug-in calls: GetCount (slot 5), then Release (slot 4).
  EXPECT_EQ(CallSlot<int>(image, 5), 0);
  // Each manager is given back through the table, after the last use of all three and before
  // TearDown lets the DLL go.
  for (CFilterMgr* manager : {plain, image, sound}) CallSlot<void>(manager, 4);
  // Release's export accepts a null manager.
  CallMember<void>(Exported(796), nullptr);
}

// ---- Sound engine ----

const Slot kSoundAPI[] = {
    VELM_SLOT(CSoundAPI, DeleteThis, 0), VELM_SLOT(CSoundAPI, CreateManager, 0),
    VELM_SLOT(CSoundAPI, StopAll, 0),    VELM_SLOT(CSoundAPI, GetOutputFormat, 0),
    VELM_SLOT(CSoundAPI, Release, 0),    VELM_SLOT(CSoundAPI, Update, 0),
};
// Open, Close, Release and RemoveSound name ordinals in slots 1, 2, 3 and 5. CreateSound, between
// them in slot 4, names none, so no export stands for it in this list.
const Slot kSoundManager[] = {
    VELM_SLOT(CSoundManager, DeleteThis, 0),  VELM_SLOT(CSoundManager, Open, 593),
    VELM_SLOT(CSoundManager, Close, 760),     VELM_SLOT(CSoundManager, Release, 400),
    VELM_SLOT(CSoundManager, CreateSound, 0), VELM_SLOT(CSoundManager, RemoveSound, 690),
};
// A sound's deleting destructor keeps its published place, tenth, after the
// playback operations.
const Slot kSound[] = {
    VELM_SLOT(CSound, Play, 0),         VELM_SLOT(CSound, Pause, 0),        VELM_SLOT(CSound, Resume, 0),
    VELM_SLOT(CSound, Stop, 0),         VELM_SLOT(CSound, IsPlaying, 0),    VELM_SLOT(CSound, SetVolume, 0),
    VELM_SLOT(CSound, SetPan, 0),       VELM_SLOT(CSound, SetFrequency, 0), VELM_SLOT(CSound, SetPosition, 0),
    VELM_SLOT(CSound, DeleteThis, 0),   VELM_SLOT(CSound, Load, 371),       VELM_SLOT(CSound, SetFormat, 595),
    VELM_SLOT(CSound, FillBuffer, 0),   VELM_SLOT(CSound, Update, 0),       VELM_SLOT(CSound, GetPosition, 0),
};
// As in kSound, DeleteThis is slot 9 and slot 0 is Play, so the destroying call through slot 0
// used for other classes would start playback here. Load keeps the base's ordinal 371. SetFormat
// names none, where kSound gives 595.
const Slot kDSSound[] = {
    VELM_SLOT(CDSSound, Play, 0),       VELM_SLOT(CDSSound, Pause, 0),        VELM_SLOT(CDSSound, Resume, 0),
    VELM_SLOT(CDSSound, Stop, 0),       VELM_SLOT(CDSSound, IsPlaying, 0),    VELM_SLOT(CDSSound, SetVolume, 0),
    VELM_SLOT(CDSSound, SetPan, 0),     VELM_SLOT(CDSSound, SetFrequency, 0), VELM_SLOT(CDSSound, SetPosition, 0),
    VELM_SLOT(CDSSound, DeleteThis, 0), VELM_SLOT(CDSSound, Load, 371),       VELM_SLOT(CDSSound, SetFormat, 0),
    VELM_SLOT(CDSSound, FillBuffer, 0), VELM_SLOT(CDSSound, Update, 0),       VELM_SLOT(CDSSound, GetPosition, 0),
};

// The declared order is checked first. Then a filter, a manager and a sound are built by exported
// constructors in local storage and ended by exported destructors, without going through a slot.
TEST_F(SlotOrder, Sound) {
  ExpectSlotOrder("CSoundAPI", kSoundAPI);
  ExpectSlotOrder("CDSSoundAPI", kSoundAPI);
  ExpectSlotOrder("CSoundManager", kSoundManager);
  ExpectSlotOrder("CDSSoundManager", kSoundManager);
  ExpectSlotOrder("CSound", kSound);
  ExpectSlotOrder("CDSSound", kDSSound);

  // The bases as the DLL's exported constructors build them, the base of a
  // plug-in's filter object among them.
  alignas(16) unsigned char filter[sizeof(CSoundFilter)];
  // Ordinal 259 constructs and 283 destroys. The table is compared between the two, while the
  // object is alive.
  CallMember<void>(Exported(259), filter);
  ExpectTableMatchesExports("CSoundFilter", TableOf(filter), dll_, kSoundFilter);
  CallMember<void>(Exported(283), filter);

  // This is zero-filled storage and not a constructed CSoundAPI. Its manager count starts at 0,
  // which the check below relies on, and its table pointer is null, so no virtual operation may be
  // called on it.
  alignas(16) unsigned char api[sizeof(CSoundAPI)] = {};
  alignas(16) unsigned char manager[sizeof(CSoundManager)];
  CallMember<void>(Exported(263), manager, reinterpret_cast<CSoundAPI*>(api));
  ExpectTableMatchesExports("CSoundManager", TableOf(manager), dll_, kSoundManager);
  // The constructor has raised the count in the storage from 0 to 1; destroying the manager must
  // bring it back to 0, as checked at the end.
  EXPECT_EQ(reinterpret_cast<CSoundAPI*>(api)->managerCount, 1);

  alignas(16) unsigned char sound[sizeof(CSound)];
  // The sound is given the manager built just above, so the manager must outlive it.
  CallMember<void>(Exported(256), sound, reinterpret_cast<CSoundManager*>(manager));
  ExpectTableMatchesExports("CSound", TableOf(sound), dll_, kSound);
  EXPECT_EQ(reinterpret_cast<CSound*>(sound)->volume, 1000);
  // The sound goes first and its manager second, the reverse of their construction.
  CallMember<void>(Exported(282), sound);
  CallMember<void>(Exported(285), manager);
  EXPECT_EQ(reinterpret_cast<CSoundAPI*>(api)->managerCount, 0);
  // Release's export accepts a null manager.
  CallMember<void>(Exported(400), nullptr);
}

// ---- The player's resource translator ----

const Slot kResourceData[] = {VELM_SLOT(velm::CResourceData, DeleteThis, 0)};
// AddResourceData, TranslateText and SetDialogFont take slots 1 to 3 after DeleteThis.
const Slot kModuleResources[] = {
    VELM_SLOT(velm::CModuleResources, DeleteThis, 0),
    VELM_SLOT(velm::CModuleResources, AddResourceData, 0),
    VELM_SLOT(velm::CModuleResources, TranslateText, 0),
    VELM_SLOT(velm::CModuleResources, SetDialogFont, 0),
};
// The operations shared by name with CResourceTranslator do not share their slots: MakeCurrent is
// 1 here and 2 there, SetDialogFont 6 and 7. A slot number taken from one class is wrong for the
// other.
const Slot kResourceTranslatorImpl[] = {
    VELM_SLOT(velm::CResourceTranslatorImpl, DeleteThis, 0),
    VELM_SLOT(velm::CResourceTranslatorImpl, MakeCurrent, 0),
    VELM_SLOT(velm::CResourceTranslatorImpl, LoadTranslation, 0),
    VELM_SLOT(velm::CResourceTranslatorImpl, GetLanguage, 0),
    VELM_SLOT(velm::CResourceTranslatorImpl, GetCodePage, 0),
    VELM_SLOT(velm::CResourceTranslatorImpl, TranslateString, 0),
    VELM_SLOT(velm::CResourceTranslatorImpl, SetDialogFont, 0),
};
// ReleaseImplementation in slot 1 and ReleaseModule in slot 4 have no counterpart in the
// implementation's list, while GetCodePage occurs only there. The shared names thus lie one slot
// apart, and two apart for GetLanguage (5 against 3).
const Slot kResourceTranslator[] = {
    VELM_SLOT(velm::CResourceTranslator, DeleteThis, 0),
    VELM_SLOT(velm::CResourceTranslator, ReleaseImplementation, 0),
    VELM_SLOT(velm::CResourceTranslator, MakeCurrent, 0),
    VELM_SLOT(velm::CResourceTranslator, LoadTranslation, 0),
    VELM_SLOT(velm::CResourceTranslator, ReleaseModule, 0),
    VELM_SLOT(velm::CResourceTranslator, GetLanguage, 0),
    VELM_SLOT(velm::CResourceTranslator, TranslateString, 0),
    VELM_SLOT(velm::CResourceTranslator, SetDialogFont, 0),
};

// None of the four lists names an ordinal, so only the declarations are checked and no object is
// made. The fixture still loads velmkit.dll, and the test fails without it.
TEST_F(SlotOrder, ResourceTranslator) {
  ExpectSlotOrder("CResourceData", kResourceData);
  ExpectSlotOrder("CModuleResources", kModuleResources);
  ExpectSlotOrder("CResourceTranslatorImpl", kResourceTranslatorImpl);
  ExpectSlotOrder("CResourceTranslator", kResourceTranslator);
}


// ---- Movement plug-ins ----
const Slot kMovementPlugin[] = {
    VELM_SLOT(velm::MovementPlugin, DeleteThis, 0),
    VELM_SLOT(velm::MovementPlugin, Unused1, 0),
    VELM_SLOT(velm::MovementPlugin, Release, 0),
    VELM_SLOT(velm::MovementPlugin, Unused3, 0),
    VELM_SLOT(velm::MovementPlugin, Unused4, 0),
    VELM_SLOT(velm::MovementPlugin, Unused5, 0),
    VELM_SLOT(velm::MovementPlugin, Unused6, 0),
    VELM_SLOT(velm::MovementPlugin, Unused7, 0),
    VELM_SLOT(velm::MovementPlugin, Unused8, 0),
    VELM_SLOT(velm::MovementPlugin, Unused9, 0),
    VELM_SLOT(velm::MovementPlugin, Unused10, 0),
    VELM_SLOT(velm::MovementPlugin, Unused11, 0),
    VELM_SLOT(velm::MovementPlugin, Unused12, 0),
    VELM_SLOT(velm::MovementPlugin, Unused13, 0),
    VELM_SLOT(velm::MovementPlugin, Unused14, 0),
    VELM_SLOT(velm::MovementPlugin, Unused15, 0),
    VELM_SLOT(velm::MovementPlugin, Unused16, 0),
    VELM_SLOT(velm::MovementPlugin, Unused17, 0),
    VELM_SLOT(velm::MovementPlugin, Unused18, 0),
    VELM_SLOT(velm::MovementPlugin, Unused19, 0),
    VELM_SLOT(velm::MovementPlugin, Unused20, 0),
    VELM_SLOT(velm::MovementPlugin, Unused21, 0),
    VELM_SLOT(velm::MovementPlugin, Unused22, 0),
    VELM_SLOT(velm::MovementPlugin, LoadParams, 0),
    VELM_SLOT(velm::MovementPlugin, Unused24, 0),
    VELM_SLOT(velm::MovementPlugin, CreateInstance, 0),
};
// 33 operations, slots 0 to 32. The numbers in Unused20, Unused27 to Unused30 and the two
// EngineOperation names equal their slots, so a line added or lost above them can be found by eye.
// The setters lie in slots 12 to 19 and the getters in 22 to 26, in a different order.
const Slot kPluginMovementInstance[] = {
    VELM_SLOT(velm::PluginMovementInstance, DeleteThis, 0),
    VELM_SLOT(velm::PluginMovementInstance, Attach, 0),
    VELM_SLOT(velm::PluginMovementInstance, Release, 0),
    VELM_SLOT(velm::PluginMovementInstance, GetVersion, 0),
    VELM_SLOT(velm::PluginMovementInstance, Move, 0),
    VELM_SLOT(velm::PluginMovementInstance, SetPosition, 0),
    VELM_SLOT(velm::PluginMovementInstance, SetX, 0),
    VELM_SLOT(velm::PluginMovementInstance, SetY, 0),
    VELM_SLOT(velm::PluginMovementInstance, Stop, 0),
    VELM_SLOT(velm::PluginMovementInstance, Bounce, 0),
    VELM_SLOT(velm::PluginMovementInstance, Reverse, 0),
    VELM_SLOT(velm::PluginMovementInstance, Start, 0),
    VELM_SLOT(velm::PluginMovementInstance, SetSpeed, 0),
    VELM_SLOT(velm::PluginMovementInstance, SetMaxSpeed, 0),
    VELM_SLOT(velm::PluginMovementInstance, SetDirection, 0),
    VELM_SLOT(velm::PluginMovementInstance, SetAcceleration, 0),
    VELM_SLOT(velm::PluginMovementInstance, SetDeceleration, 0),
    VELM_SLOT(velm::PluginMovementInstance, SetRotatingSpeed, 0),
    VELM_SLOT(velm::PluginMovementInstance, SetDirections, 0),
    VELM_SLOT(velm::PluginMovementInstance, SetGravity, 0),
    VELM_SLOT(velm::PluginMovementInstance, Unused20, 0),
    VELM_SLOT(velm::PluginMovementInstance, Service, 0),
    VELM_SLOT(velm::PluginMovementInstance, GetSpeed, 0),
    VELM_SLOT(velm::PluginMovementInstance, GetAcceleration, 0),
    VELM_SLOT(velm::PluginMovementInstance, GetDeceleration, 0),
    VELM_SLOT(velm::PluginMovementInstance, GetGravity, 0),
    VELM_SLOT(velm::PluginMovementInstance, GetDirection, 0),
    VELM_SLOT(velm::PluginMovementInstance, Unused27, 0),
    VELM_SLOT(velm::PluginMovementInstance, Unused28, 0),
    VELM_SLOT(velm::PluginMovementInstance, Unused29, 0),
    VELM_SLOT(velm::PluginMovementInstance, Unused30, 0),
    VELM_SLOT(velm::PluginMovementInstance, EngineOperation31, 0),
    VELM_SLOT(velm::PluginMovementInstance, EngineOperation32, 0),
};

// The unused entries hold places. SetAngle must be slot 38 and GetAngle slot 39; dropping a single
// placeholder from the class would move them to 37 and 38, and a caller using slot 38 to set the
// angle would reach GetAngle.
const Slot kEngineBody[] = {
    VELM_SLOT(velm::EngineBody, DeleteThis, 0),
    VELM_SLOT(velm::EngineBody, Unused1, 0),
    VELM_SLOT(velm::EngineBody, Unused2, 0),
    VELM_SLOT(velm::EngineBody, Unused3, 0),
    VELM_SLOT(velm::EngineBody, Unused4, 0),
    VELM_SLOT(velm::EngineBody, Unused5, 0),
    VELM_SLOT(velm::EngineBody, Unused6, 0),
    VELM_SLOT(velm::EngineBody, Unused7, 0),
    VELM_SLOT(velm::EngineBody, Unused8, 0),
    VELM_SLOT(velm::EngineBody, Unused9, 0),
    VELM_SLOT(velm::EngineBody, Unused10, 0),
    VELM_SLOT(velm::EngineBody, Unused11, 0),
    VELM_SLOT(velm::EngineBody, Unused12, 0),
    VELM_SLOT(velm::EngineBody, Unused13, 0),
    VELM_SLOT(velm::EngineBody, Unused14, 0),
    VELM_SLOT(velm::EngineBody, Unused15, 0),
    VELM_SLOT(velm::EngineBody, Unused16, 0),
    VELM_SLOT(velm::EngineBody, Unused17, 0),
    VELM_SLOT(velm::EngineBody, Unused18, 0),
    VELM_SLOT(velm::EngineBody, Unused19, 0),
    VELM_SLOT(velm::EngineBody, Unused20, 0),
    VELM_SLOT(velm::EngineBody, Unused21, 0),
    VELM_SLOT(velm::EngineBody, Unused22, 0),
    VELM_SLOT(velm::EngineBody, Unused23, 0),
    VELM_SLOT(velm::EngineBody, Unused24, 0),
    VELM_SLOT(velm::EngineBody, Unused25, 0),
    VELM_SLOT(velm::EngineBody, Unused26, 0),
    VELM_SLOT(velm::EngineBody, Unused27, 0),
    VELM_SLOT(velm::EngineBody, Unused28, 0),
    VELM_SLOT(velm::EngineBody, Unused29, 0),
    VELM_SLOT(velm::EngineBody, Unused30, 0),
    VELM_SLOT(velm::EngineBody, Unused31, 0),
    VELM_SLOT(velm::EngineBody, Unused32, 0),
    VELM_SLOT(velm::EngineBody, Unused33, 0),
    VELM_SLOT(velm::EngineBody, Unused34, 0),
    VELM_SLOT(velm::EngineBody, Unused35, 0),
    VELM_SLOT(velm::EngineBody, Unused36, 0),
    VELM_SLOT(velm::EngineBody, Unused37, 0),
    VELM_SLOT(velm::EngineBody, SetAngle, 0),
    VELM_SLOT(velm::EngineBody, GetAngle, 0),
};

// Checks the declared order only. A failure here means a class declaration has moved, since no
// plug-in is loaded and no object is made.
TEST_F(SlotOrder, MovementPlugins) {
  ExpectSlotOrder("MovementPlugin", kMovementPlugin);
  ExpectSlotOrder("PluginMovementInstance", kPluginMovementInstance);
  ExpectSlotOrder("EngineBody", kEngineBody);
}


// ---- The transitions library ----

const Slot kTransition[] = {
    VELM_SLOT(CTransition, Delete, 0),        VELM_SLOT(CTransition, GetVersion, 0),
    VELM_SLOT(CTransition, GetName, 0),       VELM_SLOT(CTransition, GetID, 0),
    VELM_SLOT(CTransition, GetMode, 0),       VELM_SLOT(CTransition, GetParams, 0),
    VELM_SLOT(CTransition, CreateSetupDialog, 0), VELM_SLOT(CTransition, CloseSetupDialog, 0),
    VELM_SLOT(CTransition, Start, 0),         VELM_SLOT(CTransition, Step, 0),
    VELM_SLOT(CTransition, End, 0),           VELM_SLOT(CTransition, IsCompleted, 0),
    VELM_SLOT(CTransition, GetElapsed, 0),    VELM_SLOT(CTransition, SetElapsed, 0),
    VELM_SLOT(CTransition, Query, 0),         VELM_SLOT(CTransition, StepEx, 0),
    VELM_SLOT(CTransition, Destroy, 0),
};
// The implementation numbers its operations differently from CTransition. GetID (3) and GetMode
// (4) agree in both, but slot 0 is Destroy here and Delete there, and IsCompleted is 15 here and
// 11 there. A call has to use the list of the object it is made on.
const Slot kTransitionImpl[] = {
    VELM_SLOT(CTransitionImpl, Destroy, 0),      VELM_SLOT(CTransitionImpl, Clone, 0),
    VELM_SLOT(CTransitionImpl, Query, 0),        VELM_SLOT(CTransitionImpl, GetID, 0),
    VELM_SLOT(CTransitionImpl, GetMode, 0),      VELM_SLOT(CTransitionImpl, GetName, 0),
    VELM_SLOT(CTransitionImpl, GetParams, 0),    VELM_SLOT(CTransitionImpl, SetParams, 0),
    VELM_SLOT(CTransitionImpl, CreateSetupDialog, 0), VELM_SLOT(CTransitionImpl, CloseSetupDialog, 0),
    VELM_SLOT(CTransitionImpl, DialogProc, 0),   VELM_SLOT(CTransitionImpl, Start, 0),
    VELM_SLOT(CTransitionImpl, Step, 0),         VELM_SLOT(CTransitionImpl, StepEx, 0),
    VELM_SLOT(CTransitionImpl, End, 0),          VELM_SLOT(CTransitionImpl, IsCompleted, 0),
    VELM_SLOT(CTransitionImpl, GetElapsed, 0),   VELM_SLOT(CTransitionImpl, SetElapsed, 0),
    VELM_SLOT(CTransitionImpl, Restart, 0),
};

// A CTransition operation called by slot as the player calls it: stdcall,
// the object first.
template <typename R, typename... Args>
R CallTransitionSlot(void* object, int slot, Args... args) {
  using Fn = R(VELM_STDCALL*)(void*, Args...);
  // The function type is built from the arguments as passed. In 32-bit stdcall the called function
  // removes its arguments from the stack, so a wrong number or size of arguments upsets the stack
  // after the call. That is why the block pointer below is cast to void* and the result type is
  // always spelled out.
  return reinterpret_cast<Fn>(TableOf(object)[slot])(object, args...);
}

// After the two lists, a real object from velmwipe.dll is called through both tables: as a
// CTransition with CallTransitionSlot, then its implementation with CallSlot.
TEST_F(SlotOrder, Transitions) {
  ExpectSlotOrder("CTransition", kTransition);
  ExpectSlotOrder("CTransitionImpl", kTransitionImpl);

  // An object that velmwipe.dll made: a stretch anchored at 3.
  HMODULE wipe = LoadLibraryW(L"velmwipe.dll");
  ASSERT_NE(nullptr, wipe);
  // Here the factory is found by name, unlike velmkit.dll's exports, which are found by ordinal.
  // The cast goes through void* because compilers can warn about a direct cast between unrelated
  // function types.
  auto create =
      reinterpret_cast<CreateTransitionProc>(reinterpret_cast<void*>(GetProcAddress(wipe, "CreateTransition")));
  ASSERT_NE(nullptr, create);
  const uint32_t anchor = 3;
  // The parameter block is one 32-bit value, passed with its size of 4 bytes. GetParams below has
  // to give back the same size and the same value, 3.
  CTransition* t = create(0, TransitionCode("SE07"), &anchor, sizeof(anchor));
  ASSERT_NE(nullptr, t);
  // Slot 1 is GetVersion, and the expected answer is 2. Through the implementation's list the same
  // number would mean Clone.
  EXPECT_EQ(2, CallTransitionSlot<int>(t, 1));
  EXPECT_EQ(TransitionCode("SE07"), CallTransitionSlot<uint32_t>(t, 3));
  EXPECT_EQ(11u, CallTransitionSlot<uint32_t>(t, 4));
  uint32_t block = 0;
  // Slot 5 returns the number of bytes and fills the block. The block starts at 0, so the 3 read
  // on the next line must have been written by this call.
  EXPECT_EQ(4, CallTransitionSlot<int>(t, 5, static_cast<void*>(&block)));
  EXPECT_EQ(3u, block);
  // The test never calls Start on this object, and IsCompleted must already answer 1.
  EXPECT_EQ(1, CallTransitionSlot<int>(t, 11));
  EXPECT_EQ(0, CallTransitionSlot<int>(t, 14, 1, 1));
  // Its implementation, through the implementation's own table.
  EXPECT_EQ(TransitionCode("SE07"), CallSlot<uint32_t>(t->implementation, 3));
  // Slot 4 is GetMode in both lists, so the implementation has to give the same 11 as the outer
  // object.
  EXPECT_EQ(11u, CallSlot<uint32_t>(t->implementation, 4));
  // The same question as slot 11 above, but asked through slot 15. In this table slot 11 is Start.
  EXPECT_EQ(1, CallSlot<int>(t->implementation, 15));
  // Deletes the transition before its library is let go. The operation's code lies in
  // velmwipe.dll, and once the last reference is freed the call would jump into unmapped memory.
  // The implementation pointer is read from the object above, so this has to be the last use.
  CallTransitionSlot<void>(t, 0);
  FreeLibrary(wipe);
}

}  // namespace

#pragma pop_macro("GetModuleHandle")
