#include "scene/kinds/question_objects.h"

#include <cstring>
#include <cwchar>

#include "data/reader/byte_source.h"
#include "display/rendering/frame_rendering.h"
#include "display/windows/player_windows.h"
#include "events/raising/raised_events.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "ground/records/runtime_hooks.h"
#include "objects/records/kind_data.h"
#include "scene/kinds/kind_common.h"
#include "scene/kinds/text_objects.h"
#include "shell/frame_services/frame_pause.h"
#include "shell/frame_services/modal_waits.h"
#include "shell/input/message_pump.h"
#include "shell/startup/display_mode.h"
#include "velm/bank.h"
#include "velm/display_window.h"
#include "velm/sprite.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace velm {

namespace {

constexpr uint32_t kFace = 0xC0C0C0, kLight = 0xFFFFFF, kDark = 0x808080;
constexpr unsigned kButtonFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
constexpr unsigned kQuestionFormat = DT_VCENTER | DT_SINGLELINE;
// How long the loop sleeps at most between looks at the frame window.
constexpr DWORD kIdleWaitMs = 200;

uint32_t ConditionCode(uint32_t condition) { return (~condition << 16) | kTypeQuestion; }

// Text on the box: through the window's own text drawing when the box is
// drawn into the window surface, else onto the work surface.
void DrawBoxText(cSurfaceHandle* target, DisplayWindow* display, const wchar_t* text, RECT rect, uint32_t colour,
                 HFONT font, unsigned format) {
  if (display && target == GetWindowSurface(display, 0))
    DrawWindowText(display, font, &rect, text, colour, format);
  else
    target->DrawTextWide(text, -1, &rect, format, colour, font, 1, 0, 0, 0, 0, 0, 8);
}

// A font of the bank, or the stock font (`made` false: not to be deleted).
HFONT BankFont(MediaContext* context, uint32_t handle, bool* made) {
  HFONT font = handle && context ? CreateBankFont(context, handle) : nullptr;
  *made = font != nullptr;
  return font ? font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

SIZE TextSize(HDC dc, const wchar_t* text) {
  SIZE size = {};
  const size_t length = std::wcslen(text);
  GetTextExtentPoint32W(dc, text, static_cast<int>(length > INT32_MAX ? INT32_MAX : length), &size);
  return size;
}

// The frame effect's ink code (0 without a record).
int FrameEffectCode(const FrameData* frame) {
  return frame && frame->FrameEffect && frame->FrameEffectSize >= 4 ? static_cast<int>(ReadU32(frame->FrameEffect) & 0xFFFF)
                                                                    : 0;
}

// What one question needs while it is shown.
struct QuestionBox {
  ObjectRecord* object;
  PlayerApp* app;
  RunFrame* run;
  FrameData* frame;
  DisplayWindow* display;
  cSurfaceHandle* window;
  cSurfaceHandle* work;      // Direct3D: the box is drawn over a copy of the frame's image
  POINT offset;              // Direct3D in full screen: where the work surface lands
  bool direct3D;
  uint32_t count;            // paragraphs: the question and count - 1 answers
  RECT* answers;             // answer n at n
  TextBlockView block;
  TextParagraph question, first;  // the answers take font, colour and relief of the first
  HFONT questionFont, answerFont;
  bool questionFontMade, answerFontMade;
  int32_t x0, y0, width, height, questionHeight, answerHeight, gap, margin;
  bool centred;
  bool drawable;             // the surfaces the box is drawn with exist
  uint32_t shownAt;          // FrameViewChanges when the frame and the box were last drawn
  ModalWait wait;            // the wait belongs to the question's application
};

void DrawBox(QuestionBox& q, uint32_t pressed) {
  // Nothing is drawn from a surface that is gone: a change of the window
  // that freed one is followed by a drawing from the current ones.
  if (!q.drawable || !q.window || (q.direct3D && (!q.work || !q.frame->FrameEffectSurface))) return;
  cSurfaceHandle* target = q.direct3D ? q.work : q.window;
  if (q.direct3D) {
    q.window->BeginRendering(0, 0);
    q.work->BeginRendering(0, 0);
    const int effect = FrameEffectCode(q.frame);
    q.frame->FrameEffectSurface->Blit(q.work, 0, 0, 0, effect, GetFrameEffectParam(q.frame), 0);
  }
  const RECT box{q.x0, q.y0, q.x0 + q.width, q.y0 + q.height};
  UpdateWindowArea(q.display, &box);
  target->FillRect(box.left, box.top, q.width, q.height, kFace);
  DrawBevel(target, box, false);
  const RECT line{q.x0 + 2, q.y0 + 2, q.x0 + q.width - 2, q.y0 + 2 + q.questionHeight};
  const unsigned format = kQuestionFormat | (q.centred ? DT_CENTER : 0);
  if (q.question.Flags & kParaRelief)
    DrawBoxText(target, q.display, q.question.Text, RECT{line.left + 2, line.top + 2, line.right + 2, line.bottom + 2},
                kLight, q.questionFont, format);
  DrawBoxText(target, q.display, q.question.Text, line, q.question.Colour, q.questionFont, format);
  target->Line(line.left, line.bottom, line.right, line.bottom, 1, kDark);
  target->Line(line.left, line.bottom + 1, line.right, line.bottom + 1, 1, kLight);
  for (uint32_t n = 1; n < q.count; ++n) {
    const int32_t top = q.y0 + q.questionHeight + q.gap + 3 + static_cast<int32_t>(n - 1) * (q.answerHeight + q.gap);
    q.answers[n] = RECT{q.x0 + q.margin + 2, top, q.x0 + q.width - q.margin - 2, top + q.answerHeight};
    TextParagraph answer;
    ReadParagraph(q.object, q.block, n, &answer);
    DrawAnswerButton(target, q.display, answer.Text, q.answers[n], q.first.Colour, q.first.Flags & kParaRelief,
                     q.answerFont, n == pressed);
  }
  if (q.direct3D) {
    q.work->EndRendering();
    q.work->Blit(q.window, q.offset.x, q.offset.y, 0, 0, 0, 0);
    q.window->EndRendering();
  }
  PresentWindow(q.display);
}

// Sizes and places the box; false when it cannot be shown.
bool LayOut(QuestionBox& q) {
  HDC dc = GetDisplayWindowDC(q.display);
  if (!dc) return false;
  MediaContext* context = q.app->Media;
  // A question without answers has no paragraph 1: its answers' font is the question's.
  q.answerFont = BankFont(context, q.count > 1 ? q.first.Font : q.question.Font, &q.answerFontMade);
  HGDIOBJ kept = SelectObject(dc, q.answerFont);
  q.margin = 3 * TextSize(dc, L"X").cx / 2;
  int32_t answerWidth = 64;
  q.answerHeight = 4;
  for (uint32_t n = 1; n < q.count; ++n) {
    TextParagraph answer;
    ReadParagraph(q.object, q.block, n, &answer);
    if (!answer.Text[0]) continue;
    const SIZE size = TextSize(dc, answer.Text);
    if (size.cx + 4 + 2 * q.margin > answerWidth) answerWidth = size.cx + 4 + 2 * q.margin;
    if (3 * size.cy / 2 > q.answerHeight) q.answerHeight = 3 * size.cy / 2;
  }
  q.gap = q.answerHeight >= 12 ? q.answerHeight / 4 : 2;
  const int32_t answersNeed = answerWidth + 2 * (q.margin + 2);
  q.questionFont = BankFont(context, q.question.Font, &q.questionFontMade);
  SelectObject(dc, q.questionFont);
  const int32_t qMargin = 3 * TextSize(dc, L"X").cx / 2;
  const SIZE questionSize = TextSize(dc, q.question.Text);
  const int32_t questionNeed = questionSize.cx + 2 * qMargin + 4;
  q.questionHeight = 3 * questionSize.cy / 2;
  SelectObject(dc, kept);
  ReleaseDisplayWindowDC(q.display, dc);

  q.width = answersNeed > questionNeed ? answersNeed : questionNeed;
  const int32_t appWidth = q.app->Header.windowWidth, frameWidth = q.frame->Header.Width;
  if (appWidth > 0 && q.width > appWidth) {
    q.x0 += (q.width - appWidth) / 2;
    q.width = appWidth;
  } else if (frameWidth > 0 && q.width > frameWidth) {
    q.x0 += (q.width - frameWidth) / 2;
    q.width = frameWidth;
  }
  q.centred = questionNeed <= (appWidth < frameWidth ? appWidth : frameWidth);
  q.height = static_cast<int32_t>(q.count - 1) * (q.answerHeight + q.gap) + q.questionHeight + q.gap + 5;
  if (TextObjectData* data = KindData<TextObjectData>(q.object)) {
    data->BoxWidth = q.width;
    data->BoxHeight = q.height;
  }
  return true;
}

// Takes the surfaces and places the box is drawn with as they stand now: the
// window surface and, on a Direct3D display, the frame's effect surface (made
// again when a change of the window freed it), a work surface of its size and
// depth (made again when it no longer matches) and, for a top application in
// full screen, where the work surface lands. False when the box cannot be
// drawn now.
bool TakeSurfaces(QuestionBox& q) {
  q.display = KindDisplay(q.object);
  q.window = KindWindowSurface(q.object);
  q.drawable = false;
  if (!q.window) return false;
  if (!q.direct3D) return q.drawable = true;
  UpdateFrameEffectSurface(q.frame);
  cSurfaceHandle* effect = q.frame->FrameEffectSurface;
  if (!effect) return false;
  if (q.work && (q.work->GetWidth() != effect->GetWidth() || q.work->GetHeight() != effect->GetHeight() ||
                 q.work->GetDepth() != effect->GetDepth())) {
    DeleteSurfaceHandle(q.work);
    q.work = nullptr;
  }
  if (!q.work) {
    const int driver = DisplayModuleDriver();
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, effect->GetDepth(), SURF_TYPE_MODULE5, driver);
    // The library's stand-in for a missing module is no work surface.
    if (!prototype || prototype->GetDriver() != driver || !(q.work = NewSurfaceHandle())) return false;
    if (!q.work->Create(effect->GetWidth(), effect->GetHeight(), prototype)) {
      DeleteSurfaceHandle(q.work);
      q.work = nullptr;
      return false;
    }
  }
  q.offset = POINT{0, 0};
  if (FullScreenOn && !q.app->Parent) {
    q.offset.x = (GetSystemMetrics(SM_CXSCREEN) - effect->GetWidth()) / 2;
    q.offset.y = (GetSystemMetrics(SM_CYSCREEN) - effect->GetHeight()) / 2;
  }
  return q.drawable = true;
}

// The frame's image as the player sees it, with its objects: the frame loop's
// display update of the question's application.
void DrawFrameImage(QuestionBox& q) {
  if (!Hooks.UpdateDisplay || !q.app->Frame || q.app->Frame->Run != q.run) return;
  PlayerApp* previous = SetCurrentApp(q.app);
  Hooks.UpdateDisplay();
  SetCurrentApp(previous);
}

// Draws the frame's image and the box over it again from the current
// surfaces and places, and shows the whole window. Without a display module
// the box lies in the window surface: the area under it is put back first,
// so that the frame is drawn as it is, and saved again under the new box.
void ShowFrameAndBox(QuestionBox& q, uint32_t pressed) {
  if (!q.direct3D && q.display) RestoreSavedArea(q.display, &q.object->Background);
  DrawFrameImage(q);
  q.shownAt = FrameViewChanges;
  if (!TakeSurfaces(q)) return;
  if (!q.direct3D)
    SaveWindowArea(q.display, &q.object->Background, q.x0, q.y0, q.x0 + q.width, q.y0 + q.height);
  UpdateWindowArea(q.display, nullptr);
  DrawBox(q, pressed);
  // What this drawing changed itself (an effect surface made again) asks for
  // no other.
  q.shownAt = FrameViewChanges;
}

// A client point of the frame window in the coordinates of the box. Without
// a display module the box is drawn into the window surface, which a
// stretched display spreads over the client area: the stretch is undone. On a
// Direct3D display the work surface is blitted 1:1 into the window surface,
// whose coordinates are the client area's (the frame's image is stretched
// into it, not the window surface over the window), shifted in full screen by
// the frame window's place in the main window: the box's place there
// (`offset`) is taken off, and nothing is scaled.
POINT ClientToBox(const QuestionBox& q, LPARAM lParam) {
  POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  if (q.direct3D) {
    const POINT frame = FrameOffset(q.app);
    point.x += frame.x - q.offset.x;
    point.y += frame.y - q.offset.y;
    return point;
  }
  RECT client = {};
  const RunFrame* run = q.run;
  if ((q.app->Header.flags1 & kFlags1StretchedDisplay) && run->FrameWindow &&
      GetClientRect(run->FrameWindow, &client) && client.right > 0 && client.bottom > 0 && run->WindowWidth > 0 &&
      run->WindowHeight > 0) {
    point.x = static_cast<LONG>(static_cast<int64_t>(point.x) * run->WindowWidth / client.right);
    point.y = static_cast<LONG>(static_cast<int64_t>(point.y) * run->WindowHeight / client.bottom);
  }
  return point;
}

// Whether a click is the box's, and then its point in the frame window's
// client area. The box takes the clicks of the frame window it is drawn in,
// not those of a control or a docked sub-application lying over an answer;
// while the frame window is hidden in full screen its clicks come to the main
// window, mapped as the main window maps them for the frame.
bool BoxClick(const QuestionBox& q, const MSG& msg, HWND mainWindow, LPARAM* point) {
  if (msg.hwnd && msg.hwnd == q.run->FrameWindow) {
    *point = msg.lParam;
    return true;
  }
  if (!msg.hwnd || msg.hwnd != mainWindow || !FrameHiddenInFullScreen(q.app)) return false;
  *point = MapToFrame(mainWindow, q.app, msg.lParam);
  return true;
}

// Whether the box can no longer be seen nor clicked. The rule is the one the
// question begins with (FrameOnScreen: its frame window shows, or is a top
// application's frame hidden in full screen, whose clicks come to the main
// window), with one exception: a window hidden only because the main window
// is minimised (the system hides the pop-ups it owns with it) shows again
// when the main window is restored. The wait judges it only when the queue
// has nothing left for it, so that a window hidden and shown again by the
// work of one message or of messages queued together (a program laying its
// windows out again, full screen entered and left) is never seen lost.
bool BoxLost(const QuestionBox& q) {
  if (FrameOnScreen(q.app)) return false;
  const HWND main = Host.MainWindow;
  return !(main && IsIconic(main));
}

// The message loop: the result when it ends.
uint32_t WaitForAnswerCaptured(QuestionBox& q, bool& captured);
uint32_t WaitForAnswer(QuestionBox& q) {
  bool captured = false;
  // The wait belongs to the question's application: a request of it or of
  // an application above it to end, restart or leave its frame, made while
  // the question waits (a quit, a restart or a jump from the menu, the main
  // window closed, a parent's action), ends it, as does a stop of one of
  // them; one made before does not.
  BeginModalWait(&q.wait, q.app);
  const uint32_t result = WaitForAnswerCaptured(q, captured);
  EndModalWait(&q.wait);
  // Whatever ended the question between a press and its release (a quit
  // command, the application's end, the window's loss), the mouse is free.
  if (captured) ReleaseCapture();
  return result;
}
uint32_t WaitForAnswerCaptured(QuestionBox& q, bool& captured) {
  uint32_t pressed = 0, result = 0;
  bool redraw = false;
  const HWND frameWindow = q.run->FrameWindow;
  const HWND mainWindow = q.app->mainWindow ? q.app->mainWindow : Host.MainWindow;
  for (;;) {
    if (ModalWaitEnded(q.wait)) return 0;
    // Whenever what the frame is shown through changed (the window sized,
    // moved, shown or repainted, full screen, the menu, a surface freed), the
    // frame and the box are drawn again from the current surfaces and places.
    if (FrameViewChanges != q.shownAt)
      ShowFrameAndBox(q, pressed);
    else if (redraw)
      DrawBox(q, pressed);
    redraw = false;
    MSG msg;
    // A question asked in a pass that a window procedure runs while the
    // application is busy gets its messages all the same; the busy flag
    // stays, so that no keep-alive step runs a pass under the box.
    PumpMessages(&msg, kStopAfterCommand | kStopAfterLeftDown | kStopAfterLeftUp | kStopAfterQuit | kPumpWhileBusy);
    switch (msg.message) {
      case 0:
        // Nothing came: the frame window may be gone, or the box no longer
        // seen (judged only now, when the queue is empty); else wait for a
        // message.
        if (frameWindow && !IsWindow(frameWindow)) return 0;
        if (BoxLost(q)) return 0;
        if (FrameViewChanges != q.shownAt) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, kIdleWaitMs, QS_ALLINPUT);
        break;
      case WM_QUIT:
        // The application ends: the quit goes back into the queue for the
        // main loop to see.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return 0;
      case WM_COMMAND:
        // The quit commands end the question and go back to the main window.
        if (LOWORD(msg.wParam) == kCommandQuit || LOWORD(msg.wParam) == kCommandQuit2) {
          PostMessageW(mainWindow, WM_COMMAND, msg.wParam, msg.lParam);
          return result;
        }
        break;
      case WM_LBUTTONDOWN: {
        LPARAM at = 0;
        if (!BoxClick(q, msg, mainWindow, &at)) break;
        const POINT point = ClientToBox(q, at);
        for (uint32_t n = 1; n < q.count; ++n) {
          if (!PtInRect(&q.answers[n], point)) continue;
          pressed = result = n;
          // The window that took the press gets its release.
          SetCapture(msg.hwnd);
          captured = redraw = true;
          break;
        }
        break;
      }
      case WM_LBUTTONUP: {
        LPARAM at = 0;
        if (!captured || !BoxClick(q, msg, mainWindow, &at)) break;
        ReleaseCapture();
        captured = false;
        redraw = true;
        const uint32_t was = pressed;
        pressed = 0;
        const POINT point = ClientToBox(q, at);
        if (was && PtInRect(&q.answers[was], point)) {
          DrawBox(q, 0);
          TextParagraph answer;
          ReadParagraph(q.object, q.block, was, &answer);
          return was | ((answer.Flags & kParaRightAnswer) ? kRightAnswerBit : 0);
        }
        result = 0;
        break;
      }
      default: break;
    }
    if (frameWindow && !IsWindow(frameWindow)) return 0;
  }
}

}  // namespace

uint32_t QuestionObjectSize(const uint8_t*) { return kKindObjectSize; }

uint16_t CreateQuestionObject(ObjectRecord*, const uint8_t*, CreationInfo*) { return 0; }

void DrawBevel(cSurfaceHandle* target, const RECT& rect, bool pressed) {
  const int32_t L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
  const uint32_t light = pressed ? kDark : kLight, dark = pressed ? kLight : kDark;
  const int32_t p = pressed ? 1 : 0;
  target->Line(R - 2 + p, T + 1, L + 1, T + 1, 1, light);
  target->Line(L + 1, T + 1, L + 1, B - 1 + p, 1, light);
  target->Line(R - 3 + 2 * p, T + 2, L + 2, T + 2, 1, light);
  target->Line(L + 2, T + 2, L + 2, B - 2 + 2 * p, 1, light);
  target->Line(R - 1, T + 2, R - 1, B - 1, 1, dark);
  target->Line(R - 1, B - 1, L + 1, B - 1, 1, dark);
  target->Line(R - 2, T + 3, R - 2, B - 2, 1, dark);
  target->Line(R - 2, B - 2, L + 2, B - 2, 1, dark);
}

void DrawAnswerButton(cSurfaceHandle* target, DisplayWindow* display, const wchar_t* text, const RECT& rect,
                      uint32_t colour, bool relief, HFONT font, bool pressed) {
  target->FillRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, kFace);
  DrawBevel(target, rect, pressed);
  RECT inside{rect.left + 2, rect.top + 2, rect.right - 4, rect.bottom - 4};
  if (pressed) OffsetRect(&inside, 2, 2);
  if (relief)
    DrawBoxText(target, display, text, RECT{inside.left + 2, inside.top + 2, inside.right + 2, inside.bottom + 2},
                kLight, font, kButtonFormat);
  DrawBoxText(target, display, text, inside, colour, font, kButtonFormat);
}

uint32_t AskQuestion(ObjectRecord* object) {
  QuestionBox q{};
  q.object = object;
  q.run = object->Frame;
  q.app = q.run ? q.run->App : nullptr;
  q.frame = q.app ? q.app->Frame : nullptr;
  q.display = KindDisplay(object);
  q.window = KindWindowSurface(object);
  if (!q.run || !q.app || !q.frame || !q.window) return 0;
  // A box nobody can see nor click is not waited for: the question would
  // hold the game in a loop no one can end.
  if (!FrameOnScreen(q.app)) return 0;
  q.direct3D = Host.DisplayFlags & 0x10;
  // On a Direct3D display the box is drawn over the frame's effect surface: a
  // frame that has none and cannot make one asks nothing.
  if (q.direct3D && !TakeSurfaces(q)) {
    if (q.work) DeleteSurfaceHandle(q.work);
    return 0;
  }
  q.block = ReadTextBlock(object);
  q.count = q.block.Count ? q.block.Count : 1;
  ReadParagraph(object, q.block, 0, &q.question);
  ReadParagraph(object, q.block, 1, &q.first);
  uint32_t result = 0;
  void* answers = nullptr;
  if (TryCalloc(sizeof(RECT) * q.count, &answers)) {
    q.answers = static_cast<RECT*>(answers);
    q.x0 = object->X - q.run->ScrollX;
    q.y0 = object->Y - q.run->ScrollY;
    if (LayOut(q)) {
      // The box is drawn over the frame as the player sees it: a question
      // made at the frame's start (after its fade-in too) is asked before
      // the pass has drawn the frame's objects, and the frame window's
      // changes at the start may have left the effect surface undrawn.
      q.shownAt = FrameViewChanges - 1;
      result = WaitForAnswer(q);
      // A frame window that is gone shows nothing more: nothing is drawn for
      // it.
      const bool gone = q.run->FrameWindow && !IsWindow(q.run->FrameWindow);
      if (!q.direct3D) {
        if (!gone) RestoreSavedArea(KindDisplay(object), &object->Background);
        FreeSavedArea(&object->Background);
      } else if (!gone) {
        // The frame's image back, from the current surfaces: the effect
        // surface when no change has come since the box was drawn, else the
        // frame drawn again.
        cSurfaceHandle* window = KindWindowSurface(object);
        cSurfaceHandle* effect = q.frame->FrameEffectSurface;
        if (window && effect && FrameViewChanges == q.shownAt && q.drawable) {
          window->BeginRendering(0, 0);
          effect->Blit(window, q.offset.x, q.offset.y, 0, FrameEffectCode(q.frame), GetFrameEffectParam(q.frame), 0);
          window->EndRendering();
        } else {
          DrawFrameImage(q);
        }
      }
      if (!gone) {
        q.display = KindDisplay(object);
        if (q.display) PresentWindow(q.display);
      }
    }
    FreeBlock(answers);
  }
  if (q.questionFontMade) DeleteObject(q.questionFont);
  if (q.answerFontMade) DeleteObject(q.answerFont);
  if (q.work) DeleteSurfaceHandle(q.work);
  return result;
}

uint32_t HandleQuestion(ObjectRecord* object) {
  RunFrame* run = object->Frame;
  if (!run) return 0;
  // The pass run before a fade-in draws the frame's first image for the fade
  // while the frame is neither shown nor presented: a question made at the
  // frame's start stays, and is asked at the first pass after the fade-in,
  // once the frame is on screen.
  if (run->RunFrameFlags & kRunFrameFadeInPending) return 0;
  // No key ends the question's pause (its box takes no keys): a key neither
  // resumes the frame under the box nor reaches its events. The pause
  // actions that come later find the resume key as it was.
  const int32_t resumeKey = run->ResumeKey;
  run->ResumeKey = 0;
  EnterFramePause();
  ++run->QuestionsWaiting;
  const uint32_t result = AskQuestion(object);
  --run->QuestionsWaiting;
  LeaveFramePause();
  run->ResumeKey = resumeKey;
  if ((result & 0xFFFF) && !run->PauseCount) {
    QueueDeferredEvent(RaiseObjectEvent, ConditionCode(kCndAnswerNumber), static_cast<int32_t>(result & 0x7FFF),
                       object, 0);
    if (!run->PauseCount)
      QueueDeferredEvent(RaiseObjectEvent, ConditionCode((result & kRightAnswerBit) ? kCndRightAnswer : kCndWrongAnswer),
                         0, object, object->DefHandle);
  }
  // Every question goes once it was asked, answered or not.
  PlayerApp* previous = SetCurrentApp(run->App);
  MarkObjectForDestruction(run, object->Number);
  SetCurrentApp(previous);
  return 0;
}

}  // namespace velm
