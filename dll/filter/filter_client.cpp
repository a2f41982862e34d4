// CImageFilterClient: reads or writes one picture file through a filter object
// of the image filter manager. It picks the filter, owns the streams it opens,
// checks arguments and returns the client's error codes.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/seams.h"
#include "filter/wide_name.h"
#include "velm/filter.h"
#include "velm/memory.h"
#include "velm/stream.h"
#include "velm/unicode.h"

namespace {

// Reads and writes picture files by handing the work to one filter object, obtained from the
// manager by stream content, ID or index. Reading goes through Open, then SetOutputFormat (or the
// first ReadPixels, which calls it), then ReadPixels or GoToFrame. An animation goes through a
// BeginAnimation call, then one WriteFrame for each picture, then Close. SaveImageW stands apart:
// it uses a file of its own and leaves the input and output streams alone. The filter, the two
// streams with their ownership flags and the kept previous frame are the state these calls share.
constexpr int kOutputBuffer = 4096;

// The name getters return these when there is no filter, so their callers get a valid empty string
// and not null.
const char kEmptyA[] = "";
const wchar_t kEmptyW[] = L"";

inline bool SavableDepth(int depth) {
  return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

// GetSaveDepths flag of a depth (0 for any other).
inline int SaveDepthFlag(int depth) {
  switch (depth) {
    case 8: return kSaveDepth8;
    case 15: return kSaveDepth15;
    case 16: return kSaveDepth16;
    case 24: return kSaveDepth24;
    case 32: return kSaveDepth32;
    default: return 0;
  }
}

COutputBufFile* NewOutputFile() {
  // Asked before the real allocation, so that a simulated failure takes the same null path as an
  // exhausted heap.
  if (velm::AllocShouldFail()) return nullptr;
  return new (std::nothrow) COutputBufFile();
}

// Destroys and frees an output file made by NewOutputFile.
void DeleteOutputFile(COutputFile* file) {
  if (file) file->DeleteThis(kDeleteFree);
}

}  // namespace

CImageFilterClient::CImageFilterClient(CImageFilterMgr* mgr)
    : manager(mgr),
      input(nullptr),
      ownsInput(0),
      ready(0),
      output(nullptr),
      ownsOutput(0),
      previousFrame(nullptr),
      userValue(0),
      filter(nullptr) {}

// The filter goes before the streams, so the streams it was given still exist while it is
// released. Unlike Close, this does not call EndWrite or EndRead.
CImageFilterClient::~CImageFilterClient() {
  velm::MemFreeT(&previousFrame);
  ReleaseFilter();
  DropInput();
  DropOutput();
}

// Clearing the pointer makes a second call harmless and lets Open see that a new filter has to be
// found.
void CImageFilterClient::ReleaseFilter() {
  if (filter) filter->Release();
  filter = nullptr;
}

// A stream handed in through OpenStream is only forgotten here; it stays with the caller. Only a
// stream that OpenW made is deleted.
void CImageFilterClient::DropInput() {
  if (input && ownsInput) CInputFile::Delete(input);
  input = nullptr;
  ownsInput = 0;
}

void CImageFilterClient::DropOutput() {
  // Owned output streams are always made here as COutputBufFile.
  if (output && ownsOutput) DeleteOutputFile(output);
  output = nullptr;
  ownsOutput = 0;
}

// The filter itself is kept, so the client can open or write another file with it. EndWrite and
// EndRead must come before the two drops, because they still take the streams.
void CImageFilterClient::Close() {
  ready = 0;
  velm::MemFreeT(&previousFrame);
  if (filter) {
    if (output) filter->EndWrite(output);
    if (input) filter->EndRead(input);
  }
  DropInput();
  DropOutput();
}

// ---- Reading ----

int CImageFilterClient::OpenStream(CInputFile* stream) {
  // An open input is never replaced silently; Close has to come first.
  if (input) return kPictureAlreadyOpen;
  if (!stream) return kPictureNoStream;
  input = stream;
  ownsInput = 0;
  return Open();
}

int CImageFilterClient::OpenW(const wchar_t* name) {
  // A name counts only while no input is set. With an input already open the name is ignored and
  // Open runs again on the existing stream.
  if (name && !input) {
    CInputBufFile* file = NewCInputBufFile();
    if (!file) return kPictureNoMemory;
    // The file becomes the client's input only after it has opened, so a failure here leaves the
    // client without an input and a later call can try another name.
    if (file->OpenW(name) != FILE_OK) {
      CInputFile::Delete(file);
      return kPictureCannotOpen;
    }
    input = file;
    ownsInput = 1;
  } else if (!input) {
    return kPictureNoStream;
  }
  return Open();
}

int CImageFilterClient::OpenA(const char* name) {
  return velm::WithWideName(name, kPictureNoMemory, [this](const wchar_t* wide) { return OpenW(wide); });
}

int CImageFilterClient::Open() {
  if (!input) return kPictureNoStream;
  if (filter) {
    // A filter chosen earlier is kept if it accepts the stream. CanRead may move the stream, so
    // the position is put back for the search by the manager and for the filter's own Open, which
    // must start where the picture starts.
    const int at = input->GetPosition();
    if (!filter->CanRead(input)) ReleaseFilter();
    if (input->GetPosition() != at) input->Seek(at, SEEK_FROM_START);
  }
  // The manager is asked only when no filter is left, so a filter selected by ID or index takes
  // precedence over the manager's order.
  if (!filter && manager) filter = static_cast<CFilterImpl*>(manager->CreateForFile(input));
  int error = kPictureNoFilter;
  if (filter) {
    error = filter->Open(input);
    if (error == 0) {
      // Pictures below 8 bits are refused: a filter that reports depth 4 leads to
      // kPictureTooFewBits, while 8 and 24 pass.
      if (filter->GetDepth() > 7) {
        // Each newly opened picture needs its output format set again, even if the previous one
        // had been set up.
        ready = 0;
        return 0;
      }
      error = kPictureTooFewBits;
    }
  }
  // Any failure also gives up the filter, including one selected beforehand, so the caller must
  // select it again before another try.
  ReleaseFilter();
  DropInput();
  return error;
}

int CImageFilterClient::SelectFilterByID(uint32_t id) {
  // The new filter is created before the old one is released, so an unknown ID or a failed
  // creation leaves the current filter in place.
  auto* chosen = manager ? static_cast<CFilterImpl*>(manager->CreateByID(id)) : nullptr;
  if (!chosen) return 0;
  ReleaseFilter();
  filter = chosen;
  return 1;
}

int CImageFilterClient::SelectFilterByIndex(int index) {
  // The range check keeps a bad index from disturbing the current filter; the result is 0, as for
  // a failed creation.
  if (!manager || index < 0 || index >= manager->GetCount()) return 0;
  auto* chosen = static_cast<CFilterImpl*>(manager->CreateByIndex(index));
  if (!chosen) return 0;
  ReleaseFilter();
  filter = chosen;
  return 1;
}

int CImageFilterClient::SetOutputFormat(int width, int height, int depth, const LOGPALETTE* palette) {
  if (!filter || !input) return kPictureNotOpen;
  // The client does no scaling, so the caller has to pass exactly the picture's own size.
  if (width != filter->GetWidth() || height != filter->GetHeight()) return kPictureBadSize;
  // Depth 0 means the picture's own depth: for a 24-bit picture it becomes 24. An 8-bit output
  // without a palette takes the filter's palette, also when the 8 came from this default.
  if (depth == 0) depth = filter->GetDepth();
  if (depth == 8 && !palette) palette = filter->GetPalette();
  const int error = filter->SetOutputFormat(depth, palette);
  if (error == 0) ready = 1;
  return error;
}

int CImageFilterClient::ReadPixels(uint8_t* destination, int width, int height, int pitch, int depth,
                                   const LOGPALETTE* palette, uint8_t* alpha, int alphaPitch) {
  if (!filter || !input) return kPictureNotOpen;
  // Width, height, depth and palette matter only on the first read after Open. Once ready is set
  // they are ignored, and the format stays until the next Open or Close.
  if (!ready) {
    const int error = SetOutputFormat(width, height, depth, palette);
    if (error) return error;
  }
  return filter->ReadPixels(input, destination, pitch, alpha, alphaPitch);
}

int CImageFilterClient::GoToFrame(uint8_t* destination, int pitch, int frame) {
  // GoToFrame does not set a format itself, so SetOutputFormat or ReadPixels must have succeeded
  // before.
  if (!ready || !filter) return kPictureNotReady;
  if (!filter->IsAnimated()) return kPictureCannotSave;
  const int count = filter->GetFrameCount();
  // A target past the end becomes the last frame: with 10 frames, 12 becomes 9.
  if (frame >= count) frame = count - 1;
  // Frames are only read forwards. From frame 7 to frame 3 the filter is rewound and then read
  // until it reports 3.
  if (filter->GetCurrentFrame() > frame) filter->Rewind();
  while (filter->GetCurrentFrame() < frame) {
    const int before = filter->GetCurrentFrame();
    // Every frame on the way is read into the caller's buffer, so the destination must be large
    // enough for a full read even when frames are merely passed over.
    const int error = filter->ReadPixels(input, destination, pitch, nullptr, 0);
    if (error) return error;
    // A filter that reads without moving on would never reach the target.
    if (filter->GetCurrentFrame() == before) return kPictureNotReady;
  }
  return 0;
}

void CImageFilterClient::Rewind() {
  if (filter && filter->IsAnimated()) filter->Rewind();
}

// ---- Forwarding ----

int CImageFilterClient::GetWidth() { return filter ? filter->GetWidth() : 0; }
// Without a filter the forwarding getters answer 0 or null, so a 0 may also mean that nothing is
// open.
int CImageFilterClient::GetHeight() { return filter ? filter->GetHeight() : 0; }
int CImageFilterClient::GetPitch() { return filter ? filter->GetPitch() : 0; }
int CImageFilterClient::GetDepth() { return filter ? filter->GetDepth() : 0; }
int CImageFilterClient::GetImageSize() { return filter ? filter->GetImageSize() : 0; }
LOGPALETTE* CImageFilterClient::GetPalette() { return filter ? filter->GetPalette() : nullptr; }
int CImageFilterClient::GetTransparentColor(COLORREF* colour) {
  return filter ? filter->GetTransparentColor(colour) : 0;
}
int CImageFilterClient::HasAlpha() { return filter ? filter->HasAlpha() : 0; }
int CImageFilterClient::IsAnimated() { return filter ? filter->IsAnimated() : 0; }
int CImageFilterClient::GetFrameCount() { return filter ? filter->GetFrameCount() : 0; }
int CImageFilterClient::GetCurrentFrame() { return filter ? filter->GetCurrentFrame() : 0; }
int CImageFilterClient::GetFrameRect(RECT* rect) { return filter ? filter->GetFrameRect(rect) : 0; }
int CImageFilterClient::GetFrameDelay(int frame) { return filter ? filter->GetFrameDelay(frame) : 0; }
int CImageFilterClient::GetPropertyA() { return filter ? filter->GetPropertyA() : 0; }
int CImageFilterClient::GetPropertyB() { return filter ? filter->GetPropertyB() : 0; }
int CImageFilterClient::GetPropertyC() { return filter ? filter->GetPropertyC() : 0; }
int CImageFilterClient::GetPropertyD() { return filter ? filter->GetPropertyD() : 0; }
int CImageFilterClient::GetPropertyE() { return filter ? filter->GetPropertyE() : 0; }
uint32_t CImageFilterClient::GetFilterID() { return filter ? filter->GetID() : 0; }
int CImageFilterClient::GetSaveDepths() { return filter ? filter->GetSaveDepths() : 0; }
int CImageFilterClient::CanSaveImage() { return filter ? filter->CanSaveImage() : 0; }
int CImageFilterClient::CanSaveAnimation() { return filter ? filter->CanSaveAnimation() : 0; }
void CImageFilterClient::SetOption(intptr_t word) {
  if (filter) filter->SetOption(word);
}
void CImageFilterClient::SetOutputOption(intptr_t word) {
  // Needs an open output as well as a filter, so the call has no effect before a BeginAnimation
  // call has set the stream.
  if (filter && output) filter->SetOutputOption(output, word);
}
void CImageFilterClient::SetUserValue(intptr_t value) { userValue = value; }

int CImageFilterClient::GetFilterIndex() {
  if (!filter || !manager) return -1;
  // Looked up by ID on each call and not remembered, because loading or removing plug-ins changes
  // positions in the manager. If several plug-ins share the ID, the first one's index is returned.
  return manager->FindID(filter->GetID());
}

const char* CImageFilterClient::GetFilterNameA() {
  const int index = GetFilterIndex();
  // An index of 0 or more also proves that the manager is not null. The string belongs to the
  // manager's entry or its plug-in, so the caller must not free it or use it after that entry is
  // gone.
  return index < 0 ? kEmptyA : manager->GetNameA(index);
}

const wchar_t* CImageFilterClient::GetFilterNameW() {
  const int index = GetFilterIndex();
  return index < 0 ? kEmptyW : manager->GetNameW(index);
}

int CImageFilterClient::GetOutputSize() {
  if (!filter || !output) return kPictureNotOpen;
  return output->GetSize();
}

// ---- Writing ----

int CImageFilterClient::CreateOutput(const wchar_t* name) {
  COutputBufFile* file = NewOutputFile();
  if (!file) return kPictureNoMemory;
  // The members are set only after the file exists, so a failed creation leaves no output behind.
  // Both callers make sure that no output is open, since this would overwrite the pointer.
  if (file->CreateW(name, kOutputBuffer) != FILE_OK) {
    DeleteOutputFile(file);
    return kPictureCannotCreate;
  }
  output = file;
  ownsOutput = 1;
  return 0;
}

int CImageFilterClient::BeginAnimation(COutputFile* stream, int width, int height, int depth, int value1,
                                       int value2, int value3, int value4, int zero1, int zero2) {
  if (!filter) return kPictureNotReady;
  if (!filter->CanSaveAnimation()) return kPictureCannotSave;
  // An animation still in progress is ended first, and its last frame is dropped so that it cannot
  // serve as the previous frame of the new one.
  if (output) {
    velm::MemFreeT(&previousFrame);
    filter->EndWrite(output);
    DropOutput();
  }
  // The stream stays with the caller. A null stream still ends the earlier animation above and
  // then returns kPictureNoStream.
  output = stream;
  ownsOutput = 0;
  if (!output) return kPictureNoStream;
  return filter->BeginAnimation(output, width, height, depth, value1, value2, value3, value4, zero1, zero2);
}

int CImageFilterClient::BeginAnimationW(const wchar_t* name, int width, int height, int depth, int value1,
                                        int value2, int value3, int value4, int zero1, int zero2) {
  if (!filter) return kPictureNotReady;
  if (!filter->CanSaveAnimation()) return kPictureCannotSave;
  // Unlike BeginAnimation, this does not end an output that is already open: the name is ignored
  // and the filter begins on the existing stream.
  if (name && !output) {
    const int error = CreateOutput(name);
    if (error) return error;
  } else if (!output) {
    return kPictureNoStream;
  }
  return filter->BeginAnimation(output, width, height, depth, value1, value2, value3, value4, zero1, zero2);
}

int CImageFilterClient::BeginAnimationA(const char* name, int width, int height, int depth, int value1,
                                        int value2, int value3, int value4, int zero1, int zero2) {
  return velm::WithWideName(name, kPictureNoMemory, [&](const wchar_t* wide) {
    return BeginAnimationW(wide, width, height, depth, value1, value2, value3, value4, zero1, zero2);
  });
}

// Keeps a copy of the frame just written: height rows of |pitch| bytes, taken
// from the last row's address upwards for a negative pitch.
int CImageFilterClient::KeepPreviousFrame(const uint8_t* frame, int height, int pitch) {
  const size_t row = static_cast<size_t>(std::abs(pitch));
  const size_t bytes = row * static_cast<size_t>(height > 0 ? height : 0);
  if (bytes == 0) return 0;
  // The block is reused while it is large enough, so frames of equal size cause one allocation for
  // the whole animation.
  if (previousFrame && MemSize(previousFrame) < bytes) velm::MemFreeT(&previousFrame);
  if (!previousFrame && !MemAlloc(bytes, reinterpret_cast<void**>(&previousFrame))) {
    previousFrame = nullptr;
    return kPictureNoMemory;
  }
  // With a negative pitch the frame pointer is the highest row in memory. For pitch -300 and
  // height 100 the copy starts 29700 bytes lower and takes 30000 bytes.
  const uint8_t* first = pitch < 0 ? frame + static_cast<ptrdiff_t>(pitch) * (height - 1) : frame;
  std::memcpy(previousFrame, first, bytes);
  return 0;
}

int CImageFilterClient::WriteFrame(const uint8_t* frame, int width, int height, int pitch, int depth,
                                   const LOGPALETTE* palette, int value1, int value2, int delay, int value3) {
  if (!filter || !output) return kPictureNotOpen;
  if (!filter->CanSaveAnimation()) return kPictureCannotSave;
  // Size and depth must be those the filter reports; frames are not converted here.
  if (width != filter->GetWidth() || height != filter->GetHeight()) return kPictureBadSize;
  if (depth != filter->GetDepth()) return kPictureBadDepth;
  // At current frame -1 a copy left from earlier is discarded, so the filter receives null as the
  // previous frame.
  if (filter->GetCurrentFrame() == -1) velm::MemFreeT(&previousFrame);
  const uint8_t* previous = previousFrame;
  // The copy is stored from its lowest address, so the pointer moves to its last stored row to
  // match the frame: 29700 bytes in for pitch -300 and height 100. The filter walks both with one
  // pitch, so the pitch must stay the same between frames.
  if (previous && pitch < 0) previous += static_cast<size_t>(-pitch) * static_cast<size_t>(height - 1);
  const int error = filter->WriteFrame(output, previous, frame, width, height, pitch, depth, palette, 0, value1,
                                       value2, delay, value3);
  if (error) return error;
  // This runs after the filter has written the frame, so kPictureNoMemory from here means that
  // only the copy for the next frame is missing.
  return KeepPreviousFrame(frame, height, pitch);
}

int CImageFilterClient::WriteFrameWithPrevious(const uint8_t* frame, const uint8_t* previous, int width, int height,
                                               int pitch, int depth, const LOGPALETTE* palette, int value1,
                                               int value2, int value3, int value4, int value5) {
  if (!filter || !output) return kPictureNotOpen;
  if (!filter->CanSaveAnimation()) return kPictureCannotSave;
  if (width != filter->GetWidth() || height != filter->GetHeight()) return kPictureBadSize;
  if (depth != filter->GetDepth()) return kPictureBadDepth;
  // The caller supplies the previous frame here, so the kept copy is dropped; a WriteFrame that
  // follows starts without one.
  velm::MemFreeT(&previousFrame);
  // Here value2 comes before value1: it takes the place where WriteFrame passes 0, and value4
  // takes the place of the delay.
  return filter->WriteFrame(output, previous, frame, width, height, pitch, depth, palette, value2, value1, value3,
                            value4, value5);
}

int CImageFilterClient::SaveImageW(const wchar_t* name, const uint8_t* pixels, int width, int height, int depth,
                                   int pitch, const LOGPALETTE* palette, const void* alpha, int alphaPitch) {
  if (!filter) return kPictureNotReady;
  if (!name || !pixels || width < 1 || height < 1) return kPictureBadArguments;
  // Two conditions must hold: the depth is one of the five known ones, and the filter lists it. A
  // filter offering only kSaveDepth24 refuses 8 and 32.
  if (!SavableDepth(depth) || !(filter->GetSaveDepths() & SaveDepthFlag(depth))) return kPictureBadDepth;
  COutputBufFile* file = NewOutputFile();
  if (!file) return kPictureNoMemory;
  if (file->CreateW(name, kOutputBuffer) != FILE_OK) {
    DeleteOutputFile(file);
    return kPictureCannotCreate;
  }
  int error = filter->SaveImage(file, pixels, width, height, depth, pitch, palette, alpha, alphaPitch);
  // A failed flush is a failed save: the file on disk is not complete.
  if (error == 0 && file->Flush() != FILE_OK) error = kPictureCannotCreate;
  DeleteOutputFile(file);
  return error;
}

int CImageFilterClient::SaveImageA(const char* name, const uint8_t* pixels, int width, int height, int depth,
                                   int pitch, const LOGPALETTE* palette, const void* alpha, int alphaPitch) {
  // A null name skips the conversion, so the result comes from the checks in SaveImageW:
  // kPictureNotReady without a filter, otherwise kPictureBadArguments.
  if (!name) return SaveImageW(nullptr, pixels, width, height, depth, pitch, palette, alpha, alphaPitch);
  return velm::WithWideName(name, kPictureNoMemory, [&](const wchar_t* wide) {
    return SaveImageW(wide, pixels, width, height, depth, pitch, palette, alpha, alphaPitch);
  });
}
