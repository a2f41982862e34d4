// The multimedia types the input seams name are in windows.h here.
#pragma once
#include <windows.h>
