// The play command's demo: a small game in a 640 x 480 window titled "Demo".
// The person steers a catcher with the arrow keys (eight-direction movement)
// over a patterned backdrop; four balls bounce up and down in their columns,
// off the playfield's borders and off an obstacle bar; a ball that touches the
// catcher fades out, the score counter goes up by one and a sample plays.
// When every ball is caught the second frame fades in and says so; R
// restarts the game. The event programs of both frames are the assembler
// texts demo_game.events and demo_end.events.
#pragma once

#include <string>
#include <vector>

#include "app.h"
#include "images.h"

namespace velm::appwriter {

struct DemoBall {
  int x, y;  // start position of its centre (the hot spot); x stays
};

struct DemoBox {
  int left, top, right, bottom;  // right and bottom excluded
};

struct Demo {
  Application app;
  Picture backdrop;     // the game frame's backdrop picture, the whole frame
  Picture ball;         // the ball's image; black is its transparent colour
  Picture catcher;      // the catcher's image, also transparent where black
  std::vector<Picture> digits;  // the score's images of 0 to 9
  int ballSize = 0;
  std::vector<DemoBall> balls;
  int ballSpeed = 0;               // speed / 8 pixels per pass, up or down
  int catcherX = 0, catcherY = 0;  // start of the catcher's centre
  int catcherSpeed = 0;            // its maximum speed (speed / 8 pixels per pass)
  DemoBox obstacle{};              // the obstacle bar
  uint32_t obstacleColour = 0;
  DemoBox score{};                 // where the score's digits show (right-aligned)
  DemoBox help{};                  // the instructions' text box
  uint32_t endBackground = 0;      // the second frame's colour (COLORREF)
  DemoBox endText{};               // the second frame's text box
};

// The demo. With a recording's file name, the game frame starts by playing
// that recording back (the frame-control action), and both frames draw their
// random numbers from a fixed seed.
Demo MakeDemo(const std::u16string& playback = std::u16string());

// One step of a recording: the arrow keys held (the player-1 input bits: 1 up,
// 2 down, 4 left, 8 right) for a number of passes.
struct DemoInput {
  uint8_t keys;
  int passes;
};

// An input recording of the arrow keys as the player's recorder writes it:
// the random seed, then per pass the keys that went down or up, the player
// inputs when they changed, and the end of the pass; the end of the
// recording after the last step.
Bytes MakeInputRecording(uint16_t seed, const std::vector<DemoInput>& steps);

// The demo's recording: the catcher goes right to each ball's column in turn
// and waits there until the ball has come to it and gone.
std::vector<DemoInput> DemoRun(const Demo& demo);

}  // namespace velm::appwriter
