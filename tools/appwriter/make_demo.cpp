// velm_make_demo OUT.dat EXPECTED.bmp
// Writes the demo application and the picture of its game frame's backdrop,
// and prints where its objects start:
//   ball X Y          (one line per ball: its centre)
//   catcher X Y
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
  for (const DemoBall& ball : demo.balls) std::printf("ball %d %d\n", ball.x, ball.y);
  std::printf("catcher %d %d\n", demo.catcherX, demo.catcherY);
  return 0;
}
