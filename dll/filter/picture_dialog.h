// Internals of the picture file dialog that the tests reach.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

class CImageFilterMgr;

namespace velm {

// String and dialog resources of the picture file dialog.
enum : int {
  kStringImageFiles = 100,
  kStringAnimationFiles = 101,
  kStringGraphicFiles = 102,
  kStringAllFiles = 103,
  kStringFilesFormat = 104,
  kStringUnknownFormat = 105,
  kDialogPicturePreview = 100,
};

// Controls of the preview panel.
enum : int {
  kFieldType = 100,
  kFieldWidth = 101,
  kFieldHeight = 102,
  kFieldDepth = 103,
  kPreviewFrame = 104,
  kFieldFrames = 106,
  kLabelFrames = 107,
};

// The filter string of a picture file dialog (with '|' where the dialog wants
// zero characters), the default extension of each filter entry (zero
// separated, in entry order), the index of the entry of `selectedId` (0 when
// none) and the save dialog's default extension.
struct PictureFilterList {
  std::wstring filter;
  std::wstring defaultExtensions;
  int filterIndex = 0;
  std::wstring defaultExtension;
};

// The module whose resources the dialog uses (velmkit itself).
HMODULE PictureDialogModule();
// A string resource of that module.
std::wstring PictureDialogString(int id);

// Builds the list for an open (open != 0) or save dialog; false when memory
// runs out.
bool BuildPictureFilterList(CImageFilterMgr* manager, int open, int kinds, uint32_t selectedId,
                            PictureFilterList* out);
// The ID of the filter behind the save dialog's entry `index` (from 1); 0 when
// there is none.
uint32_t PictureFilterIdAt(CImageFilterMgr* manager, int kinds, int index);

// The size at which a width x height picture is shown in a frame of
// frameWidth x frameHeight: scaled down to fit with its aspect ratio kept,
// never enlarged.
void FitPicture(int width, int height, int frameWidth, int frameHeight, int* outWidth, int* outHeight);

}  // namespace velm
