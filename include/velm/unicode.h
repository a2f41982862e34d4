// The wide/ANSI compatibility layer: wrappers that call the wide Windows function
// when the library's Unicode flag is set, and otherwise convert their strings,
// call the ANSI function and convert the results back.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include "velm/platform.h"

extern "C" {
VELMKIT_API int InitUnicodeLayer();
VELMKIT_API void ExitUnicodeLayer();
VELMKIT_API int GetConversionCodePage();
VELMKIT_API int SetConversionCodePage(int codePage);

// Code page -1 stands for the conversion code page. Null in gives null out.
VELMKIT_API char* WideToAnsiAlloc(const wchar_t* text, int codePage);
VELMKIT_API wchar_t* AnsiToWideAlloc(const char* text, int codePage);
VELMKIT_API void FreeConvertedString(void* text);

VELMKIT_API HFONT CreateFontIndirectUni(const LOGFONTW* font);
VELMKIT_API void ConvertLogFontAToW(const LOGFONTA* in, LOGFONTW* out);
VELMKIT_API void ConvertLogFontWToA(const LOGFONTW* in, LOGFONTA* out);
VELMKIT_API HANDLE FindFirstFileUni(const wchar_t* pattern, WIN32_FIND_DATAW* data);
VELMKIT_API BOOL FindNextFileUni(HANDLE find, WIN32_FIND_DATAW* data);
VELMKIT_API HMODULE LoadLibraryUni(const wchar_t* path);
VELMKIT_API int LoadStringUni(HINSTANCE module, UINT id, wchar_t* buffer, int capacity);
}  // extern "C"
