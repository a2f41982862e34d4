// Parts of the application file's path, for expressions and plug-ins.
#pragma once

namespace velm {

constexpr int kAppPathUnits = 260;

// Writes into `out` (at least 260 characters): part 1 the drive of the
// application file's path, 2 its folder, 3 drive and folder, 4 the file name
// without extension, 5 the extraction folder with a trailing backslash; any
// other part the whole path. Longer results are cut to the buffer.
void GetAppPathPart(int part, wchar_t* out);

}  // namespace velm
