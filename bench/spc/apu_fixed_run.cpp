// A fixed amount of work for instruction counters (callgrind, perf stat):
// the real snapshot past its start-up, then `seconds` of it in calls of 735
// frames, as the driver makes them. Prints a digest of the PCM, so a run
// that went silent or wrong shows at once.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "standins/snesapu/snesapu.h"
#include "tests/spc/spc_snapshot.h"

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : TUNELARK_FIXTURES_DIR "/spc/gtme.spc";
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> spc(std::istreambuf_iterator<char>(in), {});
  if (spc.size() < 0x10200) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return 1;
  }
  LoadSpcSnapshot(spc);
  static int16_t buffer[735 * 2];
  for (int i = 0; i < 120; ++i) EmuAPU(buffer, 735, 1);
  uint64_t h = 1469598103934665603ull, loud = 0;
  for (int i = 0; i < seconds * 60; ++i) {
    EmuAPU(buffer, 735, 1);
    for (int16_t s : buffer) {
      h = (h ^ uint16_t(s)) * 1099511628211ull;
      loud += s > 1000 || s < -1000;
    }
  }
  std::printf("%d s, digest %016llx, %llu of %d samples above 1000\n", seconds,
              static_cast<unsigned long long>(h), static_cast<unsigned long long>(loud),
              seconds * 60 * 735 * 2);
  return loud ? 0 : 2;
}
