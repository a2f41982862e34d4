// The rich-text object (type 8, identifier "RTF "): a formatted document shown
// in a rectangle of the frame, with two optional scroll bars (child windows
// of the frame window, made when the content outgrows the object and
// destroyed when it fits again). Its kind routines, the loading and insertion
// of text, the scroll bars and the 12-byte state of position files; its
// actions and expressions live with the other kinds' event routines.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "ground/records/app_state.h"
#include "objects/records/object_kinds.h"
#include "velm/object_record.h"

class cSurfaceHandle;

namespace velm {

struct RichDocument;
struct DocPosition;

// "RTF " in memory order.
constexpr uint32_t kRichTextIdentifier = 0x20465452;

// Update flags: what the next display does.
enum : uint32_t {
  kRichRedraw = 0x1,
  kRichMoved = 0x10,
  kRichResized = 0x20,
  kRichShowBars = 0x40,
};

#pragma pack(push, 1)
struct RichTextData {
  uint32_t Options;      // 0x1 transparent, 0x2 vertical bar, 0x4 horizontal bar, 0x8 marks, 0x10 no inversion
  uint32_t Background;   // 0x00BBGGRR
  RichDocument* Document;
  uint32_t UpdateFlags;
  int32_t WindowCount;   // the child-window list: 2, then the horizontal and the vertical bar
  HWND Bars[2];
  int32_t HorizontalRect[4], VerticalRect[4];
  int32_t BarWidth, BarHeight;
  int16_t LastX, LastY;
  cSurfaceHandle* OwnSurface;
  uint8_t Shown;         // shown at the last handle pass
  uint8_t Reserved;
};
#pragma pack(pop)
static_assert(!VELM_TARGET_32 || sizeof(RichTextData) == 78, "rich-text data: 78 bytes");

// The object's data, or null for another object.
RichTextData* RichTextOf(ObjectRecord* object);

// Kind routines.
uint32_t RichTextObjectSize(const uint8_t* defData);
uint16_t CreateRichTextObject(ObjectRecord* object, const uint8_t* defData, CreationInfo* info);
void DestroyRichTextObject(ObjectRecord* object, int fast);
uint32_t HandleRichTextObject(ObjectRecord* object);
uint32_t DisplayRichTextObject(ObjectRecord* object);
uint32_t RichTextZone(ObjectRecord* object);

// Replaces the document by 8-bit text (rich-text data or plain text); text
// that neither reader takes gives the default document. False only when no
// document could be made.
bool LoadRichText(ObjectRecord* object, const char* text, size_t length);
// Inserts 8-bit text (rich-text data, else plain text) at a position of the
// document; true when inserted.
bool InsertRichText(ObjectRecord* object, const char* text, size_t length, const DocPosition& position);
// Makes, sets or destroys the scroll bars after the content changed.
void UpdateRichTextBars(ObjectRecord* object);
// Lays the document out again with a device context of the object's display.
void LayoutRichText(ObjectRecord* object);
// The largest scroll of an axis (0 horizontal, 1 vertical): the content's
// extent less the object's, at least 0.
int32_t RichTextScrollLimit(ObjectRecord* object, int axis);
// Sets a scroll value (0 horizontal, 1 vertical) or the zoom, redisplaying
// the object when it changed.
void SetRichTextScroll(ObjectRecord* object, int axis, int32_t value);
void SetRichTextZoomPercent(ObjectRecord* object, int32_t percent);

// The object's part of a position file: horizontal scroll, vertical scroll
// and zoom, three little-endian 32-bit words.
constexpr size_t kRichTextStateSize = 12;
void SaveRichTextState(ObjectRecord* object, uint8_t state[kRichTextStateSize]);
void LoadRichTextState(ObjectRecord* object, const uint8_t state[kRichTextStateSize]);
// The same at a position file's current place (the position files' kind
// hooks): nonzero on success; a load that finds fewer bytes changes nothing.
int SaveRichTextPosition(ObjectRecord* object, HANDLE file);
int LoadRichTextPosition(ObjectRecord* object, HANDLE file);

}  // namespace velm
