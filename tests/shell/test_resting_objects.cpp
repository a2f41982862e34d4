// Objects at rest: still objects that the frame loop's object pass skips
// until something wakes them. Every case runs a frame of still objects and a
// moving ball twice, once with the resting set and once without it, changes
// the still objects from outside their handlers between the pass's handlers
// and its redisplay (by actions, plug-in services, conditions recorded for
// them, the active zone, layers, sprites released and made again), and
// compares what the objects show pass after pass: positions, images,
// animations, sprite states and rectangles, condition records.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "application/frame_loop/frame_pass.h"
#include "events/selection/object_selection.h"
#include "ground/records/resting_objects.h"
#include "objects/animations/animations.h"
#include "objects/movements/movement_engine.h"
#include "objects/records/object_sprites.h"
#include "scene/frames/layer_backdrops.h"
#include "scene/plugins/run_object_services.h"
#include "shell/pass_events.h"
#include "support/object_pass.h"
#include "velm/sprite.h"

namespace {

using namespace velm;
using namespace velmtest;
namespace aw = velm::appwriter;

constexpr int kActive = 2;

aw::EventParam IntParam(int32_t v) { return ExpressionParam(kParamExpression, 0, {IntToken(v)}); }

struct Frame {
  ObjectPass& pass;
  uint16_t still;                     // the still objects' definition
  std::vector<ObjectRecord*> stills;  // in creation order
  std::vector<ObjectRecord*> fixed;   // objects of a definition without movements
};

struct Case {
  const char* name;
  std::function<void(Frame&)> change;
  std::function<void(Frame&)> before = nullptr;  // run before the objects come to rest
};

// What every object shows, one line per live object.
std::string Snapshot(ObjectPass& pass) {
  std::string out;
  RunFrame* run = pass.Run();
  for (uint32_t i = 0; i < run->MaxObjects; ++i) {
    ObjectRecord* o = pass.Object(i);
    if (!o) continue;
    const MotionArea* m = o->Motion();
    const AnimationPart* a = o->Animation();
    const SpritePart* s = o->Sprite();
    RECT rect = {};
    uint32_t spriteFlags = 0;
    if (m->Sprite) {
      GetSpriteRect(pass.Display(), m->Sprite, &rect);
      spriteFlags = GetSpriteFlags(pass.Display(), m->Sprite);
    }
    char line[400];
    std::snprintf(line, sizeof line,
                  "%u c%u at %d.%08x,%d.%08x image %u anim %d/%d/%d speed %d move %d state %x flash %d sprite %d "
                  "%ld,%ld,%ld,%ld flags %x previous %d,%d,%u conditions %d,%d moved %d\n",
                  i, o->CreationNumber, o->X, o->XFraction, o->Y, o->YFraction, m->Image,
                  a ? a->CurrentAnimation : -9, a ? a->CurrentDirection : -9, a ? a->CurrentAnimFrame : -9, m->Speed,
                  m->MoveType, s ? s->State : 0xFFFF, s ? s->FlashInterval : -9, m->Sprite != nullptr, rect.left,
                  rect.top, rect.right, rect.bottom, spriteFlags, m->PreviousX, m->PreviousY, m->PreviousImage,
                  o->PreviousConditions != nullptr, o->CurrentConditions != nullptr, m->Moved);
    out += line;
  }
  char tail[64];
  std::snprintf(tail, sizeof tail, "events %zu destroyed %u\n", pass.events.size(), run->PendingDestroyCount);
  return out + tail;
}

// The frame's passes around the change: what the objects show after each.
std::vector<std::string> Outcome(const Case& c, bool resting) {
  ObjectPass pass;
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(16, 16, 8, 8, 0x40C040));
  std::vector<uint16_t> walking;
  for (int i = 0; i < 4; ++i) walking.push_back(static_cast<uint16_t>(pass.AddImage(16, 16, 8, 8, 0x3060F0 + i)));
  aw::ObjectData still;
  still.movements = {aw::Movement{}, aw::Movement::BouncingBall(60, 0xFFFFFFFF)};
  aw::AnimationDirection one, steps;
  one.frames = {image};
  steps.minSpeed = steps.maxSpeed = 100;
  steps.frames = walking;
  aw::Animation stopped, walks;
  stopped.directions[0] = one;
  walks.directions[0] = steps;
  still.animations = {stopped, walks};
  const uint16_t stillDef = pass.AddDefinition(still);
  aw::ObjectData fixed = still;
  fixed.movements.clear();
  fixed.flags &= ~aw::ObjectData::kMovements;
  const uint16_t fixedDef = pass.AddDefinition(fixed);
  const uint16_t ballDef = pass.AddDefinition(MovingDefinition(image, {aw::Movement::BouncingBall(100, 0xFFFFFFFF)}));
  pass.Start();
  pass.SetSeed(1234);
  pass.SetFrameDuration(20);
  Frame frame{pass, stillDef, {}, {}};
  for (int i = 0; i < 30; ++i) frame.stills.push_back(pass.Create(stillDef, 40 + 60 * (i % 10), 60 + 60 * (i / 10)));
  for (int i = 0; i < 3; ++i) frame.fixed.push_back(pass.Create(fixedDef, 100 + 100 * i, 300));
  pass.Create(ballDef, 320, 400, 5);
  uint32_t* const set = pass.Run()->RestingObjects;
  if (!resting) pass.Run()->RestingObjects = nullptr;
  if (c.before) c.before(frame);
  pass.Pass(3);
  pass.Draw();
  std::vector<std::string> shown{Snapshot(pass)};
  if (resting) {
    for (ObjectRecord* o : frame.stills) EXPECT_TRUE(IsObjectResting(pass.Run(), o->Number)) << o->Number;
    for (ObjectRecord* o : frame.fixed) EXPECT_TRUE(IsObjectResting(pass.Run(), o->Number)) << o->Number;
  }
  pass.Handlers();
  c.change(frame);
  pass.Redisplay();
  pass.Draw();
  shown.push_back(Snapshot(pass));
  for (int i = 0; i < 6; ++i) {
    pass.Pass();
    pass.Draw();
    shown.push_back(Snapshot(pass));
  }
  pass.Run()->RestingObjects = set;
  return shown;
}

void Actions(Frame& f, const std::vector<aw::EventItem>& actions) {
  PassEvents events(f.pass);
  events.Run(actions);
}

const Case kCases[] = {
    {"an action sets x", [](Frame& f) { Actions(f, {Act(kActive, 2, f.still, {IntParam(333)})}); }},
    {"an action sets y to where it is",
     [](Frame& f) { Actions(f, {Act(kActive, 3, f.still, {IntParam(f.stills[0]->Y)})}); }},
    {"an action starts a moving movement", [](Frame& f) { Actions(f, {Act(kActive, 13, f.still, {IntParam(1)})}); }},
    {"an action forces an animation that steps",
     [](Frame& f) { Actions(f, {Act(kActive, 17, f.still, {IntParam(1)})}); }},
    {"an action sets the direction", [](Frame& f) { Actions(f, {Act(kActive, 23, f.still, {IntParam(16)})}); }},
    {"an action hides", [](Frame& f) { Actions(f, {Act(kActive, 26, f.still)}); }},
    {"an action makes it flash", [](Frame& f) { Actions(f, {Act(kActive, 28, f.still, {IntParam(30)})}); }},
    {"an action destroys", [](Frame& f) { Actions(f, {Act(kActive, 24, f.still)}); }},
    {"a condition is recorded for it",
     [](Frame& f) {
       for (int i : {0, 7, 29}) FirstTimeForObject(f.stills[i], 0x1234);
     }},
    {"a plug-in sets its position",
     [](Frame& f) {
       SetObjectPositionService(f.stills[3], 10, 12);
       SetObjectPositionService(f.fixed[1], -2000, 22);  // far outside: it goes
     }},
    {"a plug-in asks for an animation", [](Frame& f) { SetAnimationArgAndAnimate(f.stills[4], 2); }},
    {"a plug-in moves it by its speed",
     [](Frame& f) {
       f.stills[5]->Motion()->Speed = 40;
       MoveObjectBySpeed(f.stills[5]);
     }},
    {"a plug-in asks for a redisplay",
     [](Frame& f) {
       f.stills[6]->X += 5;
       RedisplayObject(f.stills[6], 0, 0);
     }},
    {"a plug-in writes its record and sets its redisplay request",
     [](Frame& f) {
       f.stills[9]->X += 7;
       f.stills[9]->Motion()->Moved = 1;
     }},
    {"a plug-in destroys some",
     [](Frame& f) {
       for (int i = 10; i < 20; ++i) RequestObjectDestroy(f.stills[i], 0, 0);
     }},
    {"a plug-in gives it a handle routine",
     [](Frame& f) {
       f.stills[8]->HandleRoutine = [](ObjectRecord* o) -> uint32_t {
         o->X += 2;
         return 2;
       };
       RechooseObjectHandlerService(f.stills[8], 0, 0);
     }},
    {"the active zone moves away",
     [](Frame& f) {
       int32_t* zone = f.pass.Run()->HandleRect;
       zone[0] += 300;
       zone[2] += 300;
     }},
    {"the frame scrolls", [](Frame& f) { ScrollObjects(f.pass.Run()->ScrollX + 200, f.pass.Run()->ScrollY); }},
    {"its layer's offset moves it",
     [](Frame& f) {
       f.pass.Frame()->Layers[0].OffsetX = 30;
       ScrollObjects(f.pass.Run()->ScrollX, f.pass.Run()->ScrollY);
       f.pass.Frame()->Layers[0].OffsetX = 0;
     }},
    {"its layer is hidden", [](Frame&) { ShowLayerObjects(0, 0); }},
    {"its layer is shown again", [](Frame&) { ShowLayerObjects(0, 1); }, [](Frame&) { ShowLayerObjects(0, 0); }},
    {"its sprite is released and made again",
     [](Frame& f) {
       for (ObjectRecord* o : f.stills) ReleaseObjectSprite(o);
       for (ObjectRecord* o : f.stills) RecreateObjectSprite(o);
     }},
};

TEST(RestingObjects, SkippedStillObjectsShowWhatTheirHandlersWould) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> plain = Outcome(c, false);
    const std::vector<std::string> rested = Outcome(c, true);
    ASSERT_EQ(plain.size(), rested.size());
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(plain[i], rested[i]) << "after pass " << i;
    // The change shows at all.
    EXPECT_NE(plain.front(), plain.back());
  }
}

}  // namespace
