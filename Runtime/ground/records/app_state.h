// The application runtime's records, which every area reads and writes: the
// application object (PlayerApp), the loaded frame with its run state
// (FrameData), the running frame's record (RunFrame), the run-time record of a
// definition in the running frame (RunObjectInfo), and the host block handed
// to plug-ins. PlayerApp and FrameData begin with what the application data
// gives them (their stored records, data/reader); the rest is filled
// at run time. Fields keep the order in which the runtime's parts describe
// them; the shell's own fields come in a block of their own.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ground/records/event_run_state.h"
#include "ground/records/run_object_info.h"
#include "ground/records/stored_app.h"
#include "ground/records/stored_frame.h"
#include "velm/extension.h"
#include "velm/host_info.h"
#include "velm/movement_plugin.h"
#include "velm/object_record.h"
#include "velm/platform.h"
#include "velm/run_value.h"

class cSurfaceHandle;
class IndexList;
struct MediaContext;
struct DisplayWindow;
struct SpriteRec;
struct CollidingSprite;

namespace velm {

struct PlayerApp;
struct FrameData;
struct RunFrame;
class InputRecorder;
struct ExtensionRecord;

// AppState.
enum : int32_t {
  kAppStart = 0,
  kAppFrameStart = 1,
  kAppFadeIn = 2,
  kAppRunning = 3,
  kAppFadeOut = 4,
  kAppFrameEnd = 5,
  kAppQuit = 6,
};

// PlayerApp::RunFlags.
enum : uint16_t {
  kRunMenuBuilt = 0x1,
  kRunBankCountersDone = 0x2,
  kRunUpdatingObjects = 0x4,
  kRunPauseWhilePaused = 0x8,
};

// End requests of a run frame.
enum : int16_t {
  kEndNext = 1,
  kEndPrevious = 2,
  kEndJump = 3,
  kEndRestartApp = 4,
  kEndPause = 5,
  kEndLoadPosition = 7,
  kEndLoadPositionHere = 9,
  kEndQuitMenu = 100,
  kEndRestartFrame = 101,
  kEndQuit = -2,
};


// A handler of window messages of the frame window, contributed by an object kind
// or a plug-in: returns the handler bits of the frame window's dispatch.
using FrameWindowHandler = uint32_t(VELM_STDCALL*)(RunFrame* frame, HWND window, UINT message, WPARAM wParam,
                                                   LPARAM lParam);

// One entry of the running frame's object table: the object and its frame handler.
using ObjectHandler = void (*)(ObjectRecord* object);
struct FrameObjectSlot {
  ObjectRecord* object;  // null for a free entry
  ObjectHandler handler;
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

// A loaded object plug-in: its library, the two texts of its list entry,
// the word kept for it, and its general entry points (null when the plug-in
// lacks one).
struct ExtensionRecord {
  HMODULE Module = nullptr;
  wchar_t* Name = nullptr;                   // as listed (owned)
  wchar_t* Subtitle = nullptr;               // the entry's second text (owned), null when empty
  uint32_t UserWord = 0;                     // HostGetUserWord, HostSetUserWord
  ExtGetInfos GetInfos = nullptr;
  ExtLoadObject LoadObject = nullptr;
  ExtUnloadObject UnloadObject = nullptr;
  ExtUpdateFileNames UpdateFileNames = nullptr;
  ExtGetRunObjectInfos GetRunObjectInfos = nullptr;
  FrameWindowHandler WindowProc = nullptr;   // joins the frame's handlers when its information block asks
  ExtEnumElts EnumElts = nullptr;
  ExtAppBroadcast StartApp = nullptr;
  ExtAppBroadcast EndApp = nullptr;
  ExtFrameBroadcast StartFrame = nullptr;
  ExtFrameBroadcast EndFrame = nullptr;
  ExtUpdateEditStructure UpdateEditStructure = nullptr;
  uint32_t WideStrings = 0;                  // nonzero: the plug-in takes wide strings (GetInfos(8))
};

// A movement plug-in of chunk 0x223E ("<name>.mvx" in the extraction folder).
struct MovementPluginRecord {
  HMODULE Module;
  wchar_t* Name;                             // as listed (owned)
  CreateMvtRoutine CreateMvt;                // the "CreateMvt" entry point
};

// Wide characters of one player's name.
constexpr int kPlayerNameLength = 100;

struct PlayerApp : StoredApp {
  // ---- The application object ----
  const wchar_t* FileName;         // the application file as opened (borrowed)
  wchar_t* TempFolder;             // private temporary folder, made on first use
  HICON Icon;                      // made from IconBitmap
  HICON SubAppWindowIcon;
  uint32_t ExtensionCount;
  ExtensionRecord** Extensions;    // the object plug-in of each slot, null: none
  void* ExtensionRoutineTable;     // their ExtensionRoutines, one per slot
  uint32_t* BankCounts[kBankCount];  // counting tables of a frame's bank load
  EmbeddedFile** EmbeddedFiles;    // files of chunk 0x2238, in data order
  uint32_t EmbeddedFileCount;
  PlayerApp* Parent;               // null for the top application
  MediaContext* Media;             // set when creation succeeded; null: not fully created
  HWND FrameWindow;
  DisplayWindow* FrameDisplayWindow;
  FrameData* Frame;                // the loaded frame
  uint32_t KeepAliveTimer;         // window timer 11 steps the paused application
  uint32_t FrameStartMs;           // GetElapsedMilliseconds at the frame's start
  int32_t State;                   // AppState
  int32_t StartFrameIndex;
  int32_t NextFrame;
  int32_t CurrentFrame;            // -1: none loaded
  uint16_t RunFlags;
  uint32_t InWindowStep;           // set while a window procedure steps the application
  PlayerControls* PlayersControls; // 72 bytes, or the parent's
  int32_t* PlayersLives;           // 4 complemented values, or the parent's
  int32_t* PlayersScores;
  uint32_t GlobalValueCount;
  RunValue* GlobalValues;
  uint32_t GlobalStringCount;
  wchar_t** GlobalStrings;
  void* GlobalObjects;             // GlobalObjectStore
  void* SoundBlock;                // the sound glue's block and channel names
  wchar_t** ChannelNames;
  uint32_t PauseCount;
  wchar_t* PlayersNames;           // 4 x kPlayerNameLength, or the parent's
  wchar_t* StartPosition;          // position file to load at the next frame start
  uint32_t StartPositionOptions;
  uint8_t LoadingPosition;         // set while a position file is loaded
  cSurfaceHandle* CaptureSurface;  // the image of the previous frame
  uint32_t SubAppMode;
  uint8_t* RuntimeImageFlags;      // run-time images: a flag per library image handle
  uint32_t RuntimeImageCount;
  uint8_t* RuntimeImageFlags2;
  uint32_t RuntimeImageCount2;
  uint8_t LocaleSet;
  void* Locale;                    // C-runtime locale of chunk 0x2251
  void (*FrameCleanup)(PlayerApp* app);
  void* ImageFileCache;
  uint8_t ImageFilesDontChange;
  HPALETTE KeptPalette;            // the first frame's palette while the application is made
  // A sub-application: the object that runs it, the passes until its window
  // is hidden and shown again once (0 none), and the object's position and
  // size as the shell's window code reads them (`subApp` points here).
  ObjectRecord* HostObject;
  uint32_t ShowRefreshCountdown;
  SubAppObject HostBox;
  // The holds of code that runs the application or one below it, and a stop
  // asked for meanwhile (its object destroyed, restarted or given another
  // application): the last release carries the stop out, and the
  // application's waits, and those of the applications under it, end at once
  // (ground/records/app_holds.h). The applications stopped while held are
  // linked through NextStopped until their end begins.
  uint32_t NestedRuns;
  uint8_t StopPending;
  PlayerApp* NextStopped;

  // ---- The shell's fields ----
  // Message pump, frame pacing and input devices.
  uint32_t windowBusy;                       // set while the main window re-places the windows
  const void* shortcutKeys;                  // menu shortcut-key table, or null
  HWND mainWindow;                           // top application's main window
  // Text files, event programs, object control windows and application paths.
  uint32_t ansiCodePage;                     // of its own 8-bit texts, 0 the system's (AppCodePage)
  // Dialogs.
  const wchar_t* aboutText1;                 // the two texts of the about box, or null
  const wchar_t* aboutText2;
  // Start-up, display mode and application context.
  int32_t bitDepth;                          // of the display surfaces
  cSurfaceHandle* displayPrototype;
  // Main and frame windows, frame placement, full screen and menus.
  uint8_t windowMenuPosition;                // MDI: 1-based position of the window menu, 0 none
  SubAppObject* subApp;                      // the sub-application object, or null
  int32_t dockedWidth;
  int32_t dockedHeight;
  uint32_t shown;                            // a docked or hidden sub-application is shown
  HMENU menu;                                // the application's menu
  wchar_t* menuText;                         // owner-draw item records, null: no owner drawing
  uint16_t modeTolerance;                    // tolerance word of the extended options, in percent
  uint16_t savedHeaderFlags;                 // kept while in full screen
  uint32_t savedMenuAttached;
  uint32_t savedDisplayFlags;                // frame display window's flags before full screen
  WINDOWPLACEMENT savedPlacement;
  int32_t savedPlayfieldWidth;               // the main display window's playfield before full screen
  int32_t savedPlayfieldHeight;
  cSurfaceHandle* fullScreenSurface;
  int32_t fullScreenDepth;                   // depth of the chosen full-screen mode, -1 none
};

// What the shell's window code learns of a sub-application's window (moved
// by the user or docked, sized): the box it reads, and the object that runs
// the application, which follows the window.
inline void MoveSubAppBox(PlayerApp* app, int32_t x, int32_t y) {
  app->subApp->x = x;
  app->subApp->y = y;
  if (ObjectRecord* object = app->HostObject) {
    object->X = x;
    object->Y = y;
  }
}
inline void SizeSubAppBox(PlayerApp* app, int32_t width, int32_t height) {
  app->subApp->width = width;
  app->subApp->height = height;
  if (ObjectRecord* object = app->HostObject) {
    object->Width = width;
    object->Height = height;
  }
}

// The extended options' 32-bit word i (0 when the record is shorter).
inline uint32_t ExtendedOption(const PlayerApp* app, uint32_t word) {
  if (!app || !app->ExtendedOptions || app->ExtendedOptionsSize < 4 * (word + 1)) return 0;
  uint32_t value;
  memcpy(&value, app->ExtendedOptions + 4 * word, 4);
  return value;
}

// The code page of the application's own 8-bit texts: those its data holds
// (its name, the texts and names the reader and the frames widen, path node
// names), its event programs as they are widened, its rich text, and the
// texts ANSI plug-ins exchange with it (their strings, expression results and
// font names). The one its data names (chunk 0x2246, wherever it stands),
// when the data is ANSI and the system has that code page, as chosen before
// its first text is read; else, and without an application, the system's
// ANSI code page. What the system gives back (its paths, the names of files
// found) keeps the system's code page.
inline unsigned AppCodePage(const PlayerApp* app) {
  return app && app->ansiCodePage ? app->ansiCodePage : CP_ACP;
}

struct FrameData : StoredFrame {
  cSurfaceHandle* WindowSurface;   // the frame's surface, made by the frame start
  int32_t FrameScroll[4];          // scroll x, y and their last drawn values
  void* PaletteRemap;              // sub-applications: remap table or acquired palette
  void* FadeSurfaces[2];
  void* Transition;                // the frame's transition object, or null
  int32_t EndCode;                 // result of the pass that ended the frame
  int32_t EndCode2;
  uint32_t RunFrameExists;         // 1 while the run frame exists
  RunFrame* Run;                   // the run frame while the frame runs
  // The event program (read by the shell's ReadFrameEvents).
  uint8_t* eventProgram;           // the program buffer (MemAlloc), null when missing
  uint32_t eventProgramSize;       // bytes of the program buffer
  uint16_t maxObjects;             // at least 300
  uint16_t objectInfoCount;
  uint16_t eventEngineValue;       // header value kept for the event engine (the player count)
  uint16_t programCounts[17];      // header counts, the first seven per system object type
  uint16_t qualifierCount;
  EventQualifier* qualifiers;      // qualifierCount entries (MemAlloc)
  uint32_t EventsPrepared;
  int32_t ViewWidth, ViewHeight;
  uint32_t CollisionMode;          // bit 0 obstacle plane, bit 1 platform plane
  uint32_t EventCollisionKinds;
  uint32_t FadeInElapsedMs, FadeInElapsedTicks;
  void* FrameEffectObject;         // the frame effect's shader-effect instance (CEffectEx), or null
  uint8_t FrameSurfaceFlag;        // the frame asks for the effect surface
  uint8_t EffectDirty;             // the effect settings changed: the next pass checks the surface
  cSurfaceHandle* FrameEffectSurface;
  IndexList* FrameObjectList;      // docked sub-application objects to compose at the pass's end
  void* EventMap;
  // The shell's iteration over the run frame's objects.
  int32_t objectCursor;
  int32_t objectsRemaining;
};


// A backdrop added while the frame runs, one entry of a layer's run-time
// backdrop list (FrameLayer::Backdrops, BackdropCount entries).
struct RuntimeBackdrop {
  int32_t X, Y;                    // top-left of the image in the layer's coordinates
  uint16_t Image;                  // image bank handle
  uint16_t FineCollision;          // nonzero: the image's mask, 0: its box
  uint16_t Layer;                  // layer index (also the sprite layer)
  uint16_t Obstacle;               // ObstacleType
  void* Sprites[4];                // copy 0 to 3, null none
  uint32_t InkEffect;              // low 16 bits the code (13 shader effect)
  uintptr_t InkParam;              // the parameter, or the backdrop's effect instance for code 13
  uint32_t EngineBody;             // static body of the physics engine object, 0 none
};

// A queued draw task: routine(node) runs at the next display update.
struct DrawTask;
using DrawTaskRoutine = void (*)(DrawTask* task);
struct DrawTask {
  DrawTask* Next;
  DrawTaskRoutine Routine;
  intptr_t Args[6];
};

// A timer of the timer object (a linked list in the run frame).
struct TimerRecord {
  TimerRecord* Next;
  uint32_t RepeatCount;            // 0: once
  void* Value;                     // owned value block
  uint32_t Due;                    // ms of frame time
  uint32_t Interval;
  uint32_t NextDue;
  uint32_t Remaining;
  uint32_t RepeatIndex;
  uint32_t Done;
};

// RunFrame::RunFrameFlags.
enum : uint16_t {
  kRunFrameMachineIndependent = 0x0002,
  kRunFrameAllocated = 0x0004,
  kRunFrameFadeInPending = 0x0010,
  kRunFrameLoadBanksOnCreate = 0x0020,
  kRunFrameScaledMouse = 0x0040,
  kRunFramePlacingObjects = 0x0200,
};

// RunFrame::DisplayChanges.
enum : uint8_t {
  kDisplayScroll = 0x01,
  kDisplayBackdrops = 0x02,
  kDisplayBackground = 0x04,
  kDisplayFrameSize = 0x08,
};

constexpr int kMaxWindowProcs = 96;
constexpr int kRunObjectServiceCount = 41;
// RunObjectServices begin at word 215 of the run frame (a word being a
// pointer's size on each target).
constexpr size_t kRunObjectServicesOffset = 215 * sizeof(void*);

// The fields of the run frame that lie before its run-object services.
struct RunFrameHead {
  DisplayWindow* Display;          // the frame's display window
  DisplayWindow* LibraryWindow;
  MediaContext* Media;
  HWND FrameWindow;                // frame window, main window and its top-level ancestor
  HWND MainWindow;
  HWND TopWindow;
  PlayerApp* App;
  FrameData* Frame;
  uint32_t Word32;
  uint8_t PlayerCount;             // 0 to 4
  uint8_t MousePlayers;            // players driving an object with the mouse: the mouse is captured
  uint16_t RunFrameFlags;
  uint16_t ScrollState;
  uint8_t PlayersInput[4];         // 0x01 up, 0x02 down, 0x04 left, 0x08 right, 0x10 fire 1, 0x20 fire 2
  int16_t EndRequest;
  int16_t EndRequest2;
  uint32_t EndRequestParam;
  uint32_t ObjectCount;
  uint32_t MaxObjects;
  uint32_t ObjectInfoCount;
  RunObjectInfo* ObjectInfos;
  void* EventListBase;             // event-list tables (event engine)
  void* ProgramBase;
  void* QualifierLists;
  uint32_t ValueBufferKB;
  uint8_t* ValueBufferPos;
  uint8_t* ValueBufferLimit;
  uint8_t* ValueBufferHalf;
  uint8_t* ValueBufferOther;
  int32_t VirtualWidth, VirtualHeight;
  int32_t ScrollX, ScrollY;
  uint32_t MovePassActive;
  uint32_t FrameTickBase;
  uint32_t MemoryEstimateCache;
  uint32_t LoopCount;
  uint32_t ElapsedMs;
  uint32_t FrameStartMs;
  uint32_t FrameDurationMs;
  uint32_t EventCode;              // event engine: current event code, values, extra word
  int32_t EventValue;
  int32_t EventValue2;
  int32_t EventExtra;
  uint16_t PendingDestroyCount;
  uint16_t Word16;
  uint32_t PreviousInput;
  uint32_t InputChanges;
  uint32_t ControlsMask;
  uint32_t PlayersInputMask;
  uint8_t MouseButtons;            // 0x10 left, 0x20 right
  uint8_t EventBytes[3];
  uint32_t EventCounter;
  void* DeferredQueue;
  uint32_t SelectionStamp;
  uint16_t CreationCounter;
  uint16_t LastMouseButton;        // 0xFFFF none
  int32_t MouseX, MouseY;          // playfield coordinates (or motion while captured)
  int32_t MouseWinX, MouseWinY;    // frame-window client coordinates
  int32_t SavedCursorX, SavedCursorY;
  uint32_t PauseCount;
  uint32_t PauseStartMs;
  uint32_t PauseStartTicks;
  uint16_t RandomSeed;
  uint16_t MenuCommand;            // cleared after every pass
  int32_t PendingScrollX, PendingScrollY;
  int32_t WindowWidth, WindowHeight;
  uint16_t MoveCounter;
  uint8_t EventStop;
  uint8_t DisplayChanges;
  int32_t HandleRect[4];
  int32_t ActivityRect[4];
  void* ExtensionRoutinesBase;
  uint16_t WindowProcCount;
  uint8_t WindowProcPriorities[kMaxWindowProcs];
  FrameWindowHandler WindowProcs[kMaxWindowProcs];
};

// The shots waiting to be attached to the engine (objects/movements/), noted
// as {shooter number, object number, creation number} in the order they were
// made; the entries of shots attached or gone since are dropped when the list
// is full. One bit per object number marks the shooters that may have one, so
// that an object that goes finds its own shots without walking the object
// table.
struct PendingShotList {
  uint32_t* Entries;
  uint32_t Count, Capacity;        // entries
  uint32_t* Shooters;              // ShooterBits bits
  uint32_t ShooterBits;
  uint8_t Lost;                    // a shot could not be noted: the object table is walked instead
};

struct RunFrame : RunFrameHead {
  uint8_t ReservedBeforeServices[kRunObjectServicesOffset - sizeof(RunFrameHead)];
  void* RunObjectServices[kRunObjectServiceCount];  // words 215 to 255
  uint32_t PositionOptions;
  wchar_t* PositionFileName;
  int32_t ResumeKey;               // 0 none, -1 any key
  uint32_t ResumeLoopMark;         // LoopCount when the frame last resumed (-1 none)
  uint32_t PositionLoadMark;       // LoopCount of the last position load (-1 none)
  uint32_t PositionSaveMark;       // LoopCount of the last position save (-1 none)
  int32_t WheelDelta;
  uint16_t EventExtra2;             // the second extra word (0xFFFF after a system raise)
  uint16_t RecorderState;          // 0 none, 1 recording, 2 playing back
  uint16_t PositionRequest;        // 8: save the position at the end of the pass
  uint8_t EndOfFrameRaised;        // the frame's "end of frame" event was raised: the frame ends
  InputRecorder* Recorder;
  int32_t MinusThree;
  double TimeFactor;
  void* EngineObject;              // the physics engine object ("GE2B")
  uint16_t EngineSearched;
  void* EventBlockList;
  void* EventBlockTable;
  TimerRecord* Timers;
  uint8_t EngineStarted;
  void* DroppedFiles;
  uint32_t DroppedFileCount;
  RunValue PluginValues[2];
  FrameObjectSlot* PassEntry;      // entry whose handler runs
  int16_t PassExtra;               // objects created during it in a later entry
  HINSTANCE ModuleInstance;
  uint32_t Word32b;
  uint8_t FirstDisplayDone;
  uint8_t EventHandled;
  int32_t MinusOne;
  int16_t CursorState;             // 0: the window had a cursor, -1: none; else the display count (hidden below 0)
  uint16_t DisplayDepthCode;
  HPALETTE PaletteHandle;
  int32_t CatchUpPasses;
  uint32_t CatchUpTarget;
  uint32_t PassCounter;
  DrawTask* DrawTasksHead;
  DrawTask* DrawTasksTail;
  intptr_t ObjectTableOffset;
  uint16_t BackgroundChainTail;    // 0x8000: none
  uint8_t EventByte;
  uint8_t JoystickReleased;        // the any-key pause saw the buttons released
  HostInfo* HostInfoPtr;
  HCURSOR SavedCursor;
  uint32_t MouseClickWords[2];
  uint16_t BackgroundChainHead;    // 0x8000: none
  int32_t ScrollDeltaX, ScrollDeltaY;
  int32_t MouseIdleMs;
  int32_t MouseRefX, MouseRefY;
  uint32_t ObjectCountWord;
  uint32_t AtomKnum, AtomKrdp, AtomKprc;
  int16_t SubclassedWindowCount;
  // The expression evaluator.
  int32_t ValueStackIndex;
  void* TokenPointer;
  RunValue* ValueSlots[256];
  int32_t OperatorStack[256];
  wchar_t** TempStrings;
  uint32_t TempStringCapacity;
  uint32_t TempStringCount;
  uint32_t FrameTimes[10];
  uint32_t FrameTimeIndex;
  uint32_t* DestroySet;
  ObjectRecord* MarkedObject;
  FrameObjectSlot* ObjectTable;
  uint32_t* ObjectInfoWords;
  int32_t SelectionWords[4];
  void* GrowArrays[3];
  uint32_t LastWord;
  // The buffer the obstacle test of movements collects overlapped objects
  // in: room for one entry per object of the table and the end entry.
  CollidingSprite* CollisionBuffer;
  uint32_t CollisionBufferPairs;
  // Objects at rest, one bit per entry of the object table, and the active
  // zone they were put to rest in (ground/records/resting_objects.h).
  uint32_t* RestingObjects;
  int32_t RestingZone[4];
  PendingShotList PendingShots;
  // The mouse words (MouseX, MouseY, MouseWinX, MouseWinY) of a pass left to
  // their first reader (shell/frame_services/frame_input.h): set when
  // the frame holds code that reads them from the record (plug-in objects,
  // movement plug-ins), which has them filled every pass; a pass's words not
  // filled yet, with the scroll position they are taken with.
  uint8_t MouseWordsReadDirectly;
  uint8_t MouseWordsPending;
  // Set at frame start when nothing in the frame can read the players'
  // controls (shell/frame_services/frame_input.h): its passes ask the
  // system no key and no joystick and leave the player bytes at 0.
  uint8_t PlayerControlsUnread;
  int32_t MousePendingScrollX, MousePendingScrollY;
  // The shell's own words.
  LRESULT handlerResult;           // result left by a window-message handler (bit 0x40)
  // The frame's objects' control windows: one more for each window
  // subclassed for an object of this frame, one less when it is destroyed
  // (display/windows/control_windows.h). Tab in the frame window moves the
  // focus between them while there are some.
  int32_t controlWindowCount;
  uint8_t controlLayout;           // nonzero: objects with control windows follow a stretched window's size
  int16_t cursorShowCount;         // the display counter recorded last
  // What the window messages leave for the conditions that read them.
  uint32_t CloseBoxPass;           // LoopCount of the last close-box event
  uint32_t WheelPass;              // LoopCount of the last wheel event
  uint16_t MenuNotifyCode;         // of the last menu command
  uint16_t FilesDropped;           // 1 once files were dropped
  ObjectRecord* ClickedObject;     // the object of the click being raised
  int32_t ClickedNumber;
  void* DeferredQueueTail;         // the last node of DeferredQueue while it has one
  void* DeferredSpareNodes;        // nodes already run, kept for the next ones
  // Questions of this frame waiting for their answer: each one's box holds
  // the frame's pause until it is answered (scene/kinds/question_objects.cpp).
  uint16_t QuestionsWaiting;
  // The event engine's state (events/): the prepared program and evaluation.
  EventRunState Events;
};

// Whether object `number` of the run frame is marked for destruction at the
// end of its pass (its bit in the destroy set).
inline bool ObjectMarkedForDestruction(const RunFrame* run, uint32_t number) {
  return run->DestroySet && number < run->MaxObjects && ((run->DestroySet[number / 32] >> (number % 32)) & 1);
}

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
