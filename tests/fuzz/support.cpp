// The seed writer: run with VELM_FUZZ_SEEDS=DIR, a target writes its seeds
// into DIR (seed-0, seed-1, ...) and ends before fuzzing.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELM_FUZZ_SEEDS");
  if (!folder) return 0;
  const std::vector<velmfuzz::Bytes> seeds = velmfuzz::Seeds();
  for (size_t i = 0; i < seeds.size(); ++i) {
    const std::string path = std::string(folder) + "/seed-" + std::to_string(i);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(seeds[i].data(), 1, seeds[i].size(), file) != seeds[i].size()) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      std::exit(1);
    }
    std::fclose(file);
  }
  std::exit(0);
}
