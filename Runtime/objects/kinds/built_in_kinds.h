// Puts the routines of the built-in object kinds (text, question, score,
// lives, counter) into the kind routine table. Called before the first
// application is made; calling it again does no harm.
#pragma once

namespace velm {

void InstallObjectKinds();

}  // namespace velm
