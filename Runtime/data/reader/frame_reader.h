// Reading one frame chunk: its sub-chunks into the frame's stored record, the
// placed objects with their check word, and the marking of the definitions the
// frame places. Every stored block is checked against its size and every
// sub-chunk against its frame chunk.
#pragma once

#include <cstdint>

#include "data/reader/byte_source.h"
#include "data/reader/reader_host.h"
#include "ground/records/stored_app.h"
#include "ground/records/stored_frame.h"

namespace velm {

// Reads the sub-chunks from the source's position up to the end chunk, which
// must come before `end` (the frame chunk's end): 0 or the code that ended
// the reading. Afterwards the frame without a virtual rectangle takes its
// size as one, and the layers' placement ranges and the effect records are
// checked (9 when one runs outside).
int ReadFrameChunks(ByteSource& source, uint32_t end, StoredApp* app, StoredFrame* frame, ReaderHost& host);

// Sub-chunk 0x3338: the placed objects. The frame receives them only for data
// built from 280 to 400 and a check word equal to the header's checksum.
int ReadFramePlacements(ByteSource& source, const ChunkHeader& header, StoredApp* app, StoredFrame* frame);

// The frame-load marking of the definitions: before the reading every loaded
// definition is marked for release and its placement count cleared
// (BeginFrameDefinitionMarks); after it, each placement's definition is kept,
// marked for loading or for reloading, counted, and marked for bank items at
// frame start by the frame's flags (MarkPlacedDefinitions).
void BeginFrameDefinitionMarks(StoredApp* app);
void MarkPlacedDefinitions(StoredApp* app, const StoredFrame* frame);

// The definition of a placement, or null.
ObjectDef* PlacementDef(StoredApp* app, const FramePlacement& placement);
// From the frame's cursor, the next placement whose definition is of type 2
// or above (unknown definitions skipped); null at the end, the cursor then
// stays past the end.
FramePlacement* NextPlacedObject(StoredApp* app, StoredFrame* frame);
// The placement of a handle, or null.
FramePlacement* PlacementByHandle(StoredFrame* frame, uint32_t handle);
// Clears the used mark of every definition and sets it on those the frame
// places; from the cursor (reset to 0 by callers), the next used definition of
// type 2 or above.
void MarkObjectDefsUsedInFrame(StoredApp* app, const StoredFrame* frame);
ObjectDef* NextUsedObjectDef(StoredApp* app);
// 1 obstacle, 2 platform: the kinds of the placements of the first layer.
uint32_t GetFrameCollisionKinds(StoredApp* app, const StoredFrame* frame);

}  // namespace velm
