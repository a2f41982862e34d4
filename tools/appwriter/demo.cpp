#include "demo.h"

#include <cstdlib>

#include "chunk_ids.h"

namespace velm::appwriter {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kTile = 40;
constexpr int kBall = 32;

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// Every channel a multiple of 8 and no pixel black, so that 15- and 16-bit
// displays show the same colours and nothing is the balls' transparent colour.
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
// spot left or right of its centre so that the two frames of its walking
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

}  // namespace

Demo MakeDemo() {
  Demo demo;
  Application& app = demo.app;
  app.name = u"Demo";
  app.editorPath = u"C:\\Work\\Demo\\demo.src";
  app.header.windowWidth = kWidth;
  app.header.windowHeight = kHeight;
  app.header.frameRate = 50;
  app.header.flags1 |= AppHeader::kCompressedBanks;

  demo.backdrop = MakeBackdrop();
  const uint16_t backdropImage = app.AddImage(ImageItem::FromPicture(demo.backdrop, kMode24));
  ImageBackdrop backdrop;
  backdrop.width = kWidth;
  backdrop.height = kHeight;
  backdrop.image = backdropImage;
  const uint16_t backdropDef = app.AddDefinition(kImageBackdrop, u"Backdrop", backdrop.Encode());

  Frame frame;
  frame.name = u"Demo";
  frame.header.width = kWidth;
  frame.header.height = kHeight;
  frame.header.background = Rgb(64, 64, 64);
  frame.Place(backdropDef, 0, 0);
  // Bit 15 of the first flag word also makes movements follow the clock: the
  // frame's timer rate, the frame rate, scales each move to the pass's length.
  ChunkToWrite timerRate;
  timerRate.id = chunk::kFrameTimerFactor;
  timerRate.body = {50, 0, 0, 0};
  frame.extraChunks.push_back(timerRate);

  const uint32_t colours[4] = {Rgb(248, 40, 40), Rgb(248, 216, 32), Rgb(40, 216, 72), Rgb(224, 64, 240)};
  for (int i = 0; i < 4; ++i) {
    DemoLane lane;
    lane.y = 80 + 104 * i;
    lane.x = 40;
    lane.top = lane.y - kBall / 2 - 8;
    lane.bottom = lane.y + kBall / 2 + 8;
    lane.speed = static_cast<uint16_t>(6 + 2 * i);
    lane.colour = colours[i];
    demo.lanes.push_back(lane);

    const int16_t hot = kBall / 2;
    const uint16_t first = app.AddImage(ImageItem::FromPicture(MakeBall(lane.colour, false), kMode24, hot, hot));
    const uint16_t second = app.AddImage(ImageItem::FromPicture(MakeBall(lane.colour, true), kMode24, hot, hot));
    AnimationDirection still;
    still.frames = {first};
    AnimationDirection rolling;
    rolling.minSpeed = 10;
    rolling.maxSpeed = 40;
    rolling.frames = {first, second};
    Animation stopped, walking;
    stopped.directions[0] = still;
    walking.directions[0] = rolling;

    ObjectData ball;
    // Direction 0 (to the right) is the only one of the mask, so the start
    // direction is 0 whatever the creation asks.
    ball.movements.push_back(Movement::BouncingBall(lane.speed, 1u << 0));
    ball.animations = {stopped, walking};
    const uint16_t def = app.AddDefinition(kAnimatedObject, u"Ball " + std::u16string(1, u'1' + i),
                                           ball.Encode(app.text));
    frame.Place(def, lane.x, lane.y);
  }
  app.frames.push_back(frame);
  return demo;
}

}  // namespace velm::appwriter
