// velm_make_demo OUT.dat EXPECTED.bmp
// Writes the demo application and the picture its frame shows outside the
// balls' lanes, and prints one line per lane:
//   lane TOP BOTTOM X Y SPEED COLOUR
// (rows TOP to BOTTOM - 1 are the lane's band; the ball starts with its centre
// at X, Y and moves SPEED / 8 pixels per pass to the right; COLOUR 0x00BBGGRR).
#include <cstdio>

#include "bmp.h"
#include "demo.h"

int main(int argc, char** argv) {
  using namespace velm::appwriter;
  if (argc != 3) {
    std::fprintf(stderr, "usage: velm_make_demo OUT.dat EXPECTED.bmp\n");
    return 2;
  }
  const Demo demo = MakeDemo();
  if (!SaveBytes(argv[1], WriteApplication(demo.app).bytes) || !SaveBytes(argv[2], EncodeBmp(demo.backdrop))) {
    std::fprintf(stderr, "velm_make_demo: cannot write %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  for (const DemoLane& lane : demo.lanes)
    std::printf("lane %d %d %d %d %u 0x%06X\n", lane.top, lane.bottom, lane.x, lane.y, lane.speed, lane.colour);
  return 0;
}
