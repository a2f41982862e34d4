// The rich-text kind's frame-window handler. The rich-text kind itself is not
// built yet; until it is, its handler leaves every message to the next one.
#include "objects/kinds/rich_text_handler.h"

namespace velm {

uint32_t VELM_STDCALL RichTextScrollHandler(RunFrame*, HWND, UINT, WPARAM, LPARAM) { return 0; }

}  // namespace velm
