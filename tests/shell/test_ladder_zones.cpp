// The ladder zones of a frame's layers: corners put in order, right and
// bottom edges outside, the search over one layer or all of them in order,
// removal by intersection keeping the order, growth past the first block.
#include <gtest/gtest.h>

#include "ground/records/current_app.h"
#include "scene/frames/ladder_zones.h"

namespace {

using velm::LayerZone;

class LadderZones : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_.Layers = layers_;
    frame_.LayerCount = 3;
    velm::SetCurrentFrame(&frame_);
  }
  void TearDown() override {
    for (velm::FrameLayer& layer : layers_) velm::FreeZonesOfLayer(&layer);
    frame_.Layers = nullptr;
    velm::SetCurrentFrame(nullptr);
  }
  velm::FrameLayer layers_[3] = {};
  velm::FrameData frame_;
};

bool Same(const LayerZone* zone, LayerZone expected) {
  return zone && zone->Left == expected.Left && zone->Top == expected.Top && zone->Right == expected.Right &&
         zone->Bottom == expected.Bottom;
}

TEST_F(LadderZones, Search) {
  velm::AddLayerZone(0, 30, 40, 10, 20);     // corners in any order
  velm::AddLayerZone(1, 0, 0, 100, 100);
  velm::AddLayerZone(2, 25, 35, 26, 36);
  velm::AddLayerZone(3, 0, 0, 100, 100);     // no such layer: nothing
  velm::AddLayerZone(-1, 0, 0, 100, 100);
  struct Case {
    const char* what;
    int32_t layer, x, y;
    bool found;
    LayerZone zone;
  };
  const Case cases[] = {
      {"top-left corner", 0, 10, 20, true, {10, 20, 30, 40}},
      {"last pixel", 0, 29, 39, true, {10, 20, 30, 40}},
      {"right edge", 0, 30, 25, false, {}},
      {"bottom edge", 0, 15, 40, false, {}},
      {"any layer: the first layer wins", -1, 25, 35, true, {10, 20, 30, 40}},
      {"any layer: a later one", -1, 50, 50, true, {0, 0, 100, 100}},
      {"that layer alone", 2, 25, 35, true, {25, 35, 26, 36}},
      {"that layer alone, elsewhere", 2, 50, 50, false, {}},
      {"layer past the last", 3, 50, 50, false, {}},
      {"layer below -1", -2, 50, 50, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LayerZone* zone = velm::FindLayerZoneAt(c.layer, c.x, c.y);
    EXPECT_EQ(c.found, zone != nullptr);
    if (c.found) {
      EXPECT_TRUE(Same(zone, c.zone));
    }
  }
  EXPECT_EQ(1, layers_[0].ZoneCount);
}

TEST_F(LadderZones, RemovalKeepsTheOrderOfTheOthers) {
  for (int i = 0; i < 40; ++i) velm::AddLayerZone(1, 10 * i, 0, 10 * i + 10, 10);
  EXPECT_EQ(40, layers_[1].ZoneCount);
  EXPECT_EQ(48, layers_[1].ZoneCapacity);
  // Meets zones 2 to 4; zone 5 only touches its edge.
  velm::RemoveLayerZones(1, 50, 5, 25, 0);
  ASSERT_EQ(37, layers_[1].ZoneCount);
  const LayerZone* zones = static_cast<const LayerZone*>(layers_[1].Zones);
  EXPECT_TRUE(Same(&zones[1], {10, 0, 20, 10}));
  EXPECT_TRUE(Same(&zones[2], {50, 0, 60, 10}));
  EXPECT_TRUE(Same(&zones[36], {390, 0, 400, 10}));
  // An empty rectangle meets nothing.
  velm::RemoveLayerZones(1, 55, 5, 55, 8);
  EXPECT_EQ(37, layers_[1].ZoneCount);
  velm::FreeLayerZones(1);
  EXPECT_EQ(nullptr, layers_[1].Zones);
  EXPECT_EQ(0, layers_[1].ZoneCount);
  EXPECT_EQ(0, layers_[1].ZoneCapacity);
  EXPECT_EQ(nullptr, velm::FindLayerZoneAt(1, 15, 5));
  velm::FreeLayerZones(7);  // no such layer
}

}  // namespace
