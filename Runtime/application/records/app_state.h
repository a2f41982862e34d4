// The application runtime's records as far as the player shell reads and writes
// them: the application object, the loaded frame with its run state, the running
// frame's record and the host block handed to plug-ins. The runtime itself fills
// in the rest of these records; each shell area adds the fields it uses, in its
// own block.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/host_info.h"
#include "velm/platform.h"

class cSurfaceHandle;

namespace velm {

struct PlayerApp;
struct FrameData;
struct RunFrame;
class InputRecorder;
struct ObjectRecord;
struct ObjectDef;
struct ExtensionRecord;

// One qualifier of a frame's event program: the stored qualifier code (bit 15
// set) and object type, and an index that the event engine fills in.
struct EventQualifier {
  uint16_t code;
  uint16_t objectType;
  uint16_t index;
};
static_assert(sizeof(EventQualifier) == 6, "EventQualifier: 6 bytes");

// A handler of window messages of the frame window, contributed by an object kind
// or a plug-in: returns the handler bits of the frame window's dispatch.
using FrameWindowHandler = uint32_t(VELM_STDCALL*)(RunFrame* frame, HWND window, UINT message, WPARAM wParam,
                                                   LPARAM lParam);

// One entry of the running frame's object table.
struct FrameObjectSlot {
  ObjectRecord* object;  // null for a free entry
  void* handler;
};

// Position and size of a sub-application object in its parent's frame.
struct SubAppObject {
  int32_t x, y, width, height;
};

// The players' controls of an application (72 bytes): a control kind per player
// (0 none, 1-4 joystick 1-4, 5 keyboard; other values read as none), then per
// player the virtual keys up, down, left, right, fire 1-4.
struct PlayerControls {
  uint16_t kind[4];
  uint16_t keys[4][8];
};
static_assert(sizeof(PlayerControls) == 72, "PlayerControls: 72 bytes");

struct PlayerApp {
  // Message pump, frame pacing and input devices.
  FrameData* frame = nullptr;                // the loaded frame (and through it its run state)
  PlayerApp* parent = nullptr;               // null for the top application
  uint32_t startTime = 0;                    // program-clock milliseconds when the run started
  uint32_t frameRate = 0;                    // frames per second, from the application header
  uint32_t subAppOptions = 0;                // 0x1000: a sub-application that paces its own frames
  uint32_t windowBusy = 0;                   // set while the main window re-places the windows
  uint16_t headerFlags2 = 0;                 // second header flags word; 0x4000 MDI application
  const void* shortcutKeys = nullptr;        // menu shortcut-key table, or null
  const uint32_t* extendedOptions = nullptr; // first word bit 28: each frame waits 2 ms longer;
                                             // 0x20 / 0x80: dialogs read / lay out right to left
  PlayerControls* controls = nullptr;        // may point to the parent application's record
  HWND mainWindow = nullptr;                 // top application's main window

  // Text files, event programs, object control windows and application paths.
  uint32_t ansiCodePage = 0;                 // code page of ANSI application data
  uint8_t unicodeData = 0;                   // 0 when the application data is ANSI
  int32_t defaultReadEncoding = 0;           // TextEncoding used when a reader asks for -1
  int32_t defaultWriteEncoding = 0;          // TextEncoding used when a writer asks for -1
  wchar_t* filePath = nullptr;               // the application file's path
  wchar_t* buildPath = nullptr;              // the application file's path as the authoring tool wrote it
  wchar_t* editorPath = nullptr;             // the source file's path on the author's machine
  uint16_t headerFlags3 = 0;                 // third header flags word; 0x0040 files in the extraction folder
  ObjectDef** objectDefs = nullptr;          // object definitions, indexed by handle - 1
  int32_t objectDefCount = 0;
  int32_t objectDefCursor = 0;               // position of NextUsedObjectDef
  ExtensionRecord** extensions = nullptr;    // loaded object plug-ins, in load order
  int32_t extensionCount = 0;

  // Dialogs.
  const wchar_t* name = nullptr;             // application name, or null
  const wchar_t* aboutText1 = nullptr;       // the two texts of the about box, or null
  const wchar_t* aboutText2 = nullptr;
  const wchar_t* helpFilePath = nullptr;     // help file as stored in the application data, or null

  // Start-up, display mode and application context.
  uint16_t headerFlags = 0;                  // first header flags word; 0x0800 starts in full screen
  uint16_t headerModeWord = 0;               // display mode code in the low 4 bits
  uint16_t headerModuleWord = 0;             // display-module bits 0xC000
  uint32_t allDefinitionsLoaded = 0;         // with objectDefs: chooses Direct3D 9 over 11
  int32_t bitDepth = 0;                      // of the display surfaces
  cSurfaceHandle* displayPrototype = nullptr;
  HWND frameWindow = nullptr;                // the frame's window
  DisplayWindow* displayWindow = nullptr;    // velmkit display window of the frame
  int32_t state = 0;                         // application state machine; 6 quit
  HANDLE dataFile = nullptr;                 // file holding the application data
  uint32_t dataOffset = 0;                   // where the application data starts in it
  uint32_t dataMagic = 0;                    // "PAME" or "PAMU"

  // Main and frame windows, frame placement, full screen and menus.
  uint16_t windowWidth = 0;                  // the header's window size
  uint16_t windowHeight = 0;
  COLORREF borderColor = 0;                  // fills the main window around the frame window
  uint8_t windowMenuPosition = 0;            // MDI: 1-based position of the window menu, 0 none
  uint8_t syncByte = 0;                      // vertical synchronisation value of the header
  uint32_t timerFlag = 0;                    // timer 11 is set on the main window
  SubAppObject* subApp = nullptr;            // the sub-application object, or null
  int32_t dockedWidth = 0;
  int32_t dockedHeight = 0;
  uint32_t shown = 0;                        // a docked or hidden sub-application is shown
  HMENU menu = nullptr;                      // the application's menu
  wchar_t* menuText = nullptr;               // owner-draw item records, null: no owner drawing
  const uint32_t* menuImages = nullptr;      // u32 count, then {u16 command, u16 image} entries
  const wchar_t* const* framePasswords = nullptr;  // one per frame (null entries: none); null: no table
  int32_t frameCount = 0;
  int32_t currentFrameIndex = 0;
  uint16_t modeTolerance = 0;                // tolerance word of the extended options, in percent
  uint16_t savedHeaderFlags = 0;             // kept while in full screen
  uint32_t savedMenuAttached = 0;
  uint32_t savedDisplayFlags = 0;            // frame display window's flags before full screen
  WINDOWPLACEMENT savedPlacement = {};
  cSurfaceHandle* fullScreenSurface = nullptr;
  int32_t fullScreenDepth = -1;              // depth of the chosen full-screen mode, -1 none
};

struct FrameData {
  // Message pump, frame pacing and input recorder.
  RunFrame* run = nullptr;                   // run state while the frame runs
  uint32_t headerFlags = 0;                  // 0x4000: record the input of this frame
  const wchar_t* recordingFile = nullptr;    // where a recording frame writes its input

  // Event program, object iteration and placements.
  uint8_t* eventProgram = nullptr;           // the program buffer (MemAlloc), null when missing
  uint32_t eventProgramSize = 0;             // bytes of the program buffer
  uint16_t maxObjects = 0;                   // at least 300
  uint16_t objectInfoCount = 0;
  uint16_t eventEngineValue = 0;             // header value kept for the event engine
  uint16_t programCounts[17] = {};           // header counts, the first seven per system object type
  uint16_t qualifierCount = 0;
  EventQualifier* qualifiers = nullptr;      // qualifierCount entries (MemAlloc)
  uint32_t runDataReady = 0;                 // set at the end of the frame's run-data allocation
  int32_t objectCursor = 0;                  // iteration over the run frame's object table
  int32_t objectsRemaining = 0;
  uint16_t* placedDefs = nullptr;            // definition handles of the objects placed in the frame
  int32_t placedCount = 0;

  // Main and frame windows, frame placement, full screen and menus.
  uint32_t flags = 0;                        // 0x02 no main-window fill, 0x800 fill the frame window
  COLORREF backgroundColor = 0;
  int32_t width = 0;                         // the frame's own size
  int32_t height = 0;
  int32_t displayWidth = 0;                  // the frame's display size
  int32_t displayHeight = 0;
  void* transition = nullptr;                // the frame's transition object, or null
  cSurfaceHandle* displaySurface = nullptr;  // the frame's own display surface, or null
  cSurfaceHandle* secondarySurface = nullptr;
};

struct RunFrame {
  // Message pump, frame pacing, input devices and input recorder.
  HWND frameWindow = nullptr;                // the frame's three windows: frame window,
  HWND mainWindow = nullptr;                 // main window and the main window's
  HWND topWindow = nullptr;                  // top-level ancestor
  uint32_t lastSeenTick = 0;                 // application tick at the last pass; 0 before the first
  uint32_t pauseCounter = 0;                 // nonzero while paused
  uint16_t endRequest = 0;                   // nonzero when the frame must end or act
  uint32_t passCounter = 0;                  // frame-loop passes, 1 on the first
  uint8_t playerInput[4] = {};               // one input byte per player, written as one word
  uint16_t randomSeed = 0;
  uint16_t recorderState = 0;                // 0 none, 1 recording, 2 playing back
  InputRecorder* recorder = nullptr;
  uint8_t mouseCapture = 0;                  // the frame captures and hides the mouse
  int32_t mouseX = 0;                        // mouse position over the frame window and the
  int32_t mouseY = 0;                        // left and right buttons, as the pass read them
  uint8_t mouseLeft = 0;
  uint8_t mouseRight = 0;

  // Control windows, window-message handlers and the cursor.
  int16_t callbackWindowCount = 0;           // subclassed windows that carry a plug-in callback
  FrameObjectSlot* objects = nullptr;        // the object table
  int32_t objectTableSize = 0;               // entries of the object table
  int32_t objectCount = 0;                   // objects in the table
  uint16_t windowProcCount = 0;              // ExtensionWindowProcList
  FrameWindowHandler* windowProcs = nullptr;
  uint8_t* windowProcPriorities = nullptr;
  int32_t savedCursorX = 0;                  // cursor position before the mouse was captured
  int32_t savedCursorY = 0;
  int16_t cursorShowCount = 0;               // the display counter recorded last

  // Main and frame windows, frame placement, full screen and menus.
  uint16_t endArgument = 0;                  // argument of the end request
  int16_t cursorCounter = 0;                 // the cursor is hidden while negative
  LRESULT handlerResult = 0;                 // result left by a window-message handler (bit 0x40)
  int32_t controlWindowCount = 0;            // control windows of the frame's objects (Tab moves between them)
  uint8_t redrawFlags = 0;                   // 0x04 full redraw
  uint32_t mouseIdle = 0;
  uint32_t loopCounter = 0;
  uint32_t lastInterruptionLoop = 0;
  int32_t scrollX = 0;
  int32_t scrollY = 0;
};

// An object definition of the application.
struct ObjectDef {
  // Object kinds for the frame's window-message handlers.
  uint16_t handle = 0;
  int16_t objectType = 0;
  uint8_t usedInFrame = 0;                   // placed in the current frame
};

// A loaded object plug-in.
struct ExtensionRecord {
  // The plug-in's window-message handler.
  uint8_t routineFlags = 0;                  // 0x80: "WindowProc" joins the frame's handlers
  uint8_t windowProcPriority = 0;
  FrameWindowHandler windowProc = nullptr;   // the "WindowProc" entry point, null when not exported
};

// A running object.
struct ObjectRecord {
  // Control windows of the object.
  RunFrame* runFrame = nullptr;
  uint32_t definitionFlags = 0;              // 0x40: its windows take part in Tab navigation
  int32_t windowListOffset = 0;              // from the object's start to {i32 count, HWND windows[]}, 0 = none
};

// The folder the player's packed files were extracted to (no trailing backslash).
extern wchar_t* ExtractionFolder;

// The one HostInfo block of the process (its layout: include/velm/host_info.h).
extern HostInfo Host;

// Process-wide values of the application loader that the shell reads.
struct AppLoaderGlobals {
  // Start-up and error messages.
  const wchar_t* currentFileName = nullptr;  // shown with error 4
  HPALETTE palette = nullptr;                // the application palette, deleted at shut-down
};
extern AppLoaderGlobals Loader;

}  // namespace velm
