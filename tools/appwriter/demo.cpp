#include "demo.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <cstdlib>
#include <string>

#include "bytes.h"
#include "chunk_ids.h"
#include "definitions.h"
#include "event_text.h"
#include "kinds.h"

namespace velm::appwriter {

namespace {

#include "demo_events.inc"

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kTile = 40;
constexpr int kBall = 32;
constexpr int kCatcher = 40;
constexpr int kDigitWidth = 16, kDigitHeight = 24;

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// Every channel a multiple of 8 and no pixel black, so that 15- and 16-bit
// displays show the same colours and nothing is the objects' transparent
// colour.
Picture MakeBackdrop() {
  Picture p(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t tx = x / kTile, ty = y / kTile;
      const uint32_t r = 64 + tx * 8, g = 88 + ty * 8, b = 208 - tx * 4 / 8 * 8;
      const bool light = (tx + ty) % 2 == 0;
      p.At(x, y) = light ? Rgb(r, g, b) : Rgb(r / 2 & 0xF8, g / 2 & 0xF8, b / 2 & 0xF8);
      // A diagonal stripe and a border make the picture's orientation plain.
      if (std::abs(x - y * 4 / 3) < 6) p.At(x, y) = Rgb(248, 232, 64);
      if (x < 4 || y < 4 || x >= kWidth - 4 || y >= kHeight - 4) p.At(x, y) = Rgb(240, 240, 240);
    }
  }
  return p;
}

// A ball of the colour with a darker rim on black (transparent), and a white
// spot left or right of its centre so that the two frames of its rolling
// animation differ.
Picture MakeBall(uint32_t colour, bool spotRight) {
  Picture p(kBall, kBall, 0);
  const int c = kBall / 2;
  for (int y = 0; y < kBall; ++y) {
    for (int x = 0; x < kBall; ++x) {
      const int dx = 2 * x + 1 - kBall, dy = 2 * y + 1 - kBall;
      const int d2 = dx * dx + dy * dy;
      if (d2 > (kBall - 2) * (kBall - 2)) continue;
      const uint32_t rim = Rgb((colour & 0xFF) / 2 & 0xF8, (colour >> 8 & 0xFF) / 2 & 0xF8, (colour >> 16) / 2 & 0xF8);
      p.At(x, y) = d2 > (kBall - 8) * (kBall - 8) ? rim | 0x080808 : colour;
    }
  }
  const int sx = spotRight ? c + 6 : c - 10, sy = c - 4;
  for (int y = sy; y < sy + 4; ++y)
    for (int x = sx; x < sx + 4; ++x) p.At(x, y) = Rgb(248, 248, 248);
  return p;
}

// The catcher: a ring, open inside, on black (transparent).
Picture MakeCatcher() {
  Picture p(kCatcher, kCatcher, 0);
  for (int y = 0; y < kCatcher; ++y) {
    for (int x = 0; x < kCatcher; ++x) {
      const int dx = 2 * x + 1 - kCatcher, dy = 2 * y + 1 - kCatcher;
      const int d2 = dx * dx + dy * dy;
      if (d2 <= (kCatcher - 2) * (kCatcher - 2) && d2 >= (kCatcher - 14) * (kCatcher - 14))
        p.At(x, y) = d2 >= (kCatcher - 6) * (kCatcher - 6) ? Rgb(24, 96, 24) : Rgb(96, 240, 96);
    }
  }
  return p;
}

// A digit of seven segments, lit in yellow on a dark panel.
Picture MakeDigit(int digit) {
  // Segments a to g, lit per digit (bit 0 a ... bit 6 g).
  static const uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  Picture p(kDigitWidth, kDigitHeight, Rgb(40, 32, 24));
  const uint8_t lit = kSegments[digit];
  auto bar = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) p.At(x, y) = Rgb(248, 216, 48);
  };
  const int l = 2, r = kDigitWidth - 2, t = 2, m = kDigitHeight / 2, b = kDigitHeight - 2;
  if (lit & 0x01) bar(l + 2, t, r - 2, t + 2);      // a
  if (lit & 0x02) bar(r - 2, t + 2, r, m - 1);      // b
  if (lit & 0x04) bar(r - 2, m + 1, r, b - 2);      // c
  if (lit & 0x08) bar(l + 2, b - 2, r - 2, b);      // d
  if (lit & 0x10) bar(l, m + 1, l + 2, b - 2);      // e
  if (lit & 0x20) bar(l, t + 2, l + 2, m - 1);      // f
  if (lit & 0x40) bar(l + 2, m - 1, r - 2, m + 1);  // g
  return p;
}

// The catch sample: a short falling chirp, 8-bit mono PCM at 22050 Hz in a
// WAVE file.
Bytes MakeChirp() {
  constexpr int kRate = 22050, kSamples = kRate / 8;
  ByteWriter w;
  w.Tag("RIFF");
  w.U32(36 + kSamples);
  w.Tag("WAVE");
  w.Tag("fmt ");
  w.U32(16);
  w.U16(1);  // PCM
  w.U16(1);  // mono
  w.U32(kRate);
  w.U32(kRate);
  w.U16(1);
  w.U16(8);
  w.Tag("data");
  w.U32(kSamples);
  double phase = 0;
  for (int i = 0; i < kSamples; ++i) {
    const double t = static_cast<double>(i) / kSamples;
    phase += 2 * 3.14159265358979 * (1400 - 800 * t) / kRate;
    w.U8(static_cast<uint8_t>(128 + 80 * (1 - t) * std::sin(phase)));
  }
  return w.Take();
}

TransitionRecord Fade(uint32_t durationMs) {
  TransitionRecord fade;
  fade.transition = FourCC("FADE");
  fade.durationMs = durationMs;
  fade.module = u"velmwipe";
  return fade;
}

// A text as a quoted text of the assembler.
std::string Quoted(const std::u16string& text) {
  std::string out = "\"";
  for (char16_t c : text) {
    if (c == u'\\' || c == u'"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x80) {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      out += escape;
    }
  }
  return out + "\"";
}

// An object's definition. Every object of the demo is drawn with its images'
// transparent colour (black) left out: the transparent bit of its ink word.
uint16_t AddObject(Application& app, uint16_t type, const std::u16string& name, const ObjectData& data) {
  const uint16_t def = app.AddDefinition(type, name, data.Encode(app.text));
  app.definitions[def].inkEffect = kInkTransparent;
  return def;
}

// A text object of one paragraph in the font, its box w x h.
uint16_t AddText(Application& app, const std::u16string& name, uint16_t font, uint32_t colour, int w, int h,
                 const std::u16string& text) {
  TextBlock block;
  block.width = w;
  block.height = h;
  Paragraph paragraph;
  paragraph.font = font;
  paragraph.flags = Paragraph::kCentred | Paragraph::kCentredVertically;
  paragraph.colour = colour;
  paragraph.text = text;
  block.paragraphs.push_back(paragraph);
  ObjectData data;
  data.flags = ObjectData::kSprite;
  data.kindData = block.Encode(app.text);
  return AddObject(app, kText, name, data);
}

}  // namespace

Demo MakeDemo(const std::u16string& playback) {
  Demo demo;
  Application& app = demo.app;
  app.name = u"Demo";
  app.editorPath = u"C:\\Work\\Demo\\demo.src";
  app.header.windowWidth = kWidth;
  app.header.windowHeight = kHeight;
  app.header.frameRate = 50;
  // Bit 15 of the first flag word stays clear: the objects move by their
  // speeds once per pass, not scaled by the pass's length, so that a
  // recorded run plays back the same whatever the machine's load.

  FontItem font;
  font.font.face = u"Arial";
  font.font.height = -16;
  font.font.weight = 700;
  const uint16_t textFont = app.AddFont(font);
  // The sample's handle is 1: a handle of 0 names no sample.
  app.sounds.emplace_back();
  SoundItem chirp;
  chirp.name = u"Catch";
  chirp.data = MakeChirp();
  const uint16_t sample = app.AddSound(chirp);

  // ---- The game frame.
  demo.backdrop = MakeBackdrop();
  const uint16_t backdropImage = app.AddImage(ImageItem::FromPicture(demo.backdrop, kMode24));
  ImageBackdrop backdrop;
  backdrop.width = kWidth;
  backdrop.height = kHeight;
  backdrop.image = backdropImage;
  const uint16_t backdropDef = app.AddDefinition(kImageBackdrop, u"Backdrop", backdrop.Encode());

  demo.obstacle = {456, 344, 544, 360};
  demo.obstacleColour = Rgb(160, 96, 48);
  ShapeBackdrop bar;
  bar.obstacle = kObstacleSolid;
  bar.collisionMode = 1;
  bar.width = demo.obstacle.right - demo.obstacle.left;
  bar.height = demo.obstacle.bottom - demo.obstacle.top;
  bar.colour = demo.obstacleColour;
  const uint16_t barDef = app.AddDefinition(kShapeBackdrop, u"Bar", bar.Encode());

  // The balls: one definition, four instances in their columns.
  demo.ballSize = kBall;
  demo.ball = MakeBall(Rgb(248, 40, 40), false);
  const int16_t hot = kBall / 2;
  const uint16_t first = app.AddImage(ImageItem::FromPicture(demo.ball, kMode24, hot, hot));
  const uint16_t second = app.AddImage(ImageItem::FromPicture(MakeBall(Rgb(248, 40, 40), true), kMode24, hot, hot));
  AnimationDirection still;
  still.frames = {first};
  AnimationDirection rolling;
  rolling.minSpeed = 10;
  rolling.maxSpeed = 100;
  rolling.frames = {first, second};
  Animation stopped, walking;
  stopped.directions[0] = still;
  walking.directions[0] = rolling;
  demo.balls = {{200, 120}, {300, 360}, {400, 200}, {500, 100}};
  demo.ballSpeed = 80;
  ObjectData ballData;
  // Up or down, as the random numbers choose; a ball keeps to its column
  // (security 4: no nudges off the axis after bounces).
  ballData.movements.push_back(
      Movement::BouncingBall(static_cast<uint16_t>(demo.ballSpeed), (1u << 8) | (1u << 24), 0, 2, 4));
  ballData.animations = {stopped, walking};
  ballData.disappear = Fade(300);
  const uint16_t ballDef = AddObject(app, kAnimatedObject, u"Ball", ballData);

  // The catcher, on the arrow keys.
  demo.catcher = MakeCatcher();
  const int16_t catcherHot = kCatcher / 2;
  const uint16_t catcherImage = app.AddImage(ImageItem::FromPicture(demo.catcher, kMode24, catcherHot, catcherHot));
  AnimationDirection catcherStill;
  catcherStill.frames = {catcherImage};
  Animation catcherAnimation;
  catcherAnimation.directions[0] = catcherStill;
  demo.catcherX = 80;
  demo.catcherY = 240;
  demo.catcherSpeed = 64;
  ObjectData catcherData;
  catcherData.movements.push_back(Movement::EightDirections(static_cast<uint16_t>(demo.catcherSpeed), 100, 100));
  catcherData.animations = {catcherAnimation, catcherAnimation};
  const uint16_t catcherDef = AddObject(app, kAnimatedObject, u"Catcher", catcherData);

  // The score: digits, right-aligned at the top right corner.
  CounterDisplay display;
  display.type = CounterDisplay::kDigits;
  for (int d = 0; d < 10; ++d) {
    demo.digits.push_back(MakeDigit(d));
    display.images.push_back(app.AddImage(ImageItem::FromPicture(demo.digits.back(), kMode24)));
  }
  for (size_t i = 10; i < CounterDisplay::kDigitImages; ++i) display.images.push_back(display.images[0]);
  CounterBlock counter;
  ObjectData scoreData;
  scoreData.flags = ObjectData::kSprite;
  scoreData.kindData = display.Encode();
  scoreData.counterBlock = counter.Encode();
  const uint16_t scoreDef = AddObject(app, kCounter, u"Score", scoreData);
  demo.score = {kWidth - 12 - 2 * kDigitWidth, 10, kWidth - 12, 10 + kDigitHeight};

  demo.help = {16, 8, 580, 36};
  const uint16_t helpDef =
      AddText(app, u"Help", textFont, Rgb(248, 248, 248), demo.help.right - demo.help.left,
              demo.help.bottom - demo.help.top, u"Arrow keys: catch every ball with the ring.   R: start again");

  Frame game;
  game.name = u"Demo";
  game.header.width = kWidth;
  game.header.height = kHeight;
  game.header.background = Rgb(64, 64, 64);
  game.Place(backdropDef, 0, 0);
  game.Place(barDef, demo.obstacle.left, demo.obstacle.top);
  game.Place(helpDef, demo.help.left, demo.help.top);
  game.Place(scoreDef, demo.score.right, demo.score.bottom);
  for (const DemoBall& ball : demo.balls) game.Place(ballDef, ball.x, ball.y);
  game.Place(catcherDef, demo.catcherX, demo.catcherY);

  auto define = [&](const char* name, uint16_t type, uint16_t def) {
    return std::string("define ") + name + " " + std::to_string(type) + "@" + std::to_string(def) + "\n";
  };
  std::string names = define("catcher", kAnimatedObject, catcherDef) + define("ball", kAnimatedObject, ballDef) +
                      define("points", kCounter, scoreDef) + define("instructions", kText, helpDef);
  if (sample != 1) throw std::logic_error("the catch sample's handle is not 1");
  std::string start;
  if (!playback.empty()) {
    start = "event\n  if frame 0 eachpass\n  do frame 31\n    63 " + Quoted(playback) + "\nend\n";
    game.randomSeed = 0x2345;
  }
  game.events = AssembleEvents(names + start + kDemo_game_events);

  // ---- The second frame: it fades in and says that every ball is caught.
  demo.endBackground = Rgb(32, 48, 96);
  demo.endText = {120, 200, 520, 280};
  const uint16_t endDef = AddText(app, u"Caught", textFont, Rgb(248, 216, 48), demo.endText.right - demo.endText.left,
                                  demo.endText.bottom - demo.endText.top,
                                  u"Every ball is caught!  Press R to play again.");
  Frame end;
  end.name = u"Well done";
  end.header.width = kWidth;
  end.header.height = kHeight;
  end.header.background = demo.endBackground;
  end.fadeIn = Fade(500);
  end.Place(endDef, demo.endText.left, demo.endText.top);
  if (!playback.empty()) end.randomSeed = 0x2345;
  end.events = AssembleEvents(kDemo_end_events);

  app.frames.push_back(game);
  app.frames.push_back(end);
  return demo;
}

Bytes MakeInputRecording(uint16_t seed, const std::vector<DemoInput>& steps) {
  // The arrow keys of the player-1 input bits, in ascending key order.
  static const struct {
    uint8_t bit, key;
  } kArrows[] = {{4, 0x25}, {1, 0x26}, {8, 0x27}, {2, 0x28}};
  ByteWriter w;
  w.U16(seed);
  uint8_t held = 0;
  for (const DemoInput& step : steps) {
    for (int pass = 0; pass < step.passes; ++pass) {
      if (pass == 0 && step.keys != held) {
        for (const auto& arrow : kArrows) {
          if ((step.keys ^ held) & arrow.bit) {
            w.U8((step.keys & arrow.bit) ? 2 : 3);
            w.U8(arrow.key);
          }
        }
        w.U8(4);
        w.U8(step.keys);
        w.U8(0);
        w.U8(0);
        w.U8(0);
        held = step.keys;
      }
      w.U8(1);
    }
  }
  w.U8(0);
  return w.Take();
}

std::vector<DemoInput> DemoRun(const Demo& demo) {
  std::vector<DemoInput> run;
  run.push_back({0, 10});
  int x = demo.catcherX;
  const int step = demo.catcherSpeed / 8;
  for (const DemoBall& ball : demo.balls) {
    const int passes = (ball.x - x + step / 2) / step;
    run.push_back({8, passes});
    x += passes * step;
    // Wait for a whole up-and-down of the ball, and its fade.
    const int period = 2 * (kHeight - kBall) * 8 / demo.ballSpeed;
    run.push_back({0, period + 30});
  }
  run.push_back({0, 10});
  return run;
}

}  // namespace velm::appwriter
