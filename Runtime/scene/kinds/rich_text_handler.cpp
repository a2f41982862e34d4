// The rich-text kind's frame-window handler: the scroll messages of its
// scroll bars.
#include "scene/kinds/rich_text_handler.h"

#include <algorithm>

#include "display/windows/control_windows.h"
#include "document/rich_document.h"
#include "scene/kinds/rich_text_object.h"
#include "scene/plugins/run_object_services.h"

namespace velm {

namespace {

constexpr int32_t kVerticalLine = 12;
constexpr int32_t kHorizontalLine = 8;

}  // namespace

uint32_t VELM_STDCALL RichTextScrollHandler(RunFrame*, HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_HSCROLL && message != WM_VSCROLL) return 0;
  // lParam is null when a window's own standard scroll bar sends the message; only scroll bar
  // controls pass their handle here.
  HWND bar = reinterpret_cast<HWND>(lParam);
  ObjectRecord* object = bar ? GetControlObject(bar, nullptr) : nullptr;
  if (!object || object->Identifier != kRichTextIdentifier) return 0;
  RichTextData* data = RichTextOf(object);
  // From here on the message belongs to a rich-text object, so it is reported as handled (4) even
  // when there is nothing to scroll.
  if (!data || !data->Document) return 4;
  RichDocument* doc = data->Document;
  const int axis = message == WM_VSCROLL ? 1 : 0;
  const int32_t line = axis ? kVerticalLine : kHorizontalLine;
  const int32_t page = axis ? object->Height : object->Width;
  const int32_t old = axis ? doc->scrollY : doc->scrollX;
  // Held in 64 bits so that adding a page to a large scroll value cannot overflow before the
  // clamp.
  int64_t value = old;
  switch (LOWORD(wParam)) {
    case SB_LINEUP:
      value -= line;
      break;
    case SB_LINEDOWN:
      value += line;
      break;
    case SB_PAGEUP:
      value -= page;
      break;
    case SB_PAGEDOWN:
      value += page;
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      value = HIWORD(wParam);
      break;
    // Codes such as SB_ENDSCROLL keep the old value, though the clamp may still lower it.
    default:
      break;
  }
  // With a limit of 300, a line down from 295 gives 307 and ends at 300.
  const int32_t scroll = static_cast<int32_t>(std::clamp<int64_t>(value, 0, RichTextScrollLimit(object, axis)));
  if (scroll != old) {
    SetDocumentProperty(doc, scroll, 0, axis ? kPropScrollY : kPropScrollX);
    SetScrollPos(bar, SB_CTL, scroll, TRUE);
    RedisplayObject(object, 0, 0);
  }
  return 4;
}

}  // namespace velm
