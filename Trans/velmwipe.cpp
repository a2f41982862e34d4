// The transitions library. Its transitions come with the transitions work; for
// now it loads and reports no transitions.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

extern "C" int GetTransCount() { return 0; }
