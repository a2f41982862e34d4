// Puts the routines of the built-in object kinds (text, question, score,
// lives, counter, rich text) into the kind routine table, and the rich-text
// object's routines into the position files' kind hooks. Called before the
// first application is made; calling it again does no harm.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/object_record.h"

namespace velm {

void InstallObjectKinds();

// The font and text colour of the kinds that draw text (text objects, and
// scores, lives and counters shown as text), by the object's type: false or
// nothing for other objects. A new font's size, when given, becomes the box.
bool GetKindFont(ObjectRecord* object, LOGFONTW* font);
void SetKindFont(ObjectRecord* object, const LOGFONTW* font, const SIZE* size);
bool GetKindTextColour(ObjectRecord* object, uint32_t* colour);
void SetKindTextColour(ObjectRecord* object, uint32_t colour);

}  // namespace velm
