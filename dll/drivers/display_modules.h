// Display modules, internal side: the guarded call into a module and the
// module folder switch of the tests.
#pragma once

namespace velm {
// CallDisplayModuleFunction for a mode word given directly (the context's
// display mode word).
void CallDisplayModuleFunctionForMode(unsigned modeWord, int a, int b, int c, int d);
// Runs routine(argument); a processor fault raised inside it (access
// violation, illegal instruction, division by zero and the like) is swallowed
// and the call returns false. Faults on other threads are not touched.
bool CallGuarded(void (*routine)(void*), void* argument);
// Test seam: look for display modules in `folder` instead of beside the
// library (null: beside the library again). Internal, never exported.
void SetDisplayModuleFolderForTest(const wchar_t* folder);
// The folder the seam names, or null when it is off.
const wchar_t* DisplayModuleFolderForTest();
}  // namespace velm
