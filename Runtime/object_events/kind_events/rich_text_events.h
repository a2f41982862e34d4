// The rich-text object's actions (80 to 114) and expressions (80 to 111), in
// the plug-in calling form: the object and the values of its first two
// parameters; expressions read their arguments through the parameter
// services. The object has no conditions.
#pragma once

namespace velm {

// Writes the routines into the rich-text kind's tables.
void RegisterRichTextEventRoutines();

}  // namespace velm
