// Paths that the authoring tool stored, mapped to where the application runs.
#pragma once

namespace velm {

// Rewrites in place (260 characters) a path that lies in one of the author's
// folders of the current application so that it points into the application's
// folder, or into the extraction folder when the application's files were put
// there. Other paths are left as they are. The first argument is not used.
void RelocateAppPath(void* unused, wchar_t* path);

}  // namespace velm
