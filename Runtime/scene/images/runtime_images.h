// Images made while the application runs: picture files loaded into the
// image bank (with a cache by file name, and identical images shared),
// one image of an object's animations replaced by a file, and one colour
// replaced in every image of an object. Images made here are marked as the
// application's run-time images, which the bank release frees; the file
// cache keeps a reference of its own to each image it holds.
#pragma once

#include <cstdint>

#include "velm/host_info.h"
#include "velm/object_record.h"

namespace velm {

struct PlayerApp;

// Hot-spot codes of ImageLoadParams: the middle, and the last pixel.
constexpr int32_t kHotSpotCentre = 100000, kHotSpotEnd = 110000;
// A hot-spot or action-point coordinate with its codes resolved for a
// picture of `size` pixels.
int32_t ResolveHotSpot(int32_t value, int32_t size);

// Loads the picture file into the image bank. The handle names the new (or
// cached, or shared identical) image on 1; the image it named before is
// released when the load re-adds it for sharing. The record's hot spot,
// action point and a transparent colour of 0xFFFFFFFF are written back
// resolved, within the record's size. 0 for an empty name, a file or picture
// error, or an identical image the handle already named; the handle is
// then unchanged.
int LoadImageFile(uint16_t* handle, const wchar_t* name, ImageLoadParams* params, bool keepAsLoaded);

// Replaces the image of frame `f` of direction `d` of animation `a` of the
// object's definition by a picture file; the definition's instances showing
// the old image show the new one.
void LoadAnimationFrameImage(ObjectRecord* object, const wchar_t* name, int32_t a, int32_t d, int32_t f,
                             int32_t hotX, int32_t hotY, int32_t actionX, int32_t actionY, uint32_t colour);

// Replaces a colour in every image of the object's definition and of its
// instances.
void ReplaceObjectColor(ObjectRecord* object, uint32_t oldColour, uint32_t newColour);

// Re-adds a new image from its own pixels so that an identical image of the
// bank is shared (extra AddImage flags besides the sharing flag); the first
// copy stays until the re-add has succeeded. The image to use (the first copy
// when nothing could be re-added), holding the first copy's reference.
uint32_t ShareIdenticalImage(PlayerApp* app, uint32_t first, uint32_t extraFlags);

// Marks an image as made at run time: by a file load or a colour
// replacement, or (fromSurface) added from a plug-in's surface. False when
// the flag array cannot grow.
bool MarkRuntimeImage(PlayerApp* app, uint32_t image, bool fromSurface);
// Clears a run-time image's mark.
void UnmarkRuntimeImage(PlayerApp* app, uint32_t image);

// Empties the file cache with the run-time images: each cached image loses
// all its references. The blocks that loads keep for the next load go too.
void ReleaseImageFileCache(PlayerApp* app);
// Releases the file cache's references and frees it with the kept blocks.
void FreeImageFileCache(PlayerApp* app);

}  // namespace velm
