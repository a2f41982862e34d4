// The event engine against the plain work underneath it, in the same run, on
// an in-memory running frame (tests/support/event_frame.h):
// - the event program's part of a frame-loop pass: 200 events over 1,000
//   objects of 10 definitions, 20 of them tested every pass (a filter on the
//   objects' x, an action on what it keeps), the other 180 indexed under
//   conditions nothing raises; against one redraw of the objects' sprites
//   (a 32 x 32 image blitted with transparency where each object stands, on a
//   640 x 480 surface of 32 bits);
// - EvaluateExpression of "x + y * 2 - value A / 3" against a hand-written
//   switch interpreter of the same tokens (which finds each object token's
//   object as the engine does);
// - preparing a program of 5,000 events against one bounded walk of its
//   events, items, parameters and tokens.
//
//   bench_events [ROUNDS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_timing.h"
#include "data/event_program/event_program_layout.h"
#include "events/records/event_records.h"
#include "events/selection/object_selection.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"
#include "ground/records/current_app.h"
#include "shell/event_test_programs.h"
#include "support/event_frame.h"
#include "velm/surface.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

using namespace velm;
using namespace velmtest;

constexpr int kDefinitions = 10, kPerDefinition = 100, kEvents = 200, kTested = 20;
constexpr int kWidth = 640, kHeight = 480, kSize = 32;
// The benchmark's own routines of the kind, after the probes (80 to 84).
constexpr int kCondLeftOf = 85, kActToggle = 85, kExprX = 85, kExprY = 86, kExprValue = 87;

using velmbench::Best;

// Condition: keeps the selected objects whose x is below the parameter.
int32_t LeftOf(EventItem* item, ObjectRecord*) {
  // The limit is evaluated once, before the walk starts. NextSelected takes no argument, so the
  // walk's position is kept outside this function, and the loop body must not start another walk.
  const int32_t limit = EvaluateParameterInt(FirstParam(item));
  bool any = false;
  for (ObjectRecord* o = FirstSelected(ItemReference(item)); o; o = NextSelected()) {
    // A negated item turns the test round. With a limit of 320, an object at 100 is kept by the
    // plain condition and dropped by the negated one; an object at exactly 320 is not below the
    // limit, so the reverse holds.
    if ((o->X < limit) != ItemNegated(item))
      any = true;
    else
      DropSelected();
  }
  return any;
}
// Action: moves its object by a pixel and back on the next pass.
void Toggle(EventItem* item) {
  // Flipping the lowest bit swaps 318 with 319 and 320 with 321. No object can cross the even
  // limit 320 of the tested events this way, so their filter keeps the same objects however many
  // passes run. Without an object nothing happens.
  if (ObjectRecord* o = GetActionObjectForItem(item)) o->X ^= 1;
}

ObjectRecord* TokenObject() {
  // Reads the object reference at byte 8 of the token that the running frame's TokenPointer stands
  // on. The result can be null, which the three expression routines below turn into 0.
  return GetExpressionObject(ReadU16At(static_cast<const uint8_t*>(CurrentRunFrame()->TokenPointer) + 8));
}
// Expression routines return nothing: their result goes into the value of the evaluator's current
// level.
void SetLevel(int32_t v) { SetInt(CurrentLevelValue(CurrentRunFrame()), v); }
void ExprX() {
  ObjectRecord* o = TokenObject();
  SetLevel(o ? o->X : 0);
}
void ExprY() {
  ObjectRecord* o = TokenObject();
  SetLevel(o ? o->Y : 0);
}
void ExprValue() {
  ObjectRecord* o = TokenObject();
  // The creation number plays the part of "value A" in the measured expression, so the objects
  // need no alterable values.
  SetLevel(o ? static_cast<int32_t>(o->CreationNumber) : 0);
}

void RegisterRoutines() {
  // The tables are indexed by the routine's number less 80, so 85 goes to slot 5. The condition is
  // entered in both condition tables. This has to be done before a program that uses these numbers
  // runs.
  KindEventRoutines& kind = EventRoutines.Kinds[kProbeKind];
  kind.Conditions[kCondLeftOf - 80] = kind.ConditionVariants[kCondLeftOf - 80] = LeftOf;
  kind.Actions[kActToggle - 80] = Toggle;
  kind.Expressions[kExprX - 80] = ExprX;
  kind.Expressions[kExprY - 80] = ExprY;
  kind.Expressions[kExprValue - 80] = ExprValue;
}

uint32_t g_seed = 36;
// Returns 0 to n - 1 for a positive n, the same sequence in each run. From the seed 36 the first
// state is 1071855501, its upper 16 bits are 16355, and Random(608) gives 16355 % 608 = 547.
int Random(int n) {
  g_seed = g_seed * 1103515245u + 12345u;
  return static_cast<int>((g_seed >> 16) % static_cast<uint32_t>(n));
}

// ---- The hand-written interpreter: the same tokens, read with a switch on
// their codes, the same precedence (a higher code binds tighter, equal codes
// left to right), integers only.

int32_t Apply(int32_t code, int32_t a, int32_t b) {
  // Division by zero gives 0, and an unknown operator leaves the left operand as it is.
  switch (code) {
    case 0x20000: return a + b;
    case 0x40000: return a - b;
    case 0x60000: return a * b;
    case 0x80000: return b ? a / b : 0;
    default: return a;
  }
}

// The object a token names, found as the engine finds it (the selection
// rules of an expression's object).
ObjectRecord* TokenObjectAt(const uint8_t* token) { return GetExpressionObject(ReadU16At(token + 8)); }

// Keeps operands in values[1] upwards, with ops[i] standing between values[i] and values[i + 1].
// For x + y * 2 - A / 3, the minus (0x40000) first folds y * 2, as its code is below that of the
// multiplication (0x60000), but not the plus (0x20000), whose code is lower still. At the end A /
// 3 is folded, then the subtraction, then the addition: x + (y * 2 - A / 3). That takes four
// operand slots; an expression may have at most 15 open at once.
int32_t Interpret(const uint8_t* token) {
  int32_t values[16], ops[16];
  int level = 0;
  ops[0] = 0;
  for (;;) {
    // Fields are copied out with memcpy, so a token needs no alignment: the code is at byte 0, the
    // size at 4, the data from 6.
    int32_t code;
    std::memcpy(&code, token, 4);
    int16_t size;
    std::memcpy(&size, token + 4, 2);
    switch (code) {
      case 0x0000FFFF: {
        int32_t v;
        std::memcpy(&v, token + 6, 4);
        values[++level] = v;
        break;
      }
      case kProbeKind | kExprX << 16: {
        const ObjectRecord* o = TokenObjectAt(token);
        values[++level] = o ? o->X : 0;
        break;
      }
      case kProbeKind | kExprY << 16: {
        const ObjectRecord* o = TokenObjectAt(token);
        values[++level] = o ? o->Y : 0;
        break;
      }
      case kProbeKind | kExprValue << 16: {
        const ObjectRecord* o = TokenObjectAt(token);
        values[++level] = o ? static_cast<int32_t>(o->CreationNumber) : 0;
        break;
      }
      // An unknown operand still fills a slot, which keeps operands and operators paired.
      default: values[++level] = 0; break;
    }
    token += size;
    std::memcpy(&code, token, 4);
    const bool op = code >= 1 && code <= 0x13FFFF;
    // Folds while the waiting operator binds at least as tightly as the new one; equality folds
    // too, which makes equal codes group from the left. A code that is no operator ends the
    // expression and folds everything down to values[1].
    while (level > 1 && (!op || code <= ops[level - 1])) {
      --level;
      values[level] = Apply(ops[level], values[level], values[level + 1]);
    }
    if (!op) return values[1];
    ops[level] = code;
    std::memcpy(&size, token + 4, 2);
    token += size;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  InitSurfaceLibrary();

  EventFrame f(kDefinitions * kPerDefinition + 16, kDefinitions + 2);
  RegisterRoutines();
  for (int d = 0; d < kDefinitions; ++d) f.AddDefinition(static_cast<uint16_t>(1 + d), kProbeKind, 0x200);
  std::vector<ObjectRecord*> objects;
  // x stays within 0 to 607 and y within 0 to 447, so a 32 x 32 image lies wholly on the surface,
  // and Toggle cannot push it out: 607 becomes 606.
  for (int d = 0; d < kDefinitions; ++d)
    for (int i = 0; i < kPerDefinition; ++i)
      objects.push_back(f.AddObject(static_cast<uint16_t>(1 + d), Random(kWidth - kSize), Random(kHeight - kSize)));

  // ---- The pass.
  {
    std::vector<aw::EventGroup> events;
    for (int e = 0; e < kEvents; ++e) {
      const uint16_t handle = static_cast<uint16_t>(1 + e % kDefinitions);
      // 200 / 20 makes this every tenth event. As there are also ten definitions, e % kDefinitions
      // is 0 each time, so all the tested events name handle 1 and filter its 100 objects.
      if (e % (kEvents / kTested) == 0) {
        events.push_back(Ev({Cnd(kProbeKind, kCondLeftOf, handle,
                                 {ExpressionParam(kParamExpression, 0, {IntToken(kWidth / 2)})}, kItemAlways)},
                            {Act(kProbeKind, kActToggle, handle)}));
      } else {
        // Indexed under the kind's condition 88 and up: never raised.
        events.push_back(Ev({Cnd(kProbeKind, 88 + e % 8, handle), Cnd(kProbeKind, kCondLeftOf, handle,
                                                                    {ExpressionParam(kParamExpression, 0,
                                                                                     {IntToken(e)})})},
                            {Act(kProbeKind, kActToggle, handle)}));
      }
    }
    f.SetProgram(Program(events));
    if (f.Prepare() != 0) {
      std::printf("bench_events: the program was not prepared\n");
      return 1;
    }
    constexpr int kPasses = 200;
    // One pass runs untimed, so that the first pass after preparation stays out of the
    // measurement.
    f.Pass();
    const double pass = Best(rounds, [&] {
      const double t0 = velmbench::Now();
      for (int p = 0; p < kPasses; ++p) f.Pass();
      return (velmbench::Now() - t0) / kPasses;
    });

    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, 32, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
    if (!prototype) {
      std::printf("bench_events: no surface prototype\n");
      return 1;
    }
    cSurfaceImplementation* screen = prototype->Impl()->CreateCompatible(kWidth, kHeight);
    cSurfaceImplementation* image = prototype->Impl()->CreateCompatible(kSize, kSize);
    // Draws a disc: (1, 16) has the squared distance 225 and gets a colour, (0, 16) has 256 and
    // stays 0. The blit thus meets both coloured and zero pixels.
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        image->SetPixel(x, y, (x - 16) * (x - 16) + (y - 16) * (y - 16) < 256 ? 0x3060C0u + x : 0u);
    // Divided by the passes only, not by the objects, so the result is the time of redrawing all
    // 1,000 and compares directly with one pass.
    const double redraw = Best(rounds, [&] {
      const double t0 = velmbench::Now();
      for (int p = 0; p < kPasses; ++p)
        for (ObjectRecord* o : objects) image->Blit(screen, o->X, o->Y, 0, 0, kSize, kSize, 1, 0, 0, 0);
      return (velmbench::Now() - t0) / kPasses;
    });
    image->Release();
    screen->Release();
    std::printf("pass of %d events (%d tested every pass) over %zu objects of %d definitions: %.3f ms = %.3fx one"
                " redraw of their sprites (%.3f ms; goal within 0.2x)\n",
                kEvents, kTested, objects.size(), kDefinitions, pass * 1e3, pass / redraw, redraw * 1e3);
  }

  // ---- The expression.
  {
    const std::vector<aw::ExprToken> tokens = {ObjectToken(kProbeKind, kExprX, 1), OperatorToken(kAdd),
                                       ObjectToken(kProbeKind, kExprY, 1), OperatorToken(kMul), IntToken(2),
                                       OperatorToken(kSub), ObjectToken(kProbeKind, kExprValue, 1),
                                       OperatorToken(kDiv), IntToken(3)};
    // The event only carries the expression through preparation. No pass runs it; the parameter is
    // taken from the prepared program and evaluated directly.
    f.SetProgram(Program({Ev({Cnd(-1, 0)}, {Act(-1, 42, 0, {ExpressionParam(kParamExpression, 0, tokens)})})}));
    if (f.Prepare() != 0) {
      std::printf("bench_events: the expression was not prepared\n");
      return 1;
    }
    EventParam* param = FirstParam(FirstEventAction(reinterpret_cast<EventGroup*>(f.Program())));
    // The object the tokens read: the reference's first selected object, as
    // the last pass left its selection.
    ObjectRecord* object = GetExpressionObject(ReadU16At(FirstToken(param) + 8));
    // The compiler groups this as (x + y * 2) - A / 3, which gives the same integer as the
    // interpreter's grouping: for x 100, y 50 and number 7 it is 198 either way.
    const int32_t expected = object->X + object->Y * 2 - static_cast<int32_t>(object->CreationNumber) / 3;
    const int32_t engine = EvaluateParameterInt(param);
    const int32_t hand = Interpret(FirstToken(param));
    if (engine != expected || hand != expected)
      std::printf("bench_events: the expression gives %d, the interpreter %d, expected %d\n", engine, hand, expected);
    constexpr int kCalls = 100000;
    // Being volatile, the sink forces each result to be stored, so the calls cannot be dropped as
    // unused.
    volatile int32_t sink = 0;
    const double evaluator = Best(rounds, [&] {
      const double t0 = velmbench::Now();
      for (int i = 0; i < kCalls; ++i) sink = sink + EvaluateParameterInt(param);
      return (velmbench::Now() - t0) / kCalls;
    });
    const double interpreter = Best(rounds, [&] {
      const double t0 = velmbench::Now();
      for (int i = 0; i < kCalls; ++i) sink = sink + Interpret(FirstToken(param));
      return (velmbench::Now() - t0) / kCalls;
    });
    std::printf("EvaluateExpression of \"x + y * 2 - value A / 3\": %.1f ns = %.3fx a hand-written switch"
                " interpreter of the same tokens (%.1f ns; goal within 2x)\n",
                evaluator * 1e9, evaluator / interpreter, interpreter * 1e9);
  }

  // ---- Preparation.
  {
    constexpr int kPrepared = 5000;
    std::vector<aw::EventGroup> events;
    for (int e = 0; e < kPrepared; ++e) {
      const uint16_t handle = static_cast<uint16_t>(1 + e % kDefinitions);
      // Three definitions further on, wrapping round, so it always differs from handle: e = 8
      // gives 9 and 2.
      const uint16_t other = static_cast<uint16_t>(1 + (e + 3) % kDefinitions);
      switch (e % 4) {
        case 0:
          events.push_back(Ev({Cnd(kProbeKind, 13, handle, {ObjectParam(other, kProbeKind)}),
                               Cnd(kProbeKind, kCondLeftOf, handle,
                                   {ExpressionParam(kParamExpression, 0, {IntToken(e)})})},
                              {Act(kProbeKind, 4, handle), Act(kProbeKind, kActToggle, other)}));
          break;
        case 1:
          events.push_back(Ev({Cnd(kProbeKind, kCondLeftOf, handle,
                                   {ExpressionParam(kParamExpression, 0,
                                                    {ObjectToken(kProbeKind, kExprX, other), OperatorToken(kAdd),
                                                     IntToken(e)})},
                                   kItemAlways)},
                              {Act(kProbeKind, kActToggle, handle)}));
          break;
        case 2:
          events.push_back(Ev({Cnd(kProbeKind, 88, handle), Cnd(-1, 23), Cnd(kProbeKind, 89, other)},
                              {Act(kProbeKind, kActToggle, handle)}));
          break;
        default:
          events.push_back(Ev({Cnd(-4, 2), Cnd(kProbeKind, 11, handle, {ShortParam(3, 5)})},
                              {Act(kProbeKind, 8, handle), Act(kProbeKind, 9, handle)}));
          break;
      }
    }
    f.SetProgram(Program(events));
    // SetProgram stays outside the timing, and each round prepares the same program again. The
    // time is taken before the result is looked at, so a printed message does not count.
    const double prepare = Best(rounds, [&] {
      const double t0 = velmbench::Now();
      const int result = f.Prepare();
      const double t = velmbench::Now() - t0;
      if (result) std::printf("bench_events: the 5,000 events were not prepared (%d)\n", result);
      return t;
    });
    const uint8_t* program = f.Program();
    const size_t size = f.ProgramSize();
    volatile size_t sink = 0;
    const double walk = Best(rounds, [&] {
      const double t0 = velmbench::Now();
      size_t seen = 0;
      events::ForEachEventParam(program, size, [&](const events::EventSpan&, const events::ItemSpan&,
                                                   const events::ParamSpan& param) {
        ++seen;
        if (!events::IsExpressionCode(param.code)) return;
        const size_t end = param.offset + param.length;
        // The tokens start two bytes after the parameter's header. The loop stops at the token
        // with code 0, which is not counted, or when ReadToken finds no further token before end.
        size_t at = param.offset + events::kParamHeader + 2;
        events::TokenSpan token;
        while (events::ReadToken(program, end, at, &token) && token.code) at += token.length, ++seen;
      });
      sink = sink + seen;
      return velmbench::Now() - t0;
    });
    std::printf("preparing %d events: %.3f ms = %.3fx one bounded walk of them (%.3f ms; goal within 6x)\n",
                kPrepared, prepare * 1e3, prepare / walk, walk * 1e3);
  }
  return 0;
}
