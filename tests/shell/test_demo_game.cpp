// The play command's demo game run by the player's runtime as the packed
// program runs it, its arrow keys played back from an input recording (which
// also fixes the random seed): screenshots of the frame at set passes show
// each remaining ball and the catcher drawn over the backdrop with their
// transparent colour left out, a caught ball gone with the score's digits
// counting the catches, and, after the last catch, the second frame.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "application/app/player_app.h"
#include "bmp.h"
#include "demo.h"
#include "ground/records/current_app.h"
#include "shell/runtime_fixture.h"
#include "support/files.h"
#include "velm/surface_handle.h"
#include "velm/display_window.h"

namespace {

namespace aw = velm::appwriter;

// The frame as the window surface holds it, COLORREF pixels.
aw::Picture Screenshot(velm::RunFrame* run, int width, int height) {
  aw::Picture shot(width, height);
  cSurfaceHandle* surface = run ? GetWindowSurface(run->Display, 0) : nullptr;
  if (!surface) return aw::Picture();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t colour = 0;
      surface->GetPixel(x, y, &colour);
      shot.At(x, y) = colour & 0xFFFFFF;
    }
  }
  return shot;
}

bool Inside(const aw::DemoBox& box, int x, int y) {
  return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

class DemoGame : public velmtest::RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    ASSERT_TRUE(wipe_.Copied());
  }
  void TearDown() override {
    if (app_) velm::EndAppRun(app_);
    RuntimeFixture::TearDown();
  }

  // Steps the application until its frame of that index has run `pass`
  // passes, or it has gone past that frame; a minute at most.
  void RunTo(int frame, uint32_t pass) {
    const ULONGLONG end = GetTickCount64() + 60000;
    while (GetTickCount64() < end) {
      velm::RunFrame* run = velm::CurrentRunFrame();
      if (app_->CurrentFrame == frame && run && run->LoopCount >= pass) return;
      if (app_->CurrentFrame > frame) return;
      ASSERT_EQ(1, velm::StepAppRun(app_, 0)) << "the application ended";
    }
    FAIL() << "frame " << frame << " pass " << pass << " not reached";
  }

  // Keeps a screenshot under the folder named by VELM_DEMO_SHOTS, when set.
  static void Keep(const aw::Picture& shot, const std::string& name) {
    const std::wstring folder = velmtest::Environment(L"VELM_DEMO_SHOTS");
    if (folder.empty()) return;
    velmtest::WriteWholeFile(folder + L"\\" + std::wstring(name.begin(), name.end()) + L".bmp", aw::EncodeBmp(shot));
  }

  // The transitions' library is found in the extraction folder, as the
  // packed program extracts it.
  velmtest::WipeLibraryExtraction wipe_;
};

// Where a ball near a column shows: the top-left corner of its box, found
// from the pixels of the column's band that differ from the expected scene
// (the box of the ball's opaque pixels); -1, -1 when the band shows only the
// scene. `fault` says why the band is not one ball drawn transparently.
struct Sighting {
  int left = -1, top = -1;
  std::string fault;
};

Sighting FindBall(const aw::Picture& shot, const aw::Picture& scene, const aw::Demo& demo, int cx,
                  const std::vector<aw::DemoBox>& skipped) {
  auto skip = [&](int x, int y) {
    for (const aw::DemoBox& box : skipped)
      if (Inside(box, x, y)) return true;
    return false;
  };
  const int size = demo.ballSize;
  const aw::DemoBox band = {cx - size, 0, cx + size, shot.height};
  aw::DemoBox seen = {shot.width, shot.height, -1, -1};
  for (int y = band.top; y < band.bottom; ++y) {
    for (int x = band.left; x < band.right; ++x) {
      if (skip(x, y) || shot.At(x, y) == scene.At(x, y)) continue;
      seen = {std::min(seen.left, x), std::min(seen.top, y), std::max(seen.right, x + 1), std::max(seen.bottom, y + 1)};
    }
  }
  Sighting ball;
  if (seen.right < 0) return ball;
  // The box of the image's opaque pixels.
  aw::DemoBox opaque = {size, size, -1, -1};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if (demo.ball.At(x, y) != 0)
        opaque = {std::min(opaque.left, x), std::min(opaque.top, y), std::max(opaque.right, x + 1),
                  std::max(opaque.bottom, y + 1)};
  ball.left = seen.left - opaque.left;
  ball.top = seen.top - opaque.top;
  if (seen.right - seen.left > opaque.right - opaque.left || seen.bottom - seen.top > opaque.bottom - opaque.top)
    ball.fault = "the band differs over a box larger than a ball's";
  for (int y = 0; y < size && ball.fault.empty(); ++y) {
    for (int x = 0; x < size && ball.fault.empty(); ++x) {
      const int sx = ball.left + x, sy = ball.top + y;
      if (sx < 0 || sy < 0 || sx >= shot.width || sy >= shot.height || skip(sx, sy)) continue;
      if (demo.ball.At(x, y) == 0 && shot.At(sx, sy) != scene.At(sx, sy))
        ball.fault = "the ball's transparent pixel " + std::to_string(x) + "," + std::to_string(y) +
                     " does not show the backdrop";
    }
  }
  return ball;
}

TEST_F(DemoGame, RecordedRunCatchesEveryBall) {
  const std::wstring recording = folder_.File(L"arrows.rec");
  const aw::Demo demo = aw::MakeDemo(std::u16string(recording.begin(), recording.end()));
  const std::vector<aw::DemoInput> steps = aw::DemoRun(demo);
  folder_.Make(L"arrows.rec", aw::MakeInputRecording(0x2345, steps));
  ASSERT_NE(nullptr, Create(aw::WriteApplication(demo.app).bytes));
  ASSERT_EQ(1, velm::StartAppRun(app_));
  const int width = demo.backdrop.width, height = demo.backdrop.height;

  // The scene without balls, catcher, score and instructions: the backdrop
  // and the obstacle bar.
  aw::Picture scene = demo.backdrop;
  for (int y = demo.obstacle.top; y < demo.obstacle.bottom; ++y)
    for (int x = demo.obstacle.left; x < demo.obstacle.right; ++x) scene.At(x, y) = demo.obstacleColour;

  // The recording plays from the frame's second pass: the screenshots are
  // taken at the end of each wait but the last, when the catcher has caught
  // the ball of its column and the ball's fade is over. The last catch ends
  // the frame.
  uint32_t pass = 1;
  size_t caught = 0;
  int catcherX = demo.catcherX;
  for (size_t s = 0; s < steps.size(); ++s) {
    pass += steps[s].passes;
    if (steps[s].keys == 8) catcherX += steps[s].passes * demo.catcherSpeed / 8;
    if (steps[s].keys || s == 0 || caught + 1 == demo.balls.size()) continue;
    RunTo(0, pass);
    ASSERT_EQ(0, app_->CurrentFrame);
    ++caught;
    const aw::Picture shot = Screenshot(velm::CurrentRunFrame(), width, height);
    ASSERT_EQ(width, shot.width);
    Keep(shot, "catch" + std::to_string(caught));
    SCOPED_TRACE(testing::Message() << "after catch " << caught << " (pass " << pass << ")");
    // The catcher waits in the column of the ball it caught: its box is
    // left out of that column's band, as the instructions are out of every
    // band.
    const aw::DemoBox catcher = {catcherX - demo.catcher.width / 2, demo.catcherY - demo.catcher.height / 2,
                                 catcherX + demo.catcher.width / 2, demo.catcherY + demo.catcher.height / 2};
    for (size_t b = 0; b < demo.balls.size(); ++b) {
      SCOPED_TRACE(testing::Message() << "ball " << b << " in column " << demo.balls[b].x);
      const Sighting seen = FindBall(shot, scene, demo, demo.balls[b].x, {demo.help, catcher});
      if (b < caught) {
        EXPECT_EQ(-1, seen.top) << "a caught ball is gone";
      } else {
        EXPECT_NE(-1, seen.top) << "the ball is there";
        EXPECT_EQ("", seen.fault);
      }
    }
    // The catcher's ring shows the backdrop inside and around it.
    int ringPixels = 0, notBackdrop = 0;
    for (int y = 0; y < demo.catcher.height; ++y) {
      for (int x = 0; x < demo.catcher.width; ++x) {
        const int sx = catcher.left + x, sy = catcher.top + y;
        if (demo.catcher.At(x, y) == 0)
          notBackdrop += shot.At(sx, sy) != scene.At(sx, sy);
        else
          ringPixels += shot.At(sx, sy) == demo.catcher.At(x, y);
      }
    }
    EXPECT_EQ(0, notBackdrop) << "transparent pixels of the catcher that do not show the backdrop";
    EXPECT_GT(ringPixels, 0) << "the catcher is where the recording took it";
    // The score: the digit of the number caught, right-aligned, and the
    // backdrop left of it.
    const aw::Picture& digit = demo.digits[caught];
    int wrong = 0;
    for (int y = demo.score.top; y < demo.score.bottom; ++y) {
      for (int x = demo.score.left; x < demo.score.right; ++x) {
        const int dx = x - (demo.score.right - digit.width), dy = y - (demo.score.bottom - digit.height);
        const uint32_t expected = dx >= 0 ? digit.At(dx, dy) : scene.At(x, y);
        wrong += shot.At(x, y) != expected;
      }
    }
    EXPECT_EQ(0, wrong) << "pixels of the score that differ from the digit " << caught;
  }
  ASSERT_EQ(demo.balls.size() - 1, caught);

  // The last catch ends the game frame: the second frame fades in, then
  // shows its colour around its text.
  RunTo(1, 10);
  ASSERT_EQ(1, app_->CurrentFrame) << "the second frame follows the last catch";
  const aw::Picture shot = Screenshot(velm::CurrentRunFrame(), width, height);
  Keep(shot, "end");
  int outside = 0, text = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (Inside(demo.endText, x, y))
        text += shot.At(x, y) != demo.endBackground;
      else
        outside += shot.At(x, y) != demo.endBackground;
    }
  }
  EXPECT_EQ(0, outside) << "pixels outside the text that are not the frame's colour";
  EXPECT_GT(text, 0) << "the text is drawn";
}

}  // namespace
